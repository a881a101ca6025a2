#pragma once

#include "KeyDetails.h"
#include "KeyFilter.h"
#include "KeySearchPreparation.h"
#include "base/KeyListing.h"

#include <QElapsedTimer>
#include <QWidget>

#include <memory>

class QTimer;

namespace Ui {
class KeysPage;
}

class QShortcut;

namespace tolvane {

class AppContext;
class HtmlViewer;
class KeyFinder;
class PgpRunRecord;
class KeyTreeModel;

// The key page: the public keyring as a tree with the keyring subset and the five drop icons,
// and the keyserver page.
class KeysPage : public QWidget
{
    Q_OBJECT
public:
    explicit KeysPage(AppContext& ctx, QWidget* parent = nullptr);
    ~KeysPage() override;

    // Has PGP list the keyring ("kv": keys, "kc": keys with checked signatures) into KeysFile
    // and marks the tree for rebuilding.
    void CreateKeyFile(const QString& sParams);
    // Rebuilds the tables and the tree from KeysFile when marked for rebuilding.
    void ReadKeyring();

    // The KeyTable row of the key node clicked last; -1 for the root, a signature or none.
    qsizetype SelectedKeyIndex() const { return m_selectedKeyIndex; }
    const KeyTable& keyTable() const;
    const SignatureTable& signatureTable() const;
    KeyTreeModel* treeModel() const { return m_model; }
    bool readkeys() const;
    bool listingRunning() const { return m_listingRunning; }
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
    bool detailsRunning() const { return m_detailsRun != nullptr; }
    // Shows only the keys matching the text (all for an empty one), as typing in the find box.
    void setFilterText(const QString& text);

    // The keyserver page.
    QUrl KeyserverSearchUrl(const QString& text) const;
    void SearchKeyserver(const QString& text);

signals:
    void detailsLoaded();

private:
    void setSelectedKeyIndex(qsizetype index);
    void applyFilter();
    // Drops the details read so far: to be read from the file again, or (known) none at all.
    void forgetDetails(bool known);
    // Reads and pairs the details file once after each listing or details run.
    void readDetails();
    // Takes over the details and search prepared in the background, when under way.
    bool adoptSearch();
    void showDetails(const QModelIndex& index);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The key a drop from the tree acts on, or null when the drop does nothing.
    const KeyRow* keyForDrop(const QString& source);
    // Waits until PGP has written a whole exported key block to path. With the run timer, the
    // wait ends when the timer runs out; without it, after one interval in which the file did
    // not change. False when the block is not complete.
    bool waitForExport(const QString& path, bool useRunTimer);
    void showSubset();
    void removeSubsetEntry();
    void onTabChanged(int index);
    void onPageTextComplete();
    void onViewerError(const QString& description);
    void addPageKey();
    void resetPage();
    void updateNavigation();
    void updateListingStatus();
    void showTreeMenu(const QPoint& pos);
    void addKeysFromClipboard();
    void addKeysFromFile();
    // The details of the chosen key when it is one of the user's own (its secret key is held).
    const KeyDetails* chosenOwnKey();
    void backUpChosenKey();

    AppContext& m_ctx;
    std::unique_ptr<Ui::KeysPage> m_ui;
    KeyTreeModel* m_model = nullptr;
    qsizetype m_selectedKeyIndex = -1;

    bool m_listingRunning = false;
    bool m_listingCancelled = false;
    // A cancelled PGP run that had not ended: the next listing waits for its end first.
    std::shared_ptr<PgpRunRecord> m_abandonedRun;
    QShortcut* m_stopListing = nullptr;
    bool m_building = false;
    // Counts finished listing runs, so that a build knows when a newer listing came in meanwhile.
    quint64 m_listingGeneration = 0;
    QTimer* m_listingTicker = nullptr;
    qint64 m_listingScanned = 0;
    qint64 m_listingKeys = 0;
    bool m_listingAtLineStart = true;
    QByteArray m_listingTail;
    QElapsedTimer m_listingClock;

    KeyFilter m_filter;
    bool m_filterStale = true;
    KeySearchPreparation m_search;
    std::vector<KeyDetails> m_details;
    std::vector<qsizetype> m_detailsOfRow;
    bool m_detailsRead = false;
    std::shared_ptr<PgpRunRecord> m_detailsRun;
    bool m_detailsAgain = false;
    KeyFinder* m_finder = nullptr;
};

} // namespace tolvane
