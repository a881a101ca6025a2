#pragma once

// What the start of a PGP message says about it before PGP reads it. No widgets here.

#include <QByteArrayView>

namespace tolvane {

// False when the message is only signed (clear-signed text, a signature, a signed message) and
// so can be checked without a passphrase; true when it is encrypted, and when its start cannot
// be read (PGP then asks as it always did).
bool MessageNeedsPassphrase(QByteArrayView head);

// True when head starts an encrypted message, armoured or binary (a session key or encrypted
// data comes first); false for signed-only messages, other armour, and anything unreadable.
bool MessageIsEncrypted(QByteArrayView head);

} // namespace tolvane
