#pragma once

#include "KeyDetails.h"
#include "KeyOperations.h"
#include "base/KeyListing.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class KeysPage;
}

class QShortcut;
class QUrl;

namespace tolvane {

class AppContext;
class HtmlViewer;
class KeyDetailsLoader;
class KeyFindBox;
class KeyringListing;
class KeyserverTab;
class KeyTreeModel;

// The key page: the public keyring as a tree with the keyring subset and the five drop icons,
// and the keyserver page. The page wires its controls to the rooms that do the work: the
// listing, the details, the keyserver tab and the key operations.
class KeysPage : public QWidget
{
    Q_OBJECT
public:
    explicit KeysPage(AppContext& ctx, QWidget* parent = nullptr);
    ~KeysPage() override;

    // Has PGP list the keyring ("kv": keys, "kc": keys with checked signatures) into KeysFile
    // and marks the tree for rebuilding.
    void CreateKeyFile(const QString& params);
    // Rebuilds the tables and the tree from KeysFile when marked for rebuilding.
    void ReadKeyring();

    // The KeyTable row of the key node clicked last; -1 for the root, a signature or none.
    qsizetype SelectedKeyIndex() const { return m_selectedKeyIndex; }
    const KeyTable& keyTable() const;
    const SignatureTable& signatureTable() const;
    KeyTreeModel* treeModel() const { return m_model; }
    bool readkeys() const;
    bool listingRunning() const;
    // Stops the listing under way (as Esc does): the tree and the keys file stay as they were.
    void cancelListing();
    HtmlViewer* viewer() const;

    // What a drop does on each target, by the dragged control's name.
    void DropOnSubset(const QString& source);
    void DropOnSign(const QString& source);
    void DropOnClipboard(const QString& source);
    void DropOnFile(const QString& source);
    void DropOnMailbox(const QString& source);
    void DropOnTrash(const QString& source);
    void DropOnTree(const QString& source);

    // The details of the keys, as PGP listed them last (empty when it cannot); read on first use.
    const std::vector<KeyDetails>& keyDetails();
    // Has PGP list the key details again, in the background; detailsLoaded follows.
    void refreshDetails();
    // Shows only the keys matching the text (all for an empty one), as typing in the find box.
    void setFilterText(const QString& text);

    // The keyserver page.
    QUrl KeyserverSearchUrl(const QString& text) const;
    void SearchKeyserver(const QString& text);

signals:
    void detailsLoaded();

private:
    void wireTree();
    void wireIcons();
    void wireListing();
    void wireFinding();
    void wireKeyserver();
    void setSelectedKeyIndex(qsizetype index);
    void applyFilter();
    void showDetails(const QModelIndex& index);
    void onDetailsRefreshed();
    using Operation = void (KeyOperations::*)(const ChosenKey&);
    // The key clicked last, or none (nothing chosen, or a row that a rebuild took away).
    std::optional<ChosenKey> chosenKey();
    void actOnChosenKey(Operation operation);
    // A drag carries the name of its source: only one from the tree brings a key.
    void onKeyDropped(const QString& source, Operation operation);
    void showSubset();
    void removeSubsetEntry();
    void showTreeMenu(const QPoint& pos);
    void restoreBackup();
    // A link in the details box: one of the fixes the health of an own key lists.
    void onDetailsLink(const QUrl& link);
    // The details of the chosen key when it is one of the user's own (its secret key is held).
    const KeyDetails* chosenOwnKey();

    AppContext& m_ctx;
    std::unique_ptr<Ui::KeysPage> m_ui;
    KeyTreeModel* m_model = nullptr;
    qsizetype m_selectedKeyIndex = -1;
    qsizetype m_detailsRow = -1; // the row whose details the box shows
    QString m_detailsFingerprint;
    QShortcut* m_stopListing = nullptr;
    KeyDetailsLoader* m_details = nullptr;
    KeyringListing* m_listing = nullptr;
    KeyserverTab* m_keyserver = nullptr;
    KeyOperations* m_operations = nullptr;
    KeyFindBox* m_find = nullptr;
};

} // namespace tolvane
