#pragma once

// Key data from outside (a page, a keyserver's answer, a package): the armoured key blocks of a
// text, their OpenPGP packets and the keys those hold, read strictly. What the user is shown is
// read here; what PGP is then given is the packets read here, armoured anew, so that what the
// user saw and what is added cannot differ. Data that is not read whole, or that holds any
// packet a key block does not need (a compressed packet, say, which GnuPG would unpack and
// import), is refused, never passed on. Nothing here checks a signature.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace tolvane {

struct KeyPacket
{
    int tag = 0;
    qsizetype start = 0; // the packet's first header byte
    qsizetype body = 0;  // its first body byte
    qsizetype end = 0;   // one past its last byte
};

// The packets of data in order. Reading stops at data that is not a packet, at a packet that
// runs past the end, at partial body lengths and at the old format's open length (key blocks
// use neither); *complete (when given) says whether the whole of data was read.
QList<KeyPacket> ReadPackets(const QByteArray& data, bool* complete = nullptr);

// The fingerprint of a public key or subkey packet's body, upper-case hex without blanks:
// versions 4 and 6, and version 3 (the MD5 of its RSA numbers); empty for other versions.
QString KeyPacketFingerprint(const QByteArray& body);

// The bytes of an armoured block ("-----BEGIN ..." through its end line): armour headers, then
// lines of base64 only (blanks before and after a line are dropped; empty lines are skipped),
// then the checksum line, which must match when present. Any other character or line, a blank
// or CR inside a line included, is a doubt: nullopt.
std::optional<QByteArray> DearmorBlock(QStringView block);

// An armoured public key block of binary packets, with its checksum.
QString ArmoredKeyBlock(const QByteArray& packets);

struct ShownKey
{
    QString fingerprint;            // hex, upper case, no blanks
    QStringList subkeyFingerprints; // the same, of its subkeys
    QStringList userIds;            // as UTF-8 text, not made inert
    qsizetype start = 0, end = 0;   // its packets in the data it was read from
};

enum class KeyDataKind
{
    PublicKeys, // only public keys with their user IDs, subkeys and signatures
    Secret,     // a secret key or subkey packet
    Unreadable, // not read whole, or a packet that is not part of a public key block
};

struct KeyData
{
    KeyDataKind kind = KeyDataKind::Unreadable;
    QList<ShownKey> keys; // set for PublicKeys only, never empty then
};

// The keys of binary packets: every packet read, public keys (6) each followed by their user
// IDs (13), attributes (17), subkeys (14), signatures (2) and trust packets (12), with a
// fingerprint this reader knows for each key, at most 1000 keys. Anything else is Secret (5, 7)
// or Unreadable.
KeyData ReadKeyData(const QByteArray& packets);

// An armoured key block as found in a text.
struct FoundKeyBlock
{
    bool isPublic = false; // "PUBLIC KEY BLOCK"; any other kind may hold a secret key
    QString text;          // its lines, trimmed, LF ends, BEGIN through END
};

// Every "-----BEGIN PGP ... KEY BLOCK-----" through the END line of the same kind. A BEGIN line
// inside a block starts the block anew; a block without its END line is left out. One pass:
// no character is looked at more than a few times (*work, when given, counts them).
QList<FoundKeyBlock> FindKeyBlocks(QStringView text, qsizetype* work = nullptr);

// The public key blocks of a text as the user sees it, read strictly.
struct ShownKeyBlocks
{
    QStringList publicBlocks; // each block's packets armoured anew
    QList<ShownKey> keys;     // the keys they hold, in order
    int secretBlocks = 0;     // blocks left out because they may hold a secret key
    int unreadableBlocks = 0; // blocks left out because they were not read whole, or because
                              // the keys before them and theirs would be more than 1000
};

ShownKeyBlocks FindShownKeyBlocks(QStringView text);

// One line per key: the fingerprint in groups of four, then its user IDs indented, each made
// inert.
QString DescribeShownKeys(const QList<ShownKey>& keys);

// The fingerprints of keys, comma-separated, for PGP's "+onlykeys=".
QString OnlyKeysArgument(const QList<ShownKey>& keys);

// What a keyserver's answer holds, split by the key asked for.
struct RequestedKey
{
    QByteArray packets;      // the asked-for key's packets (binary), empty when it was not there
    QStringList others;      // primary fingerprints of every other key in the answer
    bool secret = false;     // the answer held a secret key: nothing is kept
    bool unreadable = false; // a block of the answer was not read whole: nothing is kept
};

// Keeps from text (armoured public key blocks) only the key named by key: 40 hex digits of its
// primary or one of its subkeys' fingerprint, or 16 hex digits of a long key id.
RequestedKey TakeRequestedKey(const QByteArray& text, const QString& key);

} // namespace tolvane
