#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and writes. Each reports a failure with the system's reason in *error
// (when error is given) and never leaves a cut-off write looking like success.

namespace tolvane {

bool ReadWholeFile(const QString& path, QByteArray* bytes, QString* error = nullptr);

// The most of PGP's output the program takes into memory (clipboard, mail, the look for a
// package after GO). A message of a few kilobytes can expand to gigabytes; no clipboard text or
// mail is that large (mail servers take some tens of MB).
inline constexpr qint64 kMaxOutputReadBytes = qint64(64) << 20;

enum class BoundedRead
{
    Read,     // all of the file is in *bytes
    TooLarge, // it holds more than the limit; *bytes has its first `limit` bytes
    Failed,   // *error says why
};
// Reads a file in pieces, never more than limit + 1 bytes of it, and only a regular file (a pipe
// or a device could block or never end).
BoundedRead ReadBoundedFile(const QString& path, qint64 limit, QByteArray* bytes,
                            QString* error = nullptr);

// Text as PGP and the user's editors write it: UTF-8, else Latin-1.
QString DecodeText(const QByteArray& bytes);
bool ReadWholeText(const QString& path, QString* text, QString* error = nullptr);

// Writes a file that only its owner may read and write (0600), also when it existed before:
// scratch files that hand keys, plaintext or pages to PGP.
bool WritePrivateFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Writes a whole file through a temporary file renamed over the old one, so that a failure
// leaves the old file whole. ownerOnly: mode 0600 (the program's own files: the settings hold
// the mail login and addresses); otherwise a new file gets 0666 less the umask and an existing
// one keeps its mode.
bool SaveFileAtomically(const QString& path, const QByteArray& content, QString* error,
                        bool ownerOnly = false);

// Makes a folder of the program (and the folders above it that are missing) readable by its
// owner only (0700), also when it existed before. False with the reason in *error.
bool MakePrivateFolder(const QString& path, QString* error = nullptr);

// Whether folder is one PGP or GnuPG keeps its own files in: PGP's home ($PGPPATH, else ~/.pgp),
// GnuPG's ($GNUPGHOME, ~/.gnupg), the same folder reached through links or "..", or any folder
// holding a keyring, a trust database or a GnuPG configuration file (gpg.conf and the versioned
// gpg.conf-2.2 that GnuPG reads first), or one of GnuPG's own subfolders (private-keys-v1.d,
// whose key files the agent reads, and the like). A folder whose entries cannot be read counts as
// one; a folder that does not exist does not.
bool IsPgpOrGnupgFolder(const QString& folder);

// Whether a file can be made in directory: empty when it can, else the system's reason (a
// read-only file system, a full disk, no such folder, no access). Tried, not guessed from
// permission bits, which do not hold for root or read-only mounts.
QString DirectoryWriteProblem(const QString& directory);

} // namespace tolvane
