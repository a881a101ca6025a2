/*
 * Finds the first public key's fingerprint in a key file and, while encrypting to oneself is on,
 * appends that key's long id to GO's recipients.
 */
#include "OwnKey.h"

#include "base/AppContext.h"
#include "base/Files.h"
#include "base/KeyData.h"

#include <QFileInfo>

namespace tolvane {

namespace {

// A public key file is small; anything bigger is not one.
constexpr qint64 kMaxKeyFileBytes = 1024 * 1024;

} // namespace

QString FirstKeyFingerprint(const QByteArray& data)
{
    QByteArray packets = data;
    const qsizetype begin = data.indexOf("-----BEGIN PGP PUBLIC KEY BLOCK-----");
    // Armour is cut from the BEGIN line through the END line, or to the data's end when no END
    // line follows; a failed dearmor leaves no packets and so an empty result.
    if (begin >= 0) {
        static const QByteArray kEndLine = "-----END PGP PUBLIC KEY BLOCK-----";
        const qsizetype end = data.indexOf(kEndLine, begin);
        packets = DearmorBlock(QString::fromLatin1(
                                   data.mid(begin, end < 0 ? -1 : end - begin + kEndLine.size())))
                      .value_or(QByteArray());
    }
    for (const KeyPacket& packet : ReadPackets(packets)) {
        // Tag 6 is the OpenPGP public-key packet; only its body is fingerprinted.
        if (packet.tag == 6)
            return KeyPacketFingerprint(packets.mid(packet.body, packet.end - packet.body));
    }
    return QString();
}

QString WithOwnKey(const AppContext& ctx, const QString& recipients)
{
    if (!ctx.IsOn(Setting::EncryptToSelf))
        return recipients;
    const QString path = ctx.ConfigItem(Setting::PublicKeyFile);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() > kMaxKeyFileBytes)
        return recipients;
    QByteArray data;
    const QString fingerprint = ReadWholeFile(path, &data) ? FirstKeyFingerprint(data) : QString();
    if (fingerprint.size() < 16)
        return recipients;
    const QString longId = fingerprint.right(16);
    // A match of the key's last 8 characters anywhere, in any case, counts as already present;
    // otherwise " 0x" and all 16 characters go on the end.
    if (recipients.contains(longId.right(8), Qt::CaseInsensitive))
        return recipients;
    return recipients + QStringLiteral(" 0x") + longId;
}

} // namespace tolvane
