#pragma once

// What a decryption or signature check established, read from the facts file PGP writes with
// "+status=FILE", and the verdict decided from those facts and PGP's exit status alone. No text
// PGP prints for people, and nothing a user ID, file name or message holds, takes part.

#include "PgpArguments.h" // the facts request: StatusFileArgument

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

struct SignatureFacts
{
    QString status;      // good, bad, no-key, expired-key, revoked-key, expired-signature, error
    QString fingerprint; // the signer's primary key; empty when the key is missing
    QString subkey;      // the signing subkey, when it is not the primary key
    QString keyId;       // long id, or for a missing key what the signature names
    QString userId;      // as the key holds it: any text at all
    QDateTime created;   // invalid when PGP could not read it
    QString validity;    // certified, marginal, not-certified; empty for a missing key
    bool legacy = false; // a PGP 2.x signature (MD5): it proves less than today's
};

struct ResultFacts
{
    bool read = false; // a facts file of a known format was there
    QString operation; // decrypt, verify, detached, none
    bool encrypted = false;
    std::optional<bool> integrity; // encrypted messages only
    QString cipher;
    QStringList recipients;
    QString plaintext; // written, shown, none
    QString refused;   // no-integrity when the plaintext was withheld
    QString error;
    QList<SignatureFacts> signatures;
    int exitStatus = -1; // as PGP wrote it
    bool legacy = false; // a PGP 2.x message: no integrity protection by design
};

// Parses the facts; read stays false for anything that is not a complete facts file (no
// "format=1" first, or no "exit=" line last).
ResultFacts ParseResultFacts(const QByteArray& text);
ResultFacts ReadResultFacts(const QString& path);

enum class Verdict
{
    Certified,   // valid signature by a key certified by the user
    Uncertified, // valid signature, key not certified (or only marginally)
    RevokedKey,  // made by a key that has been revoked
    ExpiredKey,  // made by a key that has expired, or the signature itself expired
    Bad,         // does not match: altered or damaged
    UnknownKey,  // the signer's key is not in the keyring
    NoSignature, // nothing signed (a decryption without signature)
    Failed,      // no usable facts, or PGP failed without a signature verdict
};

// The verdict over all signatures (the worst one counts). Valid only with facts that were read,
// PGP's exit status 0 (the one the caller saw, when it saw one; -1 = unknown) and the facts'
// own exit 0.
Verdict DecideVerdict(const ResultFacts& facts, int exitStatus = -1);
// The verdict counts as a good signature (Certified or Uncertified).
bool IsGoodSignature(Verdict v);
// The signature the panel describes: the first that decides the verdict.
std::optional<SignatureFacts> DecidingSignature(const ResultFacts& facts);

// Text from outside made inert for plain display on one line: control characters, the
// bidirectional formatting characters and other invisible format characters shown as \u{XXXX}
// (line breaks and tabs as \n, \r, \t), a backslash doubled so an escape cannot be faked.
QString InertText(const QString& text);

// "2128 FC71 9D7A 31CB 8ED1  EBCB 0F91 262C 72E3 E44F": groups of four, the halves of a
// 40-digit fingerprint set apart by two blanks, as GnuPG shows it; any text is made inert.
QString GroupedFingerprint(const QString& fingerprint);

} // namespace tolvane
