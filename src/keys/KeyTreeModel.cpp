/*
 * Presents a key listing to Qt views as a one-column tree: one root, the listed keys under it, and
 * each key's signatures under the key. An index carries its node kind in the top two bits of its
 * internal id and the row of the listing's table below them. setListing groups signatures per key
 * into flat start/children arrays; showAll shows those as they are; setFilter swaps in a filtered
 * copy, with m_keyPlace mapping each key row to its visible place, or -1 when it is hidden. Every
 * change is a model reset, so views drop all indexes they hold.
 */
#include "KeyTreeModel.h"

#include <algorithm>

namespace tolvane {

namespace {

// The node kind lives in the top bits of an index's internal id, the table row below them.
constexpr quintptr KindShift = sizeof(quintptr) * 8 - 2;
constexpr quintptr RowMask = (quintptr(1) << KindShift) - 1;
// Root, key and signature tags are 1, 2 and 3 in the top bits; a zero there means no node.
// Example: listing key 5 gets id KeyTag | 5.
constexpr quintptr RootId = quintptr(1) << KindShift;
constexpr quintptr KeyTag = quintptr(2) << KindShift;
constexpr quintptr SigTag = quintptr(3) << KindShift;

} // namespace

KeyTreeModel::KeyTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

// After this rowCount of the top level is 0, because there is no root; the root text and legacy
// mark are kept.
void KeyTreeModel::clear()
{
    beginResetModel();
    m_listing = KeyListing();
    m_hasRoot = false;
    m_filtered = false;
    m_allChildStart.clear();
    m_allChildren.clear();
    m_visibleKeys.clear();
    m_keyPlace.clear();
    m_childStart.clear();
    m_children.clear();
    endResetModel();
}

void KeyTreeModel::setListing(KeyListing listing, const QString& rootText,
                              const QString& legacyMark)
{
    beginResetModel();
    m_listing = std::move(listing);
    m_rootText = rootText;
    m_legacyMark = legacyMark;
    m_hasRoot = true;

    // Group the signatures under their keys, keeping listing order; a signature that came
    // before any key, or names no existing key, gets no node.
    const qsizetype keyCount = qsizetype(m_listing.keys.size());
    // Counts are stored one past each key's 0-based index. Example: keys 2, owners [1,1,2] give
    // counts [0,2,1], summed to [0,2,3]: key 0 owns slots 0 and 1, key 1 slot 2.
    m_allChildStart.assign(size_t(keyCount + 1), 0);
    for (const SignatureRow& sig : m_listing.signatures)
        if (sig.owningKey >= 1 && sig.owningKey <= keyCount)
            ++m_allChildStart[size_t(sig.owningKey)];
    for (qsizetype k = 0; k < keyCount; ++k)
        m_allChildStart[size_t(k + 1)] += m_allChildStart[size_t(k)];
    m_allChildren.assign(size_t(m_allChildStart.back()), 0);
    // Next free slot of each key. Walking j upward keeps every key's slice in ascending listing
    // order, which findNode's lower_bound depends on.
    std::vector<qsizetype> fill(m_allChildStart.begin(), m_allChildStart.end() - 1);
    const qsizetype sigCount = qsizetype(m_listing.signatures.size());
    for (qsizetype j = 0; j < sigCount; ++j) {
        const qsizetype owner = m_listing.signatures[size_t(j)].owningKey;
        if (owner >= 1 && owner <= keyCount)
            m_allChildren[size_t(fill[size_t(owner - 1)]++)] = j;
    }
    showAll();
    endResetModel();
}

// Every key is visible at its own row, and each key's children are exactly its grouped signatures.
void KeyTreeModel::showAll()
{
    m_filtered = false;
    const size_t keyCount = m_listing.keys.size();
    m_visibleKeys.resize(keyCount);
    m_keyPlace.resize(keyCount);
    for (size_t k = 0; k < keyCount; ++k) {
        m_visibleKeys[k] = qsizetype(k);
        m_keyPlace[k] = int(k);
    }
    m_childStart = m_allChildStart;
    m_children = m_allChildren;
}

void KeyTreeModel::setFilter(KeyFilterResult result)
{
    // Another letter that finds the same keys changes nothing on the screen.
    if (m_filtered && result.keys == m_visibleKeys && result.childStart == m_childStart &&
        result.children == m_children)
        return;
    beginResetModel();
    m_filtered = true;
    m_visibleKeys = std::move(result.keys);
    m_childStart = std::move(result.childStart);
    m_children = std::move(result.children);
    // Keys missing from the result stay at -1, which findNode and index() treat as hidden.
    m_keyPlace.assign(m_listing.keys.size(), -1);
    // A result that does not fit the listing (made for another one) shows nothing.
    bool fits = m_childStart.size() == m_visibleKeys.size() + 1;
    for (size_t p = 0; fits && p < m_visibleKeys.size(); ++p) {
        const qsizetype k = m_visibleKeys[p];
        fits = k >= 0 && size_t(k) < m_keyPlace.size();
        if (fits)
            m_keyPlace[size_t(k)] = int(p);
    }
    // A result that does not fit leaves the root with no keys under it.
    if (!fits || (!m_children.empty() && size_t(m_childStart.back()) != m_children.size())) {
        m_visibleKeys.clear();
        m_keyPlace.assign(m_listing.keys.size(), -1);
        m_childStart.assign(1, 0);
        m_children.clear();
    }
    endResetModel();
}

void KeyTreeModel::clearFilter()
{
    // Skipping an unfiltered model spares the views a needless reset.
    if (!m_filtered)
        return;
    beginResetModel();
    showAll();
    endResetModel();
}

QModelIndex KeyTreeModel::rootIndex() const
{
    return m_hasRoot ? createIndex(0, 0, RootId) : QModelIndex();
}

KeyTreeModel::Kind KeyTreeModel::kind(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return Kind::None;
    // Masking off the row leaves only the tag bits for the switch.
    switch (index.internalId() & ~RowMask) {
    case RootId:
        return Kind::Root;
    case KeyTag:
        return Kind::Key;
    case SigTag:
        return Kind::Signature;
    default:
        return Kind::None;
    }
}

qsizetype KeyTreeModel::rowOf(const QModelIndex& index) const
{
    // This is the listing row, not the visible place: the key at visible row 0 may have listing
    // row 7.
    return qsizetype(index.internalId() & RowMask);
}

QString KeyTreeModel::nodeKey(const QModelIndex& index) const
{
    switch (kind(index)) {
    case Kind::Root:
        return RootNodeKey();
    case Kind::Key:
        return KeyNodeKey(rowOf(index));
    case Kind::Signature: {
        const qsizetype j = rowOf(index);
        return SignatureNodeKey(j, m_listing.signatures[size_t(j)]);
    }
    case Kind::None:
        break;
    }
    return QString();
}

QString KeyTreeModel::nodeText(const QModelIndex& index) const
{
    switch (kind(index)) {
    case Kind::Root:
        return m_rootText;
    case Kind::Key:
        return KeyNodeText(m_listing.keys[size_t(rowOf(index))]);
    case Kind::Signature:
        return SignatureNodeText(m_listing.signatures[size_t(rowOf(index))]);
    case Kind::None:
        break;
    }
    return QString();
}

QModelIndex KeyTreeModel::findNode(const QString& key) const
{
    if (!m_hasRoot)
        return {};
    if (key == RootNodeKey())
        return rootIndex();
    const qsizetype keyRow = SelectedKeyIndexForNode(key);
    // The key must also produce the same node key, so a string that merely parses to a row is not
    // taken as that key.
    if (keyRow >= 0 && keyRow < qsizetype(m_listing.keys.size()) && KeyNodeKey(keyRow) == key)
        return m_keyPlace[size_t(keyRow)] < 0 ? QModelIndex()
                                              : index(m_keyPlace[size_t(keyRow)], 0, rootIndex());
    if (key.startsWith(QLatin1String("sig "))) {
        // The number after "sig " is the signature's listing row; its owner must be visible and
        // the row must be in the owner's slice.
        const qsizetype j = LeadingNumber(QStringView(key).sliced(4));
        if (j < 0 || j >= qsizetype(m_listing.signatures.size()))
            return {};
        const qsizetype owner = m_listing.signatures[size_t(j)].owningKey;
        if (owner < 1 || owner > qsizetype(m_listing.keys.size()))
            return {};
        const int place = m_keyPlace[size_t(owner - 1)];
        if (place < 0)
            return {};
        const auto first = m_children.begin() + m_childStart[size_t(place)];
        const auto last = m_children.begin() + m_childStart[size_t(place + 1)];
        const auto it = std::lower_bound(first, last, j);
        if (it == last || *it != j)
            return {};
        const QModelIndex found = createIndex(int(it - first), 0, SigTag | quintptr(j));
        // Comparing the whole node key rejects a string whose number matches but whose rest names
        // another signature.
        return nodeKey(found) == key ? found : QModelIndex();
    }
    return {};
}

QModelIndex KeyTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0)
        return {};
    switch (kind(parent)) {
    case Kind::None:
        // The top level has exactly one row, the root, and only while a listing is set.
        return (m_hasRoot && row == 0 && !parent.isValid()) ? rootIndex() : QModelIndex();
    case Kind::Root:
        return row < qsizetype(m_visibleKeys.size())
                   ? createIndex(row, 0, KeyTag | quintptr(m_visibleKeys[size_t(row)]))
                   : QModelIndex();
    case Kind::Key: {
        const qsizetype k = parent.row();
        // parent.row() is the key's visible place, the index m_childStart is built on.
        const qsizetype start = m_childStart[size_t(k)];
        if (row >= m_childStart[size_t(k + 1)] - start)
            return {};
        return createIndex(row, 0, SigTag | quintptr(m_children[size_t(start + row)]));
    }
    case Kind::Signature:
        break;
    }
    return {};
}

QModelIndex KeyTreeModel::parent(const QModelIndex& child) const
{
    switch (kind(child)) {
    case Kind::Key:
        return rootIndex();
    case Kind::Signature: {
        const qsizetype owner = m_listing.signatures[size_t(rowOf(child))].owningKey;
        // The parent's row comes from m_keyPlace, its id from the owner's listing row.
        return createIndex(m_keyPlace[size_t(owner - 1)], 0, KeyTag | quintptr(owner - 1));
    }
    case Kind::Root:
    case Kind::None:
        break;
    }
    return {};
}

int KeyTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    switch (kind(parent)) {
    case Kind::None:
        return (!parent.isValid() && m_hasRoot) ? 1 : 0;
    case Kind::Root:
        return int(m_visibleKeys.size());
    case Kind::Key:
        // The number of signatures is the size of this key's slice.
        return int(m_childStart[size_t(parent.row() + 1)] - m_childStart[size_t(parent.row())]);
    case Kind::Signature:
        break;
    }
    return 0;
}

int KeyTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant KeyTreeModel::data(const QModelIndex& index, int role) const
{
    if (kind(index) == Kind::None)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        // A legacy key gets the mark appended after three spaces and in brackets, in both display
        // text and tooltip.
        if (kind(index) == Kind::Key && !m_legacyMark.isEmpty() &&
            m_listing.keys[size_t(rowOf(index))].legacy)
            return nodeText(index) + QStringLiteral("   [") + m_legacyMark + QLatin1Char(']');
        return nodeText(index);
    }
    // Gives the string findNode takes back, so a selected node can be found again after a reset.
    if (role == NodeKeyRole)
        return nodeKey(index);
    return {};
}

Qt::ItemFlags KeyTreeModel::flags(const QModelIndex& index) const
{
    if (kind(index) == Kind::None)
        return Qt::NoItemFlags;
    // Every node is enabled and selectable, and none is editable.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace tolvane
