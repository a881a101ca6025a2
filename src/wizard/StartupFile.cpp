#include "StartupFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tolvane {

namespace {

bool WriteWhole(const QString& path, const QByteArray& content, QString* error)
{
    // Unbuffered, so that a short write (a full disk) shows in write()'s count: a buffered
    // QSaveFile would commit the cut-off file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    qint64 done = 0;
    while (done < content.size()) {
        const qint64 n = file.write(content.constData() + done, content.size() - done);
        if (n <= 0) {
            if (error)
                *error = path + QStringLiteral(": ") + file.errorString();
            file.cancelWriting();
            return false;
        }
        done += n;
    }
    if (!file.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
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
        if (!WriteWhole(backup, old, error))
            return false;
    }
    return WriteWhole(startupFile,
                      AddPgpPathLines(old, pgpHome, date, QFileInfo(backup).fileName()), error);
}

} // namespace tolvane
