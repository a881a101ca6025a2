/*
 * Turns a PGP command into a one-line /bin/sh script whose output is redirected into a capture
 * file. The run is tracked through two files beside the script: the shell's pid and an end marker
 * holding PGP's exit status. start writes the script and launches it. finished and exitStatus read
 * the marker, and waitForEnd waits for it while the capture file keeps growing. stop reads the pid
 * file and terminates the script's children, and OpenFileToString reads such a capture back.
 */
#include "CapturedPgpRun.h"
#include "PgpLaunch.h"

#include "base/AppContext.h"
#include "platform/ProcessTree.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace tolvane {

namespace {

// One word for the POSIX shell: single quotes, and a single quote inside as '\''.
QString ShellWord(const QString& word)
{
    // Example: it's becomes 'it'\''s', which the shell reads back as the single word it's,
    // whatever other characters it holds.
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

QString BatchLine(const QString& pgpProgram, const QStringList& arguments,
                  const QString& capturePath)
{
    QStringList words{ShellWord(pgpProgram)};
    for (const QString& argument : arguments)
        words << ShellWord(argument);
    return words.join(QLatin1Char(' ')) + QStringLiteral(" > ") + ShellWord(capturePath);
}

QString EndMarkerPath(const QString& batchPath)
{
    const QFileInfo info(batchPath);
    // completeBaseName drops only the last suffix, so a script tvlsig.bat gives tvlsig.end in the
    // same directory, and x.y.bat gives x.y.end.
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".end");
}

QString ShellPidPath(const QString& batchPath)
{
    const QFileInfo info(batchPath);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".pid");
}

bool WriteBatchFile(const QString& batchPath, const QString& pgpProgram,
                    const QStringList& arguments, const QString& capturePath)
{
    const QString marker = EndMarkerPath(batchPath);
    const QString pidPath = ShellPidPath(batchPath);
    const QString partial = marker + QStringLiteral(".part");
    QFile::remove(marker);
    QFile::remove(partial);
    QFile::remove(pidPath);
    // The status is written beside the marker and renamed into place: the shell creates a file
    // before it writes to it, and a marker seen empty would read as an unknown status.
    const QByteArray line =
        (QStringLiteral("umask 077; echo \"$$\" > ") + ShellWord(pidPath) + QStringLiteral("; ") +
         BatchLine(pgpProgram, arguments, capturePath) + QStringLiteral("; echo \"$?\" > ") +
         ShellWord(partial) + QStringLiteral("; mv -f -- ") + ShellWord(partial) +
         QLatin1Char(' ') + ShellWord(marker) + QLatin1Char('\n'))
            .toLocal8Bit();
    // Created anew so that it is owner-only whatever the old file was.
    QFile::remove(batchPath);
    QFile file(batchPath);
    // NewOnly makes the open fail when a file still stands at batchPath after the removal, so an
    // old file is never written into with its old permissions.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    // A short write or a failed flush also returns false.
    return file.write(line) == line.size() && file.flush();
}

CapturedPgpRun::CapturedPgpRun(AppContext& ctx, const QString& batchPath,
                               const QString& capturePath)
    : m_ctx(ctx), m_batchPath(batchPath), m_capturePath(capturePath)
{
}

bool CapturedPgpRun::start(const QStringList& arguments, const QString& workingDirectory,
                           const QString& passphrase)
{
    if (!WriteBatchFile(m_batchPath, m_ctx.ConfigItem(Setting::PgpProgram), arguments,
                        m_capturePath))
        return false;
    return StartBatchFile(m_ctx, m_batchPath, workingDirectory, passphrase);
}

bool CapturedPgpRun::finished() const
{
    return QFileInfo::exists(endMarkerPath());
}

int CapturedPgpRun::exitStatus() const
{
    QFile file(endMarkerPath());
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    // The marker is renamed into place only after the status is written, so once it exists it
    // holds the whole number. Content that is not a number still gives -1.
    const int status = file.readAll().trimmed().toInt(&ok);
    return ok ? status : -1;
}

WaitEnd CapturedPgpRun::waitForEnd(TimerStart timer)
{
    return WaitForPgpFile(
        m_ctx, WaitSpec::forFile(endMarkerPath()).boundedBy(m_capturePath).withTimer(timer));
}

QString OpenFileToString(const QString& sFileName)
{
    QFile file(sFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // Any invalid UTF-8 sequence sets hasError, and the whole file is then read as Latin-1, which
    // maps each byte to one character.
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

bool CapturedPgpRun::stop()
{
    if (finished())
        return false;
    QFile file(ShellPidPath(m_batchPath));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const qint64 pid = file.readAll().trimmed().toLongLong(&ok);
    // Also false when the pid file is missing or not a number, or when TerminateScriptChildren
    // reports no process ended.
    return ok && TerminateScriptChildren(pid, m_batchPath) > 0;
}

} // namespace tolvane
