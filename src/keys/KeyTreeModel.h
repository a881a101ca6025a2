#pragma once

#include "KeyFilter.h"
#include "base/KeyListing.h"

#include <QAbstractItemModel>

#include <vector>

namespace tolvane {

// The key tree over the key and signature tables: one root, one node per key under it, and
// under each key one node per signature on it, in listing order. Texts are made when shown, so
// a keyring of any size is installed at once, without a node object per line.
class KeyTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role
    {
        NodeKeyRole = Qt::UserRole + 1
    };
    enum class Kind
    {
        None,
        Root,
        Key,
        Signature
    };

    explicit KeyTreeModel(QObject* parent = nullptr);

    // Removes every node, the root too, and empties the tables.
    void clear();
    // Takes the tables and shows them under a root with the given text.
    // PGP 2.x keys show legacyMark after their text.
    void setListing(KeyListing listing, const QString& rootText,
                    const QString& legacyMark = QString());

    // Shows only the keys and signatures of a filter result; nodes keep their keys and texts.
    void setFilter(KeyFilterResult result);
    // Shows every key again.
    void clearFilter();
    bool filtered() const { return m_filtered; }
    // The number of keys shown.
    qsizetype visibleKeyCount() const { return qsizetype(m_visibleKeys.size()); }

    const KeyTable& keys() const { return m_listing.keys; }
    const SignatureTable& signatures() const { return m_listing.signatures; }
    bool hasRoot() const { return m_hasRoot; }
    QModelIndex rootIndex() const;

    Kind kind(const QModelIndex& index) const;
    QString nodeKey(const QModelIndex& index) const;
    QString nodeText(const QModelIndex& index) const;
    // The node with the given key, or an invalid index.
    QModelIndex findNode(const QString& nodeKey) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    qsizetype rowOf(const QModelIndex& index) const;
    void showAll();

    KeyListing m_listing;
    QString m_rootText;
    QString m_legacyMark;
    bool m_hasRoot = false;
    // Signature rows grouped by key: the signatures of key k are
    // m_allChildren[m_allChildStart[k] .. m_allChildStart[k + 1]).
    std::vector<qsizetype> m_allChildStart;
    std::vector<qsizetype> m_allChildren;
    // What is shown: the keys at the root's rows (KeyTable rows), each key row's place among
    // them (-1 when hidden), and the signatures under the key at root row p:
    // m_children[m_childStart[p] .. m_childStart[p + 1]).
    bool m_filtered = false;
    std::vector<qsizetype> m_visibleKeys;
    std::vector<int> m_keyPlace;
    std::vector<qsizetype> m_childStart;
    std::vector<qsizetype> m_children;
};

} // namespace tolvane
