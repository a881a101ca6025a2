#include "MessageHead.h"

#include <QByteArray>

namespace tolvane {

namespace {

// The tag of the packet that starts data (old or new header format); -1 when it is none.
int FirstPacketTag(QByteArrayView data)
{
    if (data.isEmpty())
        return -1;
    const auto first = static_cast<unsigned char>(data.front());
    if (!(first & 0x80))
        return -1;
    return (first & 0x40) ? (first & 0x3f) : ((first >> 2) & 0x0f);
}

// The first bytes of an armoured block's body: the lines after its header lines, up to the
// checksum or the end line.
QByteArray ArmourBodyStart(QByteArrayView block)
{
    QByteArray base64;
    bool inBody = false;
    qsizetype pos = block.indexOf('\n');
    while (pos >= 0 && pos < block.size() && base64.size() < 64) {
        const qsizetype next = block.indexOf('\n', pos + 1);
        QByteArrayView line = block.sliced(pos + 1, (next < 0 ? block.size() : next) - pos - 1);
        line = line.trimmed();
        if (!inBody) {
            inBody = line.isEmpty(); // header lines end at the first empty line
        } else if (line.startsWith('=') || line.startsWith("-----")) {
            break;
        } else {
            base64 += line.toByteArray();
        }
        pos = next;
    }
    base64.truncate(base64.size() - base64.size() % 4);
    return QByteArray::fromBase64(base64);
}

// The first packet's tag of an armoured PGP MESSAGE block starting at a line of head, else of
// head itself read as binary; -1 for other armour and for what is not a packet.
int MessageFirstTag(QByteArrayView head)
{
    static constexpr QByteArrayView begin("-----BEGIN PGP MESSAGE-----");
    const qsizetype at = head.indexOf(begin);
    if (at >= 0 && (at == 0 || head.at(at - 1) == '\n'))
        return FirstPacketTag(ArmourBodyStart(head.sliced(at + begin.size())));
    if (head.contains("-----BEGIN PGP "))
        return -1;
    return FirstPacketTag(head);
}

} // namespace

bool MessageIsEncrypted(QByteArrayView head)
{
    switch (MessageFirstTag(head)) {
    case 1:  // a session key encrypted to a public key
    case 3:  // a session key from a passphrase
    case 9:  // encrypted data
    case 18: // encrypted data with integrity protection
        return true;
    default:
        return false;
    }
}

bool MessageNeedsPassphrase(QByteArrayView head)
{
    static constexpr QByteArrayView begin("-----BEGIN PGP ");
    const qsizetype at = head.indexOf(begin);
    int tag = -1;
    if (at >= 0 && (at == 0 || head.at(at - 1) == '\n')) {
        const QByteArrayView rest = head.sliced(at + begin.size());
        if (rest.startsWith("SIGNED MESSAGE-----") || rest.startsWith("SIGNATURE-----"))
            return false;
        if (!rest.startsWith("MESSAGE-----"))
            return true;
        tag = FirstPacketTag(ArmourBodyStart(rest));
    } else {
        tag = FirstPacketTag(head);
    }
    switch (tag) {
    case 2:  // a signature
    case 4:  // one-pass signature: a signed message
    case 8:  // compressed data: what PGP signs and does not encrypt
    case 11: // literal data
        return false;
    default: // session keys, encrypted data, or not readable
        return true;
    }
}

} // namespace tolvane
