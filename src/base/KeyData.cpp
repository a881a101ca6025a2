/*
 * Finds armoured key blocks in text, dearmours them strictly, splits the bytes into OpenPGP
 * packets and groups those packets into keys with fingerprints, refusing anything else.
 * FindKeyBlocks cuts the text into blocks. DearmorBlock checks the base64 and the checksum.
 * ReadPackets and ReadKeyData turn the bytes into ShownKey records. FindShownKeyBlocks and
 * TakeRequestedKey chain these steps, then armour anew or slice out the very bytes that were read.
 * No state is shared between calls, and a ShownKey's start and end are offsets into the dearmoured
 * bytes of the block it came from.
 */
#include "KeyData.h"

#include "PgpArguments.h"
#include "ResultFacts.h"

#include <QCryptographicHash>
#include <QSet>

namespace tolvane {

namespace {

// Packet tags this reader acts on; any tag not listed here makes ReadKeyData refuse the data as
// Unreadable.
constexpr int kSignature = 2;
constexpr int kSecretKey = 5;
constexpr int kPublicKey = 6;
constexpr int kSecretSubkey = 7;
constexpr int kTrust = 12;
constexpr int kUserId = 13;
constexpr int kPublicSubkey = 14;
constexpr int kUserAttribute = 17;

// More keys in one block than any page or answer shows: the reading stops there (a megabyte of
// the smallest packets would otherwise be read as hundreds of thousands of keys).
constexpr qsizetype kMaxKeysPerBlock = 1000;

// Markers are compared with lines already trimmed. kBlockEnd closes BEGIN and END lines alike, and
// the kind is the text between the marker and it.
const QLatin1StringView kBegin("-----BEGIN PGP ");
const QLatin1StringView kEnd("-----END PGP ");
const QLatin1StringView kBlockEnd(" KEY BLOCK-----");

// Only the 64 characters of the base64 alphabet; '=' padding is handled separately by the callers.
bool IsBase64(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
           u == '/';
}

// The OpenPGP armour checksum (CRC-24) over the decoded bytes, computed one bit at a time. Only
// the low 24 bits are kept, which the armour writes as three bytes.
quint32 Crc24(const QByteArray& data)
{
    quint32 crc = 0xB704CE;
    for (const char byte : data) {
        crc ^= quint32(quint8(byte)) << 16;
        for (int i = 0; i < 8; ++i) {
            crc <<= 1;
            if (crc & 0x1000000)
                crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

// A version 3 key's fingerprint: the MD5 of its modulus and exponent without their lengths.
QString Version3Fingerprint(const QByteArray& body)
{
    // version, created (4), days valid (2), algorithm, then the two numbers.
    qsizetype pos = 8;
    QByteArray numbers;
    for (int i = 0; i < 2; ++i) {
        // Each number is a two-byte bit count followed by that many bits rounded up to whole
        // bytes; a count of 300 bits takes (300+7)/8 = 38 bytes.
        if (pos + 2 > body.size())
            return {};
        const int bits = (quint8(body.at(pos)) << 8) | quint8(body.at(pos + 1));
        const qsizetype bytes = (bits + 7) / 8;
        pos += 2;
        // A zero-length number, or one that runs past the body, gives no fingerprint.
        if (bytes == 0 || pos + bytes > body.size())
            return {};
        numbers += body.mid(pos, bytes);
        pos += bytes;
    }
    // This is reached only when both numbers fit, so the body has at least ten bytes and byte 7
    // (the algorithm) exists. Only algorithms 1 to 3 are accepted.
    const int algorithm = quint8(body.at(7));
    if (algorithm < 1 || algorithm > 3)
        return {};
    return QString::fromLatin1(
        QCryptographicHash::hash(numbers, QCryptographicHash::Md5).toHex().toUpper());
}

// A marker on a line: "-----BEGIN PGP PUBLIC KEY BLOCK-----" when marker is "-----BEGIN PGP ",
// its kind "PUBLIC". Other text may stand before and after it (a picture's place holder, say).
// Looks at each character of the line at most twice.
struct Marker
{
    qsizetype at = 0;  // where the marker starts
    qsizetype end = 0; // one past its last character
    // A view into the line given to FindMarker, valid only as long as that line is.
    QStringView kind;
};

// Searches backwards from kindEnd (the index of kBlockEnd in the line) for the last marker that
// ends at or before it. For "x -----BEGIN PGP PUBLIC KEY BLOCK----- y", at is 2 and kind is
// "PUBLIC". A negative kindEnd means the line has no block end.
std::optional<Marker> FindMarker(QStringView line, qsizetype kindEnd, QLatin1StringView marker)
{
    if (kindEnd < 0)
        return std::nullopt;
    const qsizetype at = line.lastIndexOf(marker, kindEnd);
    // Refuses a marker that overlaps the block end, so the kind may be empty but never has a
    // negative length.
    if (at < 0 || at + marker.size() > kindEnd)
        return std::nullopt;
    return Marker{at, kindEnd + kBlockEnd.size(),
                  line.mid(at + marker.size(), kindEnd - at - marker.size())};
}

// Drops only spaces, tabs, CR and form feed at both ends, so any other stray character stays on
// the line for DearmorBlock to refuse.
QStringView Trimmed(QStringView line)
{
    qsizetype first = 0;
    qsizetype last = line.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\f'; };
    while (first < last && blank(line[first]))
        ++first;
    while (last > first && blank(line[last - 1]))
        --last;
    return line.mid(first, last - first);
}

} // namespace

// Each header is read either in the new format (bit 6 set, tag in the low six bits) or in the old
// format (tag in bits 2 to 5, length size in the low two bits). The body and end of each packet
// are offsets into data.
QList<KeyPacket> ReadPackets(const QByteArray& data, bool* complete)
{
    QList<KeyPacket> packets;
    qsizetype pos = 0;
    const qsizetype n = data.size();
    auto at = [&](qsizetype i) { return quint8(data.at(i)); };
    while (pos < n) {
        KeyPacket p;
        p.start = pos;
        // A byte without its top bit set is not a packet header, and the reading ends there.
        const quint8 head = at(pos++);
        if (!(head & 0x80))
            break;
        qint64 length = -1;
        if (head & 0x40) {
            p.tag = head & 0x3f;
            if (pos < n) {
                const quint8 l0 = at(pos++);
                // New-format lengths: a value under 192 is the length itself. From 192 to 223 a
                // second byte follows, so 200 then 10 gives ((200-192)<<8)+10+192 = 2250. A value
                // of 255 takes four more bytes. Partial lengths (224 to 254) leave length at -1
                // and stop the reading.
                if (l0 < 192)
                    length = l0;
                else if (l0 < 224 && pos < n)
                    length = ((l0 - 192) << 8) + at(pos++) + 192;
                else if (l0 == 255 && pos + 4 <= n) {
                    length = (qint64(at(pos)) << 24) | (at(pos + 1) << 16) | (at(pos + 2) << 8) |
                             at(pos + 3);
                    pos += 4;
                }
            }
        } else {
            p.tag = (head >> 2) & 0x0f;
            // Old-format length type 3, the open length, gives zero length bytes and stops the
            // reading, as a truncated header does.
            const int bytes = (head & 3) == 0 ? 1 : (head & 3) == 1 ? 2 : (head & 3) == 2 ? 4 : 0;
            if (bytes && pos + bytes <= n) {
                length = 0;
                for (int i = 0; i < bytes; ++i)
                    length = (length << 8) | at(pos++);
            }
        }
        // A length beyond the remaining bytes stops the reading, and that packet is not added.
        if (length < 0 || length > n - pos)
            break;
        p.body = pos;
        p.end = pos + length;
        pos = p.end;
        packets << p;
    }
    if (complete)
        *complete = packets.isEmpty() ? n == 0 : packets.last().end == n;
    return packets;
}

// The body is hashed after a prefix. For version 4 the prefix is 0x99 and a two-byte length (a
// 269-byte body gives 0x01 0x0D), hashed with SHA-1. For version 6 it is 0x9B and a four-byte
// length, hashed with SHA-256. Versions 2 and 3 go to Version3Fingerprint; an empty body or any
// other version gives an empty string.
QString KeyPacketFingerprint(const QByteArray& body)
{
    const qsizetype length = body.size();
    const int version = body.isEmpty() ? 0 : quint8(body.at(0));
    QByteArray hashed;
    QCryptographicHash::Algorithm algorithm;
    if (version == 4) {
        hashed = QByteArray("\x99", 1);
        hashed += char((length >> 8) & 0xff);
        hashed += char(length & 0xff);
        algorithm = QCryptographicHash::Sha1;
    } else if (version == 6) {
        hashed = QByteArray("\x9b", 1);
        for (int shift = 24; shift >= 0; shift -= 8)
            hashed += char((length >> shift) & 0xff);
        algorithm = QCryptographicHash::Sha256;
    } else if (version == 3 || version == 2) {
        return Version3Fingerprint(body);
    } else {
        return {};
    }
    // A version 4 body longer than 65535 bytes cannot have its length in two bytes, so it gets no
    // fingerprint.
    if (version == 4 && length > 0xffff)
        return {};
    return QString::fromLatin1(
        QCryptographicHash::hash(hashed + body, algorithm).toHex().toUpper());
}

// Walks the block line by line. The first line must start with the BEGIN marker. Header lines (any
// line holding a colon) come next, then base64 lines, an optional checksum line and the END line,
// after which only whitespace may follow.
std::optional<QByteArray> DearmorBlock(QStringView block)
{
    QByteArray base64;
    std::optional<QByteArray> checksum;
    bool headers = true;
    bool ended = false;
    qsizetype from = 0;
    bool first = true;
    // The <= lets a block without a final newline still yield its last line; a trailing newline
    // yields one more empty line, which is skipped.
    while (from <= block.size()) {
        qsizetype eol = block.indexOf(u'\n', from);
        if (eol < 0)
            eol = block.size();
        const QStringView line = Trimmed(block.mid(from, eol - from));
        from = eol + 1;
        if (first) {
            first = false;
            if (!line.startsWith(kBegin))
                return std::nullopt;
            continue;
        }
        // Tested before the header and data checks, so the END line closes the block whatever
        // state the reading is in.
        if (line.startsWith(kEnd)) {
            // The end line is the block's last.
            if (!block.mid(from).trimmed().isEmpty())
                return std::nullopt;
            ended = true;
            break;
        }
        if (headers) {
            // "Key: value" lines end with an empty line; data without them starts at once.
            if (line.contains(u':'))
                continue;
            // The first line without a colon ends the headers. If that line is empty it is the
            // separator; otherwise it is already data.
            headers = false;
            if (line.isEmpty())
                continue;
        }
        if (line.isEmpty())
            continue;
        if (checksum)
            return std::nullopt; // nothing but the end line after the checksum
        // A checksum line is '=' and four base64 characters, which decode to three bytes. Only one
        // is allowed, and any data line after it fails.
        if (line.startsWith(u'=')) {
            if (line.size() != 5 || !std::all_of(line.begin() + 1, line.end(), IsBase64))
                return std::nullopt;
            checksum = QByteArray::fromBase64(line.mid(1).toLatin1());
            continue;
        }
        // Base64, with padding only at the very end of the data.
        if (base64.endsWith('='))
            return std::nullopt;
        // Each data line is base64 characters followed by at most two '='. Anything after the
        // padding, or more padding, fails. A data line after a padded one was refused above.
        qsizetype i = 0;
        while (i < line.size() && IsBase64(line[i]))
            ++i;
        qsizetype pad = 0;
        while (i + pad < line.size() && line[i + pad] == u'=')
            ++pad;
        if (i + pad != line.size() || pad > 2)
            return std::nullopt;
        base64 += line.toLatin1();
    }
    // A base64 length of 4k+1 cannot be decoded, and padded data must be a whole multiple of four.
    // Unpadded lengths of 4k+2 and 4k+3 pass.
    if (!ended || base64.isEmpty() || base64.size() % 4 == 1 ||
        (base64.endsWith('=') && base64.size() % 4 != 0))
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Without a checksum line the data is accepted unchecked; with one, the three CRC-24 bytes
    // must match.
    if (checksum) {
        const quint32 crc = Crc24(*decoded);
        const char bytes[] = {char((crc >> 16) & 0xff), char((crc >> 8) & 0xff), char(crc & 0xff)};
        const QByteArray expected(bytes, 3);
        if (*checksum != expected)
            return std::nullopt;
    }
    return *decoded;
}

// Writes a fixed public-key BEGIN line, an empty line, the base64 in lines of 64 characters, the
// checksum line and the END line, each ending in CRLF.
QString ArmoredKeyBlock(const QByteArray& packets)
{
    const QByteArray base64 = packets.toBase64();
    QString out = QStringLiteral("-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\n");
    for (qsizetype i = 0; i < base64.size(); i += 64)
        out += QString::fromLatin1(base64.mid(i, 64)) + QStringLiteral("\r\n");
    const quint32 crc = Crc24(packets);
    QByteArray crcBytes;
    crcBytes += char((crc >> 16) & 0xFF);
    crcBytes += char((crc >> 8) & 0xFF);
    crcBytes += char(crc & 0xFF);
    out += QLatin1Char('=') + QString::fromLatin1(crcBytes.toBase64()) + QStringLiteral("\r\n");
    out += QStringLiteral("-----END PGP PUBLIC KEY BLOCK-----\r\n");
    return out;
}

// Works in two passes. In the first, any secret packet among those read makes the result Secret,
// even when the data was not read whole; otherwise incomplete or empty data stays Unreadable. In
// the second, each public key packet opens a key, and each later packet is attached to the last
// key opened.
KeyData ReadKeyData(const QByteArray& data)
{
    KeyData out;
    bool complete = false;
    const QList<KeyPacket> packets = ReadPackets(data, &complete);
    QList<ShownKey> keys;
    for (const KeyPacket& p : packets) {
        if (p.tag == kSecretKey || p.tag == kSecretSubkey) {
            out.kind = KeyDataKind::Secret;
            return out;
        }
    }
    if (!complete || packets.isEmpty())
        return out;
    for (const KeyPacket& p : packets) {
        const QByteArray body = data.mid(p.body, p.end - p.body);
        if (p.tag == kPublicKey) {
            ShownKey key;
            key.fingerprint = KeyPacketFingerprint(body);
            key.start = p.start;
            // The count is tested before the key is added, so 1000 keys pass and a 1001st makes
            // the whole data Unreadable. A key without a known fingerprint does the same.
            if (key.fingerprint.isEmpty() || keys.size() == kMaxKeysPerBlock)
                return out;
            keys << key;
        } else if (keys.isEmpty()) {
            return out; // a packet outside any key
        } else if (p.tag == kPublicSubkey) {
            const QString fingerprint = KeyPacketFingerprint(body);
            if (fingerprint.isEmpty())
                return out;
            keys.last().subkeyFingerprints << fingerprint;
        } else if (p.tag == kUserId) {
            // User IDs are decoded as UTF-8 without a validity check; invalid bytes become
            // replacement characters.
            keys.last().userIds << QString::fromUtf8(body);
        } else if (p.tag != kSignature && p.tag != kTrust && p.tag != kUserAttribute) {
            return out; // compressed data, a literal, a marker: not part of a key block
        }
        // This also runs for the public key packet itself, so start..end always spans all of the
        // key's packets, which lie next to each other in data.
        keys.last().end = p.end;
    }
    out.kind = KeyDataKind::PublicKeys;
    out.keys = keys;
    return out;
}

// Lines are trimmed, and a line without kBlockEnd is kept only inside a block. A BEGIN marker
// starts a new block, dropping any block still open. An END marker of the same kind closes the
// block. Text around a BEGIN marker is dropped, while an END of another kind, or a line that is
// neither marker, is kept as an ordinary line.
QList<FoundKeyBlock> FindKeyBlocks(QStringView text, qsizetype* work)
{
    QList<FoundKeyBlock> blocks;
    qsizetype examined = 0;
    bool inBlock = false;
    QString kind;
    FoundKeyBlock current;
    qsizetype from = 0;
    const qsizetype n = text.size();
    while (from < n) {
        qsizetype eol = text.indexOf(u'\n', from);
        if (eol < 0)
            eol = n;
        const QStringView line = Trimmed(text.mid(from, eol - from));
        // examined adds up the characters that the line scan, the block-end search, the two marker
        // searches and each append touch.
        examined += eol - from + 1;
        from = eol + 1;
        const qsizetype kindEnd = line.indexOf(kBlockEnd);
        examined += line.size();
        if (kindEnd < 0) {
            if (inBlock) {
                current.text += line;
                current.text += u'\n';
                examined += line.size();
            }
            continue;
        }
        // Both marker searches look back from the block end only as far as the marker.
        examined += 2 * kindEnd;
        if (const auto begin = FindMarker(line, kindEnd, kBegin)) {
            inBlock = true;
            kind = begin->kind.toString();
            // isPublic is set only for a kind of exactly "PUBLIC"; callers treat every other kind
            // as possibly secret.
            current = FoundKeyBlock{kind == QLatin1String("PUBLIC"), {}};
            current.text = line.mid(begin->at, begin->end - begin->at).toString() + u'\n';
            continue;
        }
        if (!inBlock)
            continue;
        const auto end = FindMarker(line, kindEnd, kEnd);
        if (!end || end->kind != kind) {
            current.text += line;
            current.text += u'\n';
            continue;
        }
        // Text before the end marker stays a line of the block (the armour's reader decides
        // on it); text after it is not the block's.
        const QStringView before = Trimmed(line.left(end->at));
        if (!before.isEmpty()) {
            current.text += before;
            current.text += u'\n';
        }
        current.text += line.mid(end->at, end->end - end->at);
        current.text += u'\n';
        blocks << current;
        current = {};
        inBlock = false;
    }
    // A block whose END line never came is still in current here and is thrown away.
    if (work)
        *work = examined;
    return blocks;
}

// Each block is dearmoured and read. It counts as secret if its kind is not PUBLIC or it holds a
// secret packet. It counts as unreadable if either step fails or its keys would take the total
// over 1000. Otherwise its decoded bytes are armoured anew and its keys appended.
ShownKeyBlocks FindShownKeyBlocks(QStringView text)
{
    ShownKeyBlocks found;
    for (const FoundKeyBlock& block : FindKeyBlocks(text)) {
        if (!block.isPublic) {
            ++found.secretBlocks;
            continue;
        }
        // No more keys than one block may hold in all: a page of tiny keys would otherwise make
        // a list the user cannot read and an argument PGP cannot be started with.
        if (found.keys.size() >= kMaxKeysPerBlock) {
            ++found.unreadableBlocks;
            continue;
        }
        const std::optional<QByteArray> data = DearmorBlock(block.text);
        // A failed dearmour gives a default KeyData, which is Unreadable, so *data below is used
        // only for a block that was decoded.
        const KeyData keys = data ? ReadKeyData(*data) : KeyData{};
        if (keys.kind == KeyDataKind::Secret) {
            ++found.secretBlocks;
        } else if (keys.kind == KeyDataKind::Unreadable ||
                   found.keys.size() + keys.keys.size() > kMaxKeysPerBlock) {
            ++found.unreadableBlocks;
        } else {
            found.publicBlocks << ArmoredKeyBlock(*data);
            found.keys << keys.keys;
        }
    }
    return found;
}

// Each key gives a fingerprint line followed by its user IDs indented four spaces, every line
// ending in CRLF.
QString DescribeShownKeys(const QList<ShownKey>& keys)
{
    QString out;
    for (const ShownKey& key : keys) {
        out += GroupedFingerprint(key.fingerprint) + QStringLiteral("\r\n");
        for (const QString& userId : key.userIds)
            out += QStringLiteral("    ") + InertText(userId) + QStringLiteral("\r\n");
    }
    return out;
}

QString OnlyKeysArgument(const QList<ShownKey>& keys)
{
    // A page may show tens of thousands of keys: the repeats are found in a set, not by a
    // search of the list for each key.
    QStringList fingerprints;
    // Keeps the first occurrence of each fingerprint, in list order.
    QSet<QString> seen;
    for (const ShownKey& key : keys)
        if (!seen.contains(key.fingerprint)) {
            seen.insert(key.fingerprint);
            fingerprints << key.fingerprint;
        }
    return OnlyKeysOption(fingerprints);
}

// Reads every block of the answer. The first key whose primary or subkey fingerprint the wanted id
// names has its packets sliced from that block's decoded bytes. The primary fingerprint of every
// key that does not match goes to others.
RequestedKey TakeRequestedKey(const QByteArray& text, const QString& key)
{
    // Fingerprints are upper-case hex, so the wanted id is upper-cased to match whatever case was
    // given.
    const QString wanted = key.toUpper();
    const auto names = [&](const QString& fingerprint) {
        // A long key id: the last 16 digits of a version 4 fingerprint, the first 16 of
        // version 6.
        if (wanted.size() != 16)
            return fingerprint == wanted;
        return fingerprint.size() == 40   ? fingerprint.right(16) == wanted
               : fingerprint.size() == 64 ? fingerprint.left(16) == wanted
                                          : false;
    };
    RequestedKey result;
    // The answer is read as Latin-1, one character per byte; inside a block, any byte outside
    // base64 fails the dearmouring.
    for (const FoundKeyBlock& block : FindKeyBlocks(QString::fromLatin1(text))) {
        if (!block.isPublic) {
            result.secret = true;
            continue;
        }
        const std::optional<QByteArray> data = DearmorBlock(block.text);
        const KeyData keys = data ? ReadKeyData(*data) : KeyData{};
        if (keys.kind == KeyDataKind::Secret) {
            result.secret = true;
            continue;
        }
        if (keys.kind == KeyDataKind::Unreadable) {
            result.unreadable = true;
            continue;
        }
        for (const ShownKey& k : keys.keys) {
            bool match = names(k.fingerprint);
            for (const QString& sub : k.subkeyFingerprints)
                match = match || names(sub);
            // A later matching key (a second copy) is neither kept nor listed among others.
            if (!match)
                result.others << k.fingerprint;
            else if (result.packets.isEmpty()) // a second copy of the same key adds nothing
                result.packets = data->mid(k.start, k.end - k.start);
        }
    }
    // Cleared last, so a secret or unreadable block anywhere in the answer, before or after the
    // match, discards the kept key.
    if (result.secret || result.unreadable)
        result.packets.clear();
    return result;
}

} // namespace tolvane
