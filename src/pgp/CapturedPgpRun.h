#pragma once

// A PGP run whose standard output is needed: a one-line shell script runs PGP with its output
// redirected into a capture file and records PGP's exit status, so the program knows when PGP
// has ended. The key listing, for instance:
//
//     CapturedPgpRun run(ctx, ctx.AppDir + "refkey.bat", ctx.WorkFile);
//     QFile::remove(ctx.WorkFile);
//     if (run.start({"-kv"}, QString()) && run.waitForEnd() == WaitEnd::Ready)
//         QFile::rename(ctx.WorkFile, ctx.KeysFile);   // only now is the listing complete
//
// A signature check does the same with "tvlsig.bat" and "tvlcap.tmp", PGP's home as working
// directory.

#include "PgpWait.h"

#include <QString>
#include <QStringList>

namespace tolvane {

class AppContext;

// The batch script's command: the PGP program, the arguments, and " > " with the capture file,
// every word quoted for the shell.
QString BatchLine(const QString& pgpProgram, const QStringList& arguments,
                  const QString& capturePath);
// Where a batch script records that PGP has exited: its path with the extension ".end".
QString EndMarkerPath(const QString& batchPath);
// Where a batch script notes its shell's process id: its path with the extension ".pid".
QString ShellPidPath(const QString& batchPath);
// Writes the batch script, owner-only, one line with an LF: files it creates are owner-only
// (umask 077), its shell's pid into ShellPidPath(batchPath), then BatchLine, then PGP's exit
// status into EndMarkerPath(batchPath), which appears only with the status in it. Stale end and
// pid files are deleted first. False when it cannot be written.
bool WriteBatchFile(const QString& batchPath, const QString& pgpProgram,
                    const QStringList& arguments, const QString& capturePath);
// Starts a batch script with /bin/sh in a terminal window, detached; workingDirectory empty
// means the program's current directory. The passphrase, when given, travels in PGPPASS.
bool StartBatchFile(AppContext& ctx, const QString& batchPath, const QString& workingDirectory,
                    const QString& passphrase = QString());

// A PGP run whose standard output is captured into a file (see the example at the top).
class CapturedPgpRun
{
public:
    CapturedPgpRun(AppContext& ctx, const QString& batchPath, const QString& capturePath);

    // Writes the batch script for PGP (settings item 1) with these arguments and starts it.
    // False when the script could not be written or started (callers may ignore it: their
    // waits then run out).
    bool start(const QStringList& arguments, const QString& workingDirectory,
               const QString& passphrase = QString());

    // PGP has exited: the script has written its end marker.
    bool finished() const;
    // PGP's exit status once finished; -1 before.
    int exitStatus() const;
    // Waits until PGP has exited. Not limited by the run timer but bounded by progress: TimeUp
    // when the capture file has not grown for one interval. Does not look at quit.
    WaitEnd waitForEnd(TimerStart timer = TimerStart::None);
    // Ends PGP (SIGTERM to what the script started) when it still runs; the script then writes
    // its end marker. False when there was nothing to stop.
    bool stop();

    const QString& batchPath() const { return m_batchPath; }
    const QString& capturePath() const { return m_capturePath; }
    QString endMarkerPath() const { return EndMarkerPath(m_batchPath); }

private:
    AppContext& m_ctx;
    QString m_batchPath;
    QString m_capturePath;
};

// The whole content of a file as one string (UTF-8, or Latin-1 when it is not valid UTF-8),
// line breaks kept; empty when it cannot be read.
QString OpenFileToString(const QString& sFileName);

} // namespace tolvane
