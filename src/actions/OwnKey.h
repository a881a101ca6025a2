#pragma once

// The user's own key, as the public key file of settings item 16 holds it: GO encrypts to it
// too while settings item 34 is on, as PGP 2.6 did with EncryptToSelf.

#include <QString>

namespace tolvane {

class AppContext;

// The fingerprint of the first public key in the file's data (armoured or binary); empty when
// it holds none.
QString FirstKeyFingerprint(const QByteArray& data);

// The recipients with the own key added (" 0x" and its long key id) when item 34 is on (or
// missing, in settings written before it existed) and item 16's file holds a key that is not
// among them already.
QString WithOwnKey(const AppContext& ctx, const QString& recipients);

} // namespace tolvane
