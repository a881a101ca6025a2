#include "KeyFilter.h"

#include <cstring>
#include <initializer_list>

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

// Texts are searched joined into one array of UTF-8; this byte parts them. It never occurs in
// UTF-8, so no match runs from one text into the next. A UTF-8 needle found in UTF-8 always
// starts and ends on whole characters, so searching the bytes finds what searching the
// characters would.
constexpr char Separator = char(0xFF);

// Adds a text case-folded in UTF-8. Most texts are plain ASCII, where folding is lowering.
void AppendFolded(QByteArray& hay, QStringView text)
{
    const qsizetype at = hay.size();
    hay.resize(at + text.size());
    char* out = hay.data() + at;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            hay.truncate(at);
            hay += text.toString().toCaseFolded().toUtf8();
            return;
        }
        *out++ = char(u >= u'A' && u <= u'Z' ? u + (u'a' - u'A') : u);
    }
}

// Adds one text made of the given parts, each on a line of its own.
void Append(QByteArray& hay, std::vector<qsizetype>& starts,
            std::initializer_list<QStringView> parts)
{
    bool first = true;
    for (const QStringView part : parts) {
        if (!first)
            hay += '\n';
        first = false;
        AppendFolded(hay, part);
    }
    hay += Separator;
    starts.push_back(hay.size());
}

bool Holds(const char* text, qsizetype size, const QByteArray& needle)
{
    return memmem(text, size_t(size), needle.constData(), size_t(needle.size())) != nullptr;
}

// The texts that hold one of the needles, ascending.
std::vector<qsizetype> SearchAll(const QByteArray& hay, const std::vector<qsizetype>& starts,
                                 const std::vector<QByteArray>& needles)
{
    const size_t textCount = starts.size() - 1;
    std::vector<char> hit(textCount, 0);
    const char* const base = hay.constData();
    for (const QByteArray& needle : needles) {
        qsizetype pos = 0;
        size_t text = 0; // matches come in order: walk the starts along with them
        while (text < textCount) {
            const void* found = memmem(base + pos, size_t(hay.size() - pos), needle.constData(),
                                       size_t(needle.size()));
            if (!found)
                break;
            const qsizetype at = static_cast<const char*>(found) - base;
            while (starts[text + 1] <= at)
                ++text;
            hit[text] = 1;
            pos = starts[++text]; // on to the next text
        }
    }
    std::vector<qsizetype> texts;
    for (size_t t = 0; t < textCount; ++t)
        if (hit[t])
            texts.push_back(qsizetype(t));
    return texts;
}

// Those of the given texts that hold one of the needles.
std::vector<qsizetype> SearchAmong(const QByteArray& hay, const std::vector<qsizetype>& starts,
                                   const std::vector<QByteArray>& needles,
                                   const std::vector<qsizetype>& candidates)
{
    std::vector<qsizetype> texts;
    for (const qsizetype t : candidates) {
        const char* text = hay.constData() + starts[size_t(t)];
        const qsizetype size = starts[size_t(t) + 1] - starts[size_t(t)] - 1;
        for (const QByteArray& needle : needles)
            if (Holds(text, size, needle)) {
                texts.push_back(t);
                break;
            }
    }
    return texts;
}

// Whatever holds one of the new needles held one of the old ones when each new needle
// contains an old one: then only what the old needles found needs searching.
bool Narrows(const std::vector<QByteArray>& now, const std::vector<QByteArray>& before)
{
    for (const QByteArray& n : now) {
        bool within = false;
        for (const QByteArray& b : before)
            within = within || n.contains(b);
        if (!within)
            return false;
    }
    return true;
}

} // namespace

void KeyFilter::setListing(const KeyListing& listing, const std::vector<KeyDetails>& details,
                           const std::vector<qsizetype>& detailsOfRow)
{
    m_haveLast = false;
    const size_t keyCount = listing.keys.size();
    m_keyHay.clear();
    m_keyStarts.assign(1, 0);
    for (size_t k = 0; k < keyCount; ++k) {
        const KeyRow& row = listing.keys[k];
        const QStringView userId = QStringView(row.rest).mid(25); // as userId(), without a copy
        const QString keyId = KeyIdOf(row);
        const qsizetype d = k < detailsOfRow.size() ? detailsOfRow[k] : -1;
        if (d < 0 || size_t(d) >= details.size()) {
            Append(m_keyHay, m_keyStarts, {userId, keyId});
            continue;
        }
        // Its further user ids and its subkeys are known from the details only.
        const KeyDetails& key = details[size_t(d)];
        QString more = key.fingerprint;
        for (const UserIdDetails& uid : key.userIds)
            more += u'\n' + uid.text;
        for (const SubkeyDetails& sub : key.subkeys)
            more += u'\n' + sub.keyId;
        Append(m_keyHay, m_keyStarts, {userId, keyId, more});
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
        Append(m_sigHay, m_sigStarts,
               {QStringView(sig.rest).mid(21), QStringView(sig.rest).left(8)});
    }
}

KeyFilterResult KeyFilter::filter(const QString& query)
{
    KeyFilterResult result;
    result.childStart.push_back(0);
    const QString folded = query.trimmed().toCaseFolded();
    if (folded.isEmpty()) {
        m_haveLast = false;
        return result;
    }
    const QByteArray text = folded.toUtf8();
    const QString hex = HexForm(folded);
    std::vector<QByteArray> keyNeedles{text};
    if (!hex.isEmpty() && hex != folded)
        keyNeedles.push_back(hex.toLatin1());
    const std::vector<QByteArray> sigNeedles{text};

    std::vector<qsizetype> keyHits;
    std::vector<qsizetype> sigHits;
    if (m_haveLast && Narrows(keyNeedles, m_lastKeyNeedles))
        keyHits = SearchAmong(m_keyHay, m_keyStarts, keyNeedles, m_lastKeyHits);
    else
        keyHits = SearchAll(m_keyHay, m_keyStarts, keyNeedles);
    if (m_haveLast && Narrows(sigNeedles, {m_lastSigNeedle}))
        sigHits = SearchAmong(m_sigHay, m_sigStarts, sigNeedles, m_lastSigHits);
    else
        sigHits = SearchAll(m_sigHay, m_sigStarts, sigNeedles);

    // Keys in listing order; a key that matches brings all its signatures, one that does not
    // only its matching ones, and is left out without any.
    auto keyHit = keyHits.begin();
    auto sigHit = sigHits.begin();
    const size_t keyCount = m_keyStarts.size() - 1;
    for (size_t k = 0; k < keyCount; ++k) {
        const qsizetype first = m_childStart[k];
        const qsizetype last = m_childStart[k + 1];
        const size_t before = result.children.size();
        const bool matches = keyHit != keyHits.end() && *keyHit == qsizetype(k);
        if (matches)
            ++keyHit;
        for (; sigHit != sigHits.end() && *sigHit < last; ++sigHit)
            if (!matches)
                result.children.push_back(m_children[size_t(*sigHit)]);
        if (matches)
            result.children.insert(result.children.end(), m_children.begin() + first,
                                   m_children.begin() + last);
        else if (result.children.size() == before)
            continue;
        result.keys.push_back(qsizetype(k));
        result.childStart.push_back(qsizetype(result.children.size()));
    }

    m_haveLast = true;
    m_lastKeyNeedles = std::move(keyNeedles);
    m_lastSigNeedle = text;
    m_lastKeyHits = std::move(keyHits);
    m_lastSigHits = std::move(sigHits);
    return result;
}

} // namespace tolvane
