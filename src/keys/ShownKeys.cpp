#include "ShownKeys.h"

#include <QCryptographicHash>

namespace tolvane {

namespace {

const QString kBegin = QStringLiteral("-----BEGIN PGP ");
const QString kBlockEnd = QStringLiteral(" KEY BLOCK-----");

// The block's base64 body decoded; empty when it is not valid.
QByteArray Dearmored(const QString& block)
{
    const QStringList lines = block.split(QLatin1Char('\n'));
    QByteArray body;
    bool inHeaders = true;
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

QString Grouped(const QByteArray& digest)
{
    const QString hex = QString::fromLatin1(digest.toHex().toUpper());
    QString out;
    for (int i = 0; i < hex.size(); i += 4)
        out += (i ? QStringLiteral(" ") : QString()) + hex.mid(i, 4);
    return out;
}

} // namespace

QList<ShownKey> ReadKeyPackets(const QByteArray& data, bool* secret)
{
    QList<ShownKey> keys;
    qsizetype pos = 0;
    const qsizetype n = data.size();
    auto at = [&](qsizetype i) { return quint8(data.at(i)); };
    while (pos < n) {
        const quint8 head = at(pos++);
        if (!(head & 0x80))
            break;
        int tag = 0;
        qint64 length = -1;
        if (head & 0x40) {
            tag = head & 0x3f;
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
            tag = (head >> 2) & 0x0f;
            const int bytes = (head & 3) == 0 ? 1 : (head & 3) == 1 ? 2 : (head & 3) == 2 ? 4 : 0;
            if (bytes && pos + bytes <= n) {
                length = 0;
                for (int i = 0; i < bytes; ++i)
                    length = (length << 8) | at(pos++);
            }
        }
        if (tag == 5 || tag == 7) {
            *secret = true;
            break;
        }
        if (length < 0 || length > n - pos)
            break; // unreadable from here: PGP will say what it makes of it
        const QByteArray body = data.mid(pos, length);
        pos += length;
        if (tag == 6) {
            ShownKey key;
            const int version = body.isEmpty() ? 0 : quint8(body.at(0));
            if (version == 4) {
                QByteArray hashed("\x99", 1);
                hashed += char((length >> 8) & 0xff);
                hashed += char(length & 0xff);
                key.fingerprint =
                    Grouped(QCryptographicHash::hash(hashed + body, QCryptographicHash::Sha1));
            } else if (version == 6) {
                QByteArray hashed("\x9b", 1);
                for (int shift = 24; shift >= 0; shift -= 8)
                    hashed += char((length >> shift) & 0xff);
                key.fingerprint =
                    Grouped(QCryptographicHash::hash(hashed + body, QCryptographicHash::Sha256));
            }
            keys << key;
        } else if (tag == 13 && !keys.isEmpty()) {
            keys.last().userIds << QString::fromUtf8(body);
        }
    }
    return keys;
}

ShownKeyBlocks FindShownKeyBlocks(const QString& text)
{
    ShownKeyBlocks found;
    qsizetype from = 0;
    while (true) {
        const qsizetype begin = text.indexOf(kBegin, from);
        if (begin < 0)
            break;
        const qsizetype kindEnd = text.indexOf(kBlockEnd, begin + kBegin.size());
        if (kindEnd < 0)
            break;
        const QString kind = text.mid(begin + kBegin.size(), kindEnd - begin - kBegin.size());
        if (kind.contains(QLatin1Char('\n'))) {
            from = begin + kBegin.size();
            continue;
        }
        const QString endLine = QStringLiteral("-----END PGP ") + kind + kBlockEnd;
        const qsizetype end = text.indexOf(endLine, kindEnd);
        if (end < 0)
            break;
        const QString block = text.mid(begin, end + endLine.size() - begin);
        from = end + endLine.size();
        if (kind != QLatin1String("PUBLIC")) {
            ++found.secretBlocks;
            continue;
        }
        bool secret = false;
        const QByteArray data = Dearmored(block);
        QList<ShownKey> keys = ReadKeyPackets(data, &secret);
        if (keys.isEmpty())
            keys << ShownKey{}; // not readable here; listed without a fingerprint
        if (secret) {
            ++found.secretBlocks;
            continue;
        }
        found.publicBlocks << block;
        found.keys << keys;
    }
    return found;
}

QString DescribeShownKeys(const QList<ShownKey>& keys)
{
    QString out;
    for (const ShownKey& key : keys) {
        out += (key.fingerprint.isEmpty() ? QStringLiteral("?") : key.fingerprint) +
               QStringLiteral("\r\n");
        for (const QString& userId : key.userIds)
            out += QStringLiteral("    ") + userId + QStringLiteral("\r\n");
    }
    return out;
}

} // namespace tolvane
