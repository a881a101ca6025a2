#pragma once

// PGP's vocabulary: the argument list of every operation the program asks PGP for, apart from
// the Actions page's command line (the user's own text). Each function returns the list PGP
// receives, one entry per argument, never a string to be split again. Options every run may get
// (+for, -u) are added when PGP is started (CompleteLaunchArguments).

#include <QString>
#include <QStringList>

namespace tolvane {

// A key named by its key id or fingerprint (hex digits, without "0x").
QString KeyIdArgument(const QString& hexId);

// Adds the keys of file (public keys only).
QStringList AddKeysArguments(const QString& file);
// The same, limited to the keys shown to the user: onlyKeys is the "+onlykeys=" option
// (OnlyKeysArgument, OnlyKeysOption).
QStringList AddShownKeysArguments(const QString& file, const QString& onlyKeys);
// "+onlykeys=" with these fingerprints, comma-separated.
QString OnlyKeysOption(const QStringList& fingerprints);
// Restores a backup: the keys of file with their secret parts.
QStringList RestoreBackupArguments(const QString& file);

// Exports key (KeyIdArgument, or a user id) armoured into file.
QStringList ExportKeyArguments(const QString& key, const QString& file);
// Removes the key with this key id from the public keyring.
QStringList RemoveKeyArguments(const QString& hexId);
// Certifies the key with this key id (PGP asks which own key signs).
QStringList SignKeyArguments(const QString& hexId);
// Extends the key with this fingerprint (and the subkeys that expire with it) by years, from
// today.
QStringList ExtendKeyArguments(const QString& fingerprint, int years = 1);
// Revokes the own key with this fingerprint; the program has asked twice before.
QStringList RevokeKeyArguments(const QString& fingerprint);
// Makes and keeps a revocation certificate for the key with this fingerprint, not revoking it.
QStringList KeepRevocationArguments(const QString& fingerprint);
// Signs the key's user IDs and subkeys anew with SHA-256, expiry unchanged.
QStringList ResignKeyArguments(const QString& fingerprint);
// Adds a subkey for signing (signing) or for encryption to the key.
QStringList AddSubkeyArguments(const QString& fingerprint, bool signing);
// Generates a key pair for "fullName <email>".
QStringList GenerateKeyArguments(const QString& fullName, const QString& email);

// Lists the keyring: mode is "kv" (the listing) or "kc" (the listing with the signatures
// checked).
QStringList ListKeysArguments(const QString& mode);
// Lists the keys' details (fingerprints, dates, own keys) for the details box.
QStringList KeyDetailsArguments();

// The backup's paper form beside the backup file: NAME-paper.txt.
QString PaperFormPath(const QString& backupPath);
// The backup of key (a 0x fingerprint or a user id) into path.
QStringList BackupArguments(const QString& key, const QString& path, bool paper, bool replace);

// Checks a clear-signed inputFile, writing the signed text into workFile.
QStringList ClearsignedCheckArguments(const QString& inputFile, const QString& workFile);
// Checks signatureFile, a detached signature, against inputFile.
QStringList DetachedCheckArguments(const QString& signatureFile, const QString& inputFile);

// Asks PGP for its facts file at path (one argument; in an argument string it goes through
// QuoteArgument).
QString StatusFileArgument(const QString& path);
// Decrypts a message without integrity protection.
QString AllowNoIntegrityArgument();

// Decrypts input into output (no terminal questions: output must not exist yet).
QStringList DecryptArguments(const QString& input, const QString& output);

// Encrypts file for the package to recipients (each one argument), signed when sign is set,
// armoured, into output.
QStringList EncryptPackageArguments(bool sign, const QString& file, const QStringList& recipients,
                                    const QString& output);

} // namespace tolvane
