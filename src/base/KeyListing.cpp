#include "KeyListing.h"

#include <cstring>
#include <limits>

namespace tolvane {

namespace {

// Listing text is UTF-8 from GnuPG; a line that is not valid UTF-8 is read as Latin-1, so
// every byte still shows as one character.
QString DecodeLine(QByteArrayView line)
{
    if (line.isValidUtf8())
        return QString::fromUtf8(line);
    return QString::fromLatin1(line);
}

bool IsAscii(QByteArrayView line)
{
    for (char c : line)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The line from character `first` (1-based) on; empty when the line is shorter.
QString From(const QString& line, qsizetype first)
{
    return line.size() < first ? QString() : line.mid(first - 1);
}

// The same for a line of plain ASCII, decoding only the part that is kept.
QString From(QByteArrayView line, qsizetype first)
{
    return line.size() < first ? QString() : QString::fromLatin1(line.sliced(first - 1));
}

template <typename Line> void AddRow(const Line& line, bool isPub, KeyListing& listing)
{
    if (isPub)
        listing.keys.push_back({From(line, 6), false});
    else
        listing.signatures.push_back({From(line, 11), qsizetype(listing.keys.size())});
}

} // namespace

void ParseListingLine(QByteArrayView line, KeyListing& listing)
{
    if (!line.isEmpty() && line.back() == '\r')
        line.chop(1);
    if (line.size() < 3)
        return;
    const bool isPub = std::memcmp(line.data(), "pub", 3) == 0;
    if (!isPub && std::memcmp(line.data(), "sig", 3) != 0) {
        // From column 30, where no user id line has text: a user id cannot imitate it.
        static constexpr char mark[] = "                             *** PGP 2.x key";
        if (!listing.keys.empty() && line.size() >= qsizetype(sizeof mark - 1) &&
            std::memcmp(line.data(), mark, sizeof mark - 1) == 0)
            listing.keys.back().legacy = true;
        return;
    }
    if (IsAscii(line))
        AddRow(line, isPub, listing);
    else
        AddRow(DecodeLine(line), isPub, listing);
}

KeyListing ParseKeyListing(QByteArrayView text,
                           const std::function<bool(qsizetype bytesDone)>& progress)
{
    KeyListing listing;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    unsigned lines = 0;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* lineEnd = nl ? nl : end;
        ParseListingLine(QByteArrayView(p, lineEnd - p), listing);
        p = nl ? nl + 1 : end;
        if (progress && (++lines & 0x7ff) == 0 && !progress(p - begin))
            break;
    }
    return listing;
}

void ListingKeyCounter::feed(QByteArrayView piece)
{
    static constexpr char Pub[] = "pub";
    for (const char c : piece) {
        if (m_matched >= 0) {
            if (c == Pub[m_matched]) {
                if (++m_matched == 3) {
                    ++keys;
                    m_matched = -1;
                }
            } else {
                m_matched = -1;
            }
        }
        if (c == '\n')
            m_matched = 0;
    }
}

QString KeyIdOf(const KeyRow& row)
{
    return row.keyField().right(8);
}

QString RootNodeKey()
{
    return QStringLiteral("r");
}

QString KeyNodeKey(qsizetype row)
{
    return QStringLiteral("a ") + QString::number(row + 1) + QLatin1Char('a');
}

QString KeyNodeText(const KeyRow& row)
{
    return row.userId() + QLatin1String("  ") + row.date() + QLatin1String("   ") + row.keyField();
}

QString SignatureNodeText(const SignatureRow& row)
{
    return row.signerUserId() + QLatin1String("   ") + row.signerKeyId();
}

QString SignatureNodeKey(qsizetype row, const SignatureRow& sig)
{
    return QStringLiteral("sig ") + QString::number(row) + SignatureNodeText(sig);
}

qsizetype LeadingNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    qsizetype value = 0;
    constexpr qsizetype limit = std::numeric_limits<qsizetype>::max() / 10 - 10;
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 0x80; ++i) {
        if (value > limit)
            return 0; // far beyond any row number
        value = value * 10 + (text[i].unicode() - '0');
    }
    return negative ? -value : value;
}

qsizetype SelectedKeyIndexForNode(const QString& nodeKey)
{
    // Only key nodes ("a <n>a") name a row; the root and the signature nodes name none.
    if (nodeKey.size() < 3 || !nodeKey.startsWith(QLatin1String("a ")) ||
        !nodeKey.endsWith(QLatin1Char('a')))
        return -1;
    return LeadingNumber(QStringView(nodeKey).sliced(2, nodeKey.size() - 3)) - 1;
}

} // namespace tolvane
