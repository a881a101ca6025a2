#pragma once

// The wizard's edit of the user's start-up file (~/.profile): three lines at the top that set
// PGPPATH for the next login, every old line kept as it was.

#include <QByteArray>
#include <QDate>
#include <QString>

namespace tolvane {

// The text quoted for the shell in single quotes: 'it'\''s' for it's.
QString ShellSingleQuote(const QString& text);

// The start-up file's name beside the file and of its backup, and the three added lines.
QString StartupFilePath();                             // ~/.profile
QString StartupBackupPath(const QString& startupFile); // beside it, ".tvg" appended

// The new content: two "#" comment lines (the date as DD/MM/YY and where the backup is, or that
// there is none when backupName is empty) and
// "export PGPPATH='…'", each ended by a line feed, followed by the old content unchanged; a last
// old line without a line break gets one.
QByteArray AddPgpPathLines(const QByteArray& oldContent, const QString& pgpHome, const QDate& date,
                           const QString& backupName);

// The content without the three lines an earlier edit added (wherever they stand); *found tells
// whether there were any.
QByteArray RemovePgpPathLines(const QByteArray& content, bool* found = nullptr);

// Edits the start-up file in place: the lines of an earlier edit are replaced by new ones. A
// backup goes beside it first: the file as it is, or, when it holds an earlier edit, the backup
// of that edit is kept (without one, the file without the earlier lines becomes the backup). The
// new content goes through a temporary file renamed over the old one. A missing file is created.
// On failure returns false with the reason in *error, and the start-up file is as it was.
bool EditStartupFile(const QString& startupFile, const QString& pgpHome, const QDate& date,
                     QString* error);

} // namespace tolvane
