#pragma once

// The MIME shapes of an OpenPGP e-mail (RFC 3156 and Autocrypt), built from PGP's armoured
// output. No widgets and no network: every function turns bytes into bytes.
//
// An encrypted mail: PGP encrypts MailTextEntity(text), then
//   message.entity = EncryptedEntity(armouredOutput, boundary)
// A signed-only mail: PGP makes a detached armoured signature over the bytes of
// MailTextEntity(text) exactly as they are, then
//   message.entity = SignedEntity(entity, signature, boundary)
// Every line ends in CR LF.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace tolvane {

// A text/plain; charset=UTF-8 entity, quoted-printable, with CR LF line ends: 7-bit clean, no
// trailing blanks and no line beginning with "From ", so that no mail server on the way
// can change a byte the signature covers.
QByteArray MailTextEntity(const QString& text);

// Quoted-printable (RFC 2045) of UTF-8 text whose lines end in CR LF, LF or CR.
QByteArray QuotedPrintable(const QByteArray& utf8);

// The last part of a path as a header parameter's file name: quotes, backslashes, semicolons,
// control characters and non-ASCII become '_', so that it cannot end the parameter or the line.
QByteArray MimeFileName(const QString& path);

// A fresh MIME boundary, unlikely in any armour.
QByteArray NewMimeBoundary();

// multipart/encrypted with the application/pgp-encrypted version part and the encrypted data as
// application/octet-stream.
QByteArray EncryptedEntity(const QByteArray& armoured, const QByteArray& boundary);

// The same encrypted data as an attachment named fileName + ".asc" under a short text part
// (packages: the recipient saves the file and opens it with the program).
QByteArray EncryptedAttachmentEntity(const QString& note, const QByteArray& armoured,
                                     const QString& fileName, const QByteArray& boundary);

// multipart/signed over `entity` (left byte for byte as it is) with the detached signature;
// micalg from the signature's hash. Empty when the signature cannot be read.
QByteArray SignedEntity(const QByteArray& entity, const QByteArray& armouredSignature,
                        const QByteArray& boundary);

// The packets inside ASCII armour; empty when it is not armour or its Base64 is damaged.
QByteArray Dearmour(const QByteArray& armoured);

// "pgp-sha256" and so on for the hash of the first signature packet of an armoured signature
// (version 3 or 4); empty when unknown.
QByteArray MicalgOfSignature(const QByteArray& armouredSignature);

// The smallest usable form of a binary OpenPGP key (the first key of the data): the primary key
// with its direct self-signatures, the user ID naming `address` (else the first one) with its
// newest self-certification, and the newest encryption subkey that is neither revoked nor
// expired at `now` with its newest binding signature. Certifications by others, other user IDs,
// photos and other subkeys are left out. Data that cannot be read, or an older key version, is
// returned as it is.
QByteArray MinimalKey(const QByteArray& key, const QString& address, const QDateTime& now);

// An "Autocrypt: addr=...; prefer-encrypt=nopreference; keydata=..." header line, folded, with
// CR LF, carrying MinimalKey() of the key; empty when the key is not readable armour or the
// address is not plain.
QByteArray AutocryptHeader(const QString& address, const QByteArray& armouredKey);

// Adds an application/pgp-keys part with the armoured key to an entity: the result is
// multipart/mixed of the entity and the key.
QByteArray WithKeyAttached(const QByteArray& entity, const QByteArray& armouredKey,
                           const QByteArray& boundary);

} // namespace tolvane
