/*
 * Finds armoured key blocks in visible text and reads what the public ones hold, so they can be
 * offered for import. FindShownKeyBlocks walks the text block by block, dearmours each public
 * block and hands its bytes to ReadKeyPackets. ReadKeyPackets turns the packets into keys with
 * grouped fingerprints and user ids. DescribeShownKeys renders those keys for the question put to
 * the user.
 */
#include "ShownKeys.h"

#include "pgp/KeyPackets.h"

namespace tolvane {

namespace {

const QString kBegin = QStringLiteral("-----BEGIN PGP ");
const QString kBlockEnd = QStringLiteral(" KEY BLOCK-----");

// Puts a space between groups of four, e.g. ABCD1234EF gives ABCD 1234 EF; the last group may be
// shorter.
QString Grouped(const QString& hex)
{
    QString out;
    for (int i = 0; i < hex.size(); i += 4)
        out += (i ? QStringLiteral(" ") : QString()) + hex.mid(i, 4);
    return out;
}

} // namespace

QList<ShownKey> ReadKeyPackets(const QByteArray& data, bool* secret)
{
    QList<ShownKey> keys;
    for (const KeyPacket& p : ReadPackets(data)) {
        // A secret key packet stops reading at once; the keys read so far are still returned, but
        // the caller then drops the whole block.
        if (p.tag == 5 || p.tag == 7) {
            *secret = true;
            break;
        }
        const QByteArray body = data.mid(p.body, p.end - p.body);
        if (p.tag == 6)
            keys << ShownKey{Grouped(KeyPacketFingerprint(body)), {}};
        else if (p.tag == 13 && !keys.isEmpty())
            keys.last().userIds << QString::fromUtf8(body);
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
        // A label spanning lines is not a header; the search resumes just after this BEGIN, so a
        // real header further on is still found.
        if (kind.contains(QLatin1Char('\n'))) {
            from = begin + kBegin.size();
            continue;
        }
        const QString endLine = QStringLiteral("-----END PGP ") + kind + kBlockEnd;
        const qsizetype end = text.indexOf(endLine, kindEnd);
        // A block without its matching END line ends the whole search, so blocks after it are
        // never examined.
        if (end < 0)
            break;
        const QString block = text.mid(begin, end + endLine.size() - begin);
        from = end + endLine.size();
        // Any label other than PUBLIC, such as PRIVATE, is counted in secretBlocks without being
        // read.
        if (kind != QLatin1String("PUBLIC")) {
            ++found.secretBlocks;
            continue;
        }
        bool secret = false;
        const QByteArray data = DearmorBlock(block);
        QList<ShownKey> keys = ReadKeyPackets(data, &secret);
        if (keys.isEmpty())
            keys << ShownKey{}; // not readable here; listed without a fingerprint
        // The placeholder is added before this check, but a block with a secret packet is still
        // dropped whole.
        if (secret) {
            ++found.secretBlocks;
            continue;
        }
        // publicBlocks grows by one per block, while keys may grow by several, one for each key in
        // the block.
        found.publicBlocks << block;
        found.keys << keys;
    }
    return found;
}

QString DescribeShownKeys(const QList<ShownKey>& keys)
{
    QString out;
    for (const ShownKey& key : keys) {
        // A key whose fingerprint could not be read is shown as "?".
        out += (key.fingerprint.isEmpty() ? QStringLiteral("?") : key.fingerprint) +
               QStringLiteral("\r\n");
        for (const QString& userId : key.userIds)
            out += QStringLiteral("    ") + userId + QStringLiteral("\r\n");
    }
    return out;
}

} // namespace tolvane
