#include "StartupFile.h"

#include "Files.h"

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

namespace {

constexpr char kFirstLine[] = "# PGPPATH line added by Tolvane for PGP JumpStart Wizard ";
constexpr char kSecondLine[] = "# Backup of .profile stored as ";
// The second line of an edit that made the file: there is no backup to name.
constexpr char kSecondLineNoBackup[] = "# No backup: there was no .profile before";
constexpr char kThirdLine[] = "export PGPPATH=";

} // namespace

QByteArray RemovePgpPathLines(const QByteArray& content, bool* found)
{
    // Whole lines, so that a file with CR LF line ends is matched as well.
    QList<QByteArray> lines = content.split('\n');
    bool removed = false;
    for (qsizetype i = 0; i + 2 < lines.size();) {
        if (lines[i].startsWith(kFirstLine) &&
            (lines[i + 1].startsWith(kSecondLine) ||
             lines[i + 1].startsWith(kSecondLineNoBackup)) &&
            lines[i + 2].startsWith(kThirdLine)) {
            lines.remove(i, 3);
            removed = true;
        } else {
            ++i;
        }
    }
    if (found)
        *found = removed;
    return removed ? lines.join('\n') : content;
}

QByteArray AddPgpPathLines(const QByteArray& oldContent, const QString& pgpHome, const QDate& date,
                           const QString& backupName)
{
    QByteArray out;
    out += kFirstLine;
    out += date.toString(QStringLiteral("dd/MM/yy")).toUtf8();
    out += "\n";
    if (backupName.isEmpty()) {
        out += kSecondLineNoBackup;
    } else {
        out += kSecondLine;
        out += backupName.toUtf8();
    }
    out += "\n";
    out += kThirdLine;
    out += ShellSingleQuote(pgpHome).toUtf8();
    out += "\n";
    out += oldContent;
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
    }
    // The wizard's own lines of an earlier run are replaced, not added to; the backup stays the
    // user's file as it was before the first run.
    bool edited = false;
    const QByteArray own = RemovePgpPathLines(old, &edited);
    const bool haveOriginal = edited && QFileInfo::exists(backup);
    if (QFileInfo::exists(startupFile) && !haveOriginal &&
        !WriteWhole(backup, edited ? own : old, error))
        return false;
    // Only a backup that is there is named.
    const QString backupName = QFileInfo::exists(backup) ? QFileInfo(backup).fileName() : QString();
    return WriteWhole(startupFile, AddPgpPathLines(own, pgpHome, date, backupName), error);
}

} // namespace tolvane
