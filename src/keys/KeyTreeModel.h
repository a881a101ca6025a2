#pragma once

#include "KeyListing.h"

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
    void setListing(KeyListing listing, const QString& rootText);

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
    qsizetype signatureRowOf(const QModelIndex& index) const;

    KeyListing m_listing;
    QString m_rootText;
    bool m_hasRoot = false;
    // Signature rows grouped by key: the signatures of key k are
    // m_children[m_childStart[k] .. m_childStart[k + 1]).
    std::vector<qsizetype> m_childStart;
    std::vector<qsizetype> m_children;
};

} // namespace tolvane
