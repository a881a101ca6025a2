/*
 * Parses OpenPGP packet framing and picks one transferable public key out of a keyserver answer.
 * TakeRequestedKey finds each armored public key block, strips the armor with DearmorBlock and
 * splits the data into packets with ReadPackets. It fingerprints primary and subkey packets with
 * KeyPacketFingerprint and keeps the bytes of the first key that matches. Any secret key packet
 * seen empties the result.
 */
#include "KeyPackets.h"

#include <QCryptographicHash>

namespace tolvane {

namespace {

// Packet tags: 6 is a public key and 14 a public subkey; 5 and 7 below are the secret
// counterparts.
constexpr int kPublicKey = 6;
constexpr int kPublicSubkey = 14;

bool IsSecretKeyPacket(int tag)
{
    return tag == 5 || tag == 7;
}

// A long key id: the last 16 digits of a version 4 fingerprint, the first 16 of version 6.
QString KeyIdOf(const QString& fingerprint)
{
    return fingerprint.size() == 40 ? fingerprint.right(16) : fingerprint.left(16);
}

bool Names(const QString& fingerprint, const QString& key)
{
    if (fingerprint.isEmpty())
        return false;
    // A 16-digit key is compared with the long key id, anything else with the whole fingerprint;
    // an empty fingerprint from an unknown packet version matches nothing.
    return key.size() == 16 ? KeyIdOf(fingerprint) == key : fingerprint == key;
}

} // namespace

QList<KeyPacket> ReadPackets(const QByteArray& data, bool* complete)
{
    QList<KeyPacket> packets;
    qsizetype pos = 0;
    const qsizetype n = data.size();
    auto at = [&](qsizetype i) { return quint8(data.at(i)); };
    while (pos < n) {
        KeyPacket p;
        p.start = pos;
        const quint8 head = at(pos++);
        // A byte without bit 7 set is not a packet header, so parsing stops there.
        if (!(head & 0x80))
            break;
        qint64 length = -1;
        if (head & 0x40) {
            p.tag = head & 0x3f;
            if (pos < n) {
                const quint8 l0 = at(pos++);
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
            // Old-format length type 3, indeterminate length, gives 0 bytes and ends parsing as
            // well.
            const int bytes = (head & 3) == 0 ? 1 : (head & 3) == 1 ? 2 : (head & 3) == 2 ? 4 : 0;
            if (bytes && pos + bytes <= n) {
                length = 0;
                for (int i = 0; i < bytes; ++i)
                    length = (length << 8) | at(pos++);
            }
        }
        // A length running past the data stops parsing, so every returned packet lies fully inside
        // data.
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

QString KeyPacketFingerprint(const QByteArray& body)
{
    const qsizetype length = body.size();
    const int version = body.isEmpty() ? 0 : quint8(body.at(0));
    QByteArray hashed;
    QCryptographicHash::Algorithm algorithm;
    if (version == 4) {
        // Version 4 hashes 0x99, a two-byte body length and the body with SHA-1, giving 40 hex
        // digits; version 6 hashes 0x9b, a four-byte length and the body with SHA-256, giving 64.
        hashed = QByteArray("\x99", 1);
        hashed += char((length >> 8) & 0xff);
        hashed += char(length & 0xff);
        algorithm = QCryptographicHash::Sha1;
    } else if (version == 6) {
        hashed = QByteArray("\x9b", 1);
        for (int shift = 24; shift >= 0; shift -= 8)
            hashed += char((length >> shift) & 0xff);
        algorithm = QCryptographicHash::Sha256;
    } else {
        return {};
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(hashed + body, algorithm).toHex().toUpper());
}

QByteArray DearmorBlock(const QString& block)
{
    const QStringList lines = block.split(QLatin1Char('\n'));
    QByteArray body;
    bool inHeaders = true;
    // Entry 0 is the BEGIN line; lines containing ": " are headers until the first other line, and
    // a blank one there is skipped.
    for (int i = 1; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.startsWith(QLatin1String("-----")))
            break;
        if (inHeaders) {
            if (line.contains(QLatin1String(": ")))
                continue;
            inHeaders = false;
            if (line.isEmpty())
                continue;
        }
        if (line.startsWith(QLatin1Char('=')))
            break;
        body += line.toLatin1();
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

RequestedKey TakeRequestedKey(const QByteArray& text, const QString& key)
{
    static const QByteArray begin("-----BEGIN PGP PUBLIC KEY BLOCK-----");
    static const QByteArray end("-----END PGP PUBLIC KEY BLOCK-----");
    const QString wanted = key.toUpper();
    RequestedKey result;
    qsizetype from = 0;
    while (true) {
        const qsizetype b = text.indexOf(begin, from);
        const qsizetype e = b < 0 ? -1 : text.indexOf(end, b);
        if (e < 0)
            break;
        from = e + end.size();
        const QByteArray data = DearmorBlock(QString::fromLatin1(text.mid(b, from - b)));
        const QList<KeyPacket> packets = ReadPackets(data);
        // A transferable key runs from its primary key packet up to the next one.
        for (qsizetype i = 0; i < packets.size();) {
            if (IsSecretKeyPacket(packets[i].tag)) {
                result.secret = true;
                ++i;
                continue;
            }
            if (packets[i].tag != kPublicKey) {
                ++i; // stray packets outside a key are not passed on
                continue;
            }
            qsizetype last = i + 1;
            while (last < packets.size() && packets[last].tag != kPublicKey)
                ++last;
            auto fingerprintAt = [&](qsizetype j) {
                return KeyPacketFingerprint(
                    data.mid(packets[j].body, packets[j].end - packets[j].body));
            };
            const QString primary = fingerprintAt(i);
            bool match = Names(primary, wanted);
            for (qsizetype j = i + 1; j < last; ++j) {
                if (IsSecretKeyPacket(packets[j].tag))
                    result.secret = true;
                else if (packets[j].tag == kPublicSubkey && !match)
                    match = Names(fingerprintAt(j), wanted);
            }
            if (match) {
                if (result.packets.isEmpty()) // a second copy of the same key adds nothing
                    result.packets =
                        data.mid(packets[i].start, packets[last - 1].end - packets[i].start);
            } else {
                // A primary key of unknown version is listed as a question mark.
                result.others << (primary.isEmpty() ? QStringLiteral("?") : primary);
            }
            i = last;
        }
    }
    // Secret material anywhere in the answer withdraws the requested key too.
    if (result.secret)
        result.packets.clear();
    return result;
}

} // namespace tolvane
