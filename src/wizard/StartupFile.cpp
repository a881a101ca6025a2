/*
 * Adds a PGPPATH export to the top of the user's shell start-up file, keeping a backup first.
 * EditStartupFile reads the existing file, if there is one, and writes its bytes unchanged to the
 * backup path, which is the start-up file's name plus ".tvg". It then rewrites the start-up file
 * as AddPgpPathLines' header lines followed by the old content. Both writes go through
 * SaveFileAtomically, and the first failure stops the edit with that file's path in *error.
 */
#include "StartupFile.h"

#include "platform/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolvane {

namespace {

// The reason names the file: the wizard writes two.
bool WriteWhole(const QString& path, const QByteArray& content, QString* error)
{
    if (SaveFileAtomically(path, content, error))
        return true;
    if (error)
        *error = path + QStringLiteral(": ") + *error;
    return false;
}

} // namespace

QString ShellSingleQuote(const QString& text)
{
    QString quoted = text;
    // Each single quote becomes '\'' (close the quote, add an escaped quote, reopen it), so "it's"
    // yields 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString StartupFilePath()
{
    return QDir::homePath() + QStringLiteral("/.profile");
}

QString StartupBackupPath(const QString& startupFile)
{
    return startupFile + QStringLiteral(".tvg");
}

QByteArray AddPgpPathLines(const QByteArray& oldContent, const QString& pgpHome, const QDate& date,
                           const QString& backupName)
{
    QByteArray out;
    out += "# PGPPATH line added by Tolvane for PGP JumpStart Wizard ";
    out += date.toString(QStringLiteral("dd/MM/yy")).toUtf8();
    out += "\n# Backup of .profile stored as ";
    out += backupName.toUtf8();
    out += "\nexport PGPPATH=";
    out += ShellSingleQuote(pgpHome).toUtf8();
    out += "\n";
    out += oldContent;
    // A last line without a newline gets one, so the file always ends with one; empty old content
    // adds nothing.
    if (!oldContent.isEmpty() && !oldContent.endsWith('\n'))
        out += "\n";
    return out;
}

bool EditStartupFile(const QString& startupFile, const QString& pgpHome, const QDate& date,
                     QString* error)
{
    QByteArray old;
    const QString backup = StartupBackupPath(startupFile);
    if (QFileInfo::exists(startupFile)) {
        QFile in(startupFile);
        if (!in.open(QIODevice::ReadOnly)) {
            if (error)
                *error = startupFile + QStringLiteral(": ") + in.errorString();
            return false;
        }
        old = in.readAll();
        if (in.error() != QFileDevice::NoError) {
            if (error)
                *error = startupFile + QStringLiteral(": ") + in.errorString();
            return false;
        }
        // The backup is written before the start-up file is touched, so a failed backup leaves the
        // start-up file as it was.
        if (!WriteWhole(backup, old, error))
            return false;
    }
    return WriteWhole(startupFile,
                      AddPgpPathLines(old, pgpHome, date, QFileInfo(backup).fileName()), error);
}

} // namespace tolvane
