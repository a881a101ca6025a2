#pragma once

// The key blocks of a text as the user sees it (a page's visible text, not its source), and
// what each holds, so that only what is on the screen is offered for import and only after the
// user has seen which keys it is.

#include <QString>
#include <QStringList>

namespace tolvane {

struct ShownKey
{
    QString fingerprint; // hex, in groups of four; empty when the block could not be read
    QStringList userIds;
};

struct ShownKeyBlocks
{
    QStringList publicBlocks; // whole "BEGIN PGP PUBLIC KEY BLOCK" ... "END ..." blocks
    QList<ShownKey> keys;     // the keys they hold, in order
    int secretBlocks = 0;     // blocks left out because they hold a secret key
};

// Every complete public key block of text; blocks labelled private or secret, and public
// blocks whose packets hold a secret key, are counted in secretBlocks and left out.
ShownKeyBlocks FindShownKeyBlocks(const QString& text);

// The keys of binary OpenPGP packets: public keys (tag 6) start a key, user IDs (13) name it; a
// secret key packet (5, 7) sets *secret and ends the reading, as does data that is not a packet.
QList<ShownKey> ReadKeyPackets(const QByteArray& packets, bool* secret);

// One line per key: the fingerprint, then its user IDs indented.
QString DescribeShownKeys(const QList<ShownKey>& keys);

} // namespace tolvane
