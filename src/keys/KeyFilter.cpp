#include "KeyFilter.h"

namespace tolvane {

namespace {

// The hex form of a query, or empty when it is not one: blanks dropped, "0x" taken off.
QString HexForm(const QString& folded)
{
    QString hex;
    for (QChar c : folded)
        if (c != u' ')
            hex += c;
    if (hex.startsWith(QLatin1String("0x")))
        hex.remove(0, 2);
    if (hex.isEmpty())
        return QString();
    for (QChar c : hex)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return QString();
    return hex;
}

} // namespace

void KeyFilter::setListing(const KeyListing& listing, const std::vector<KeyDetails>& details,
                           const std::vector<qsizetype>& detailsOfRow)
{
    const size_t keyCount = listing.keys.size();
    m_keyText.assign(keyCount, QString());
    for (size_t k = 0; k < keyCount; ++k) {
        const KeyRow& row = listing.keys[k];
        QString text = row.userId() + u'\n' + KeyIdOf(row);
        const qsizetype d = k < detailsOfRow.size() ? detailsOfRow[k] : -1;
        if (d >= 0 && size_t(d) < details.size()) {
            const KeyDetails& key = details[size_t(d)];
            text += u'\n' + key.fingerprint;
            for (const UserIdDetails& uid : key.userIds)
                text += u'\n' + uid.text;
            for (const SubkeyDetails& sub : key.subkeys)
                text += u'\n' + sub.keyId;
        }
        m_keyText[k] = text.toCaseFolded();
    }
    m_sigText.assign(listing.signatures.size(), QString());
    for (size_t j = 0; j < listing.signatures.size(); ++j) {
        const SignatureRow& sig = listing.signatures[j];
        m_sigText[j] = (sig.signerUserId() + u'\n' + sig.signerKeyId()).toCaseFolded();
    }

    m_childStart.assign(keyCount + 1, 0);
    for (const SignatureRow& sig : listing.signatures)
        if (sig.owningKey >= 1 && size_t(sig.owningKey) <= keyCount)
            ++m_childStart[size_t(sig.owningKey)];
    for (size_t k = 0; k < keyCount; ++k)
        m_childStart[k + 1] += m_childStart[k];
    m_children.assign(size_t(m_childStart.back()), 0);
    std::vector<qsizetype> fill(m_childStart.begin(), m_childStart.end() - 1);
    for (size_t j = 0; j < listing.signatures.size(); ++j) {
        const qsizetype owner = listing.signatures[j].owningKey;
        if (owner >= 1 && size_t(owner) <= keyCount)
            m_children[size_t(fill[size_t(owner - 1)]++)] = qsizetype(j);
    }
    m_lastQuery.clear();
    m_lastKeys.clear();
}

KeyFilterResult KeyFilter::filter(const QString& query)
{
    KeyFilterResult result;
    result.childStart.push_back(0);
    const QString folded = query.trimmed().toCaseFolded();
    if (folded.isEmpty()) {
        m_lastQuery.clear();
        m_lastKeys.clear();
        return result;
    }
    const QString hex = HexForm(folded);
    const auto matches = [&](const QString& text) {
        return text.contains(folded) || (!hex.isEmpty() && text.contains(hex));
    };

    // Narrowing a query can only hide keys: search among those still visible. Not when the
    // longer query became a hex one ("0x" + digit): its hex form may match what it did not.
    const bool narrowing =
        !m_lastQuery.isEmpty() && folded.contains(m_lastQuery) && (hex.isEmpty() || m_lastWasHex);
    std::vector<qsizetype> all;
    if (!narrowing) {
        all.resize(m_keyText.size());
        for (size_t k = 0; k < all.size(); ++k)
            all[k] = qsizetype(k);
    }
    const std::vector<qsizetype>& candidates = narrowing ? m_lastKeys : all;

    for (const qsizetype k : candidates) {
        const qsizetype first = m_childStart[size_t(k)];
        const qsizetype last = m_childStart[size_t(k + 1)];
        if (matches(m_keyText[size_t(k)])) {
            result.keys.push_back(k);
            result.children.insert(result.children.end(), m_children.begin() + first,
                                   m_children.begin() + last);
            result.childStart.push_back(qsizetype(result.children.size()));
            continue;
        }
        const size_t before = result.children.size();
        for (qsizetype c = first; c < last; ++c) {
            const qsizetype j = m_children[size_t(c)];
            if (matches(m_sigText[size_t(j)]))
                result.children.push_back(j);
        }
        if (result.children.size() > before) {
            result.keys.push_back(k);
            result.childStart.push_back(qsizetype(result.children.size()));
        }
    }
    m_lastQuery = folded;
    m_lastWasHex = !hex.isEmpty();
    m_lastKeys = result.keys;
    return result;
}

} // namespace tolvane
