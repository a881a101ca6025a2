#pragma once

// The OpenPGP packets of a key file, read only as far as is needed to tell which keys it holds:
// where each packet lies, and a key packet's fingerprint. Nothing here checks a signature.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tolvane {

struct KeyPacket
{
    int tag = 0;
    qsizetype start = 0; // the packet's first header byte
    qsizetype body = 0;  // its first body byte
    qsizetype end = 0;   // one past its last byte
};

// The packets of data in order. Reading stops at data that is not a packet, at a packet that
// runs past the end, and at partial body lengths (key files do not use them); *complete (when
// given) says whether the whole of data was read.
QList<KeyPacket> ReadPackets(const QByteArray& data, bool* complete = nullptr);

// The fingerprint of a public key or subkey packet's body (versions 4 and 6), upper-case hex
// without blanks; empty for other versions.
QString KeyPacketFingerprint(const QByteArray& body);

// The base64 body of an armoured block ("-----BEGIN ..." through its end line) decoded; empty
// when it is not valid.
QByteArray DearmorBlock(const QString& block);

// What a keyserver's answer holds, split by the key asked for.
struct RequestedKey
{
    QByteArray packets;  // the asked-for key's packets (binary), empty when it was not there
    QStringList others;  // primary fingerprints of every other key in the answer
    bool secret = false; // the answer held a secret key packet: nothing is kept
};

// Keeps from text (armoured public key blocks) only the key named by key: 40 hex digits of its
// primary or one of its subkeys' fingerprint, or 16 hex digits of a long key id.
RequestedKey TakeRequestedKey(const QByteArray& text, const QString& key);

} // namespace tolvane
