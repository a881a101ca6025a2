#include "KeyFilter.h"

#include <QStringMatcher>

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

namespace {

// Texts are searched joined into one string; this character parts them and never occurs in
// them, so no match runs from one into the next.
constexpr QChar Separator(0xFFFF);

void Append(QString& hay, std::vector<qsizetype>& starts, QString text)
{
    text.replace(Separator, QChar(0xFFFD));
    hay += text.toCaseFolded();
    hay += Separator;
    starts.push_back(hay.size());
}

// Marks every text (between consecutive starts) that contains the needle.
void MarkMatches(const QString& hay, const std::vector<qsizetype>& starts, const QString& needle,
                 std::vector<char>& hit)
{
    if (needle.isEmpty() || hay.isEmpty())
        return;
    const QStringMatcher matcher(needle);
    qsizetype pos = 0;
    size_t text = 0; // matches come in order: walk the starts along with them
    while ((pos = matcher.indexIn(hay, pos)) >= 0) {
        while (starts[text + 1] <= pos)
            ++text;
        hit[text] = 1;
        pos = starts[++text]; // on to the next text
    }
}

} // namespace

void KeyFilter::setListing(const KeyListing& listing, const std::vector<KeyDetails>& details,
                           const std::vector<qsizetype>& detailsOfRow)
{
    const size_t keyCount = listing.keys.size();
    m_keyHay.clear();
    m_keyStarts.assign(1, 0);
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
        Append(m_keyHay, m_keyStarts, text);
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
    // The signatures' texts in the tree's order, so a key's signatures are neighbours.
    m_sigHay.clear();
    m_sigStarts.assign(1, 0);
    for (const qsizetype j : m_children) {
        const SignatureRow& sig = listing.signatures[size_t(j)];
        Append(m_sigHay, m_sigStarts, sig.signerUserId() + u'\n' + sig.signerKeyId());
    }
}

KeyFilterResult KeyFilter::filter(const QString& query) const
{
    KeyFilterResult result;
    result.childStart.push_back(0);
    QString folded = query.trimmed().toCaseFolded();
    if (folded.isEmpty())
        return result;
    folded.replace(Separator, QChar(0xFFFD));
    const QString hex = HexForm(folded);

    const size_t keyCount = m_keyStarts.size() - 1;
    std::vector<char> keyHit(keyCount, 0);
    MarkMatches(m_keyHay, m_keyStarts, folded, keyHit);
    if (hex != folded)
        MarkMatches(m_keyHay, m_keyStarts, hex, keyHit);
    std::vector<char> sigHit(m_children.size(), 0);
    MarkMatches(m_sigHay, m_sigStarts, folded, sigHit);

    for (size_t k = 0; k < keyCount; ++k) {
        const qsizetype first = m_childStart[k];
        const qsizetype last = m_childStart[k + 1];
        const size_t before = result.children.size();
        if (keyHit[k]) {
            result.children.insert(result.children.end(), m_children.begin() + first,
                                   m_children.begin() + last);
        } else {
            for (qsizetype c = first; c < last; ++c)
                if (sigHit[size_t(c)])
                    result.children.push_back(m_children[size_t(c)]);
            if (result.children.size() == before)
                continue;
        }
        result.keys.push_back(qsizetype(k));
        result.childStart.push_back(qsizetype(result.children.size()));
    }
    return result;
}

} // namespace tolvane
