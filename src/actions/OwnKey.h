#pragma once

// The user's own key, as the PublicKeyFile setting's file holds it: GO encrypts to it too while
// the EncryptToSelf setting is on, as PGP 2.6 did with its option of that name.

#include <QString>

namespace tolvane {

class AppContext;

// The fingerprint of the first public key in the file's data (armoured or binary); empty when
// it holds none.
QString FirstKeyFingerprint(const QByteArray& data);

// The recipients with the own key added (" 0x" and its long key id) when EncryptToSelf is on (also
// in settings written before it existed) and the PublicKeyFile holds a key that is not among them
// already.
QString WithOwnKey(const AppContext& ctx, const QString& recipients);

} // namespace tolvane
