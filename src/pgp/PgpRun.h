#pragma once

// Starting PGP, the passphrase, and waiting for the files PGP writes. Every operation of the
// program runs PGP through these calls.
//
// Two kinds of run share one waiting mechanism:
//
// A direct run: build PGP's arguments (file names through QuoteIfSpaced), start PGP with
// LaunchPgp, then wait for the output file with WaitForPgpFile:
//
//     QFile::remove(out);
//     LaunchPgp(ctx, "-ea " + QuoteIfSpaced(in) + " 0x1234ABCD -o " + QuoteIfSpaced(out), true);
//     SetRunTimeout(ctx, 64000);
//     WaitSpec wait;
//     wait.path = out;                      // condition Exists, timer restarted
//     wait.clearsQuit = wait.watchesQuit = true;
//     switch (WaitForPgpFile(ctx, wait)) { ... }
//
// A captured run (PGP's standard output is needed): a CapturedPgpRun writes a one-line shell
// script that runs PGP with its output redirected into a capture file, starts it, and knows
// when PGP has exited. The key listing, for instance:
//
//     CapturedPgpRun run(ctx, ctx.AppDir + "refkey.bat", ctx.WorkFile);
//     QFile::remove(ctx.KeysFile);
//     QFile::remove(ctx.WorkFile);
//     run.start({"-kv"}, QString());        // working directory: the current one
//     WaitSpec first;
//     first.path = ctx.WorkFile;
//     first.condition = FileCondition::NonEmpty;
//     first.quitEndsWait = true;
//     first.eventsPerPass = 3;
//     first.boundByProgress = true;         // ends after one interval without output
//     WaitForPgpFile(ctx, first);
//     QFile::remove(ctx.KeysFile);
//     RestartRunTimer(ctx);
//     if (run.waitForEnd() == WaitEnd::TimeUp) { ...tell the user (language string 61)... }
//     QFile::rename(ctx.WorkFile, ctx.KeysFile);   // only now is the listing complete
//
// A signature check does the same with "tvlsig.bat" and "tvlcap.tmp", the PGPPATH directory as
// working directory, and its two waits (capture exists, then capture non-empty); it should also
// call waitForEnd() before reading, so that it reads PGP's whole output.
//
// Waits never spin: they sleep in a nested event loop woken by a short poll timer and by the run
// timer Timer1, so the window stays usable and other operations can run (and nest) meanwhile.

#include <QString>
#include <QStringList>

#include <functional>

#include <memory>

class QWidget;

namespace tolvane {

class AppContext;
class PgpRunRecord;

// A path with a blank is wrapped in double quotes. A path that holds a double quote (anywhere,
// also at its start) is wrapped as well, with the quote escaped by a backslash, so that
// SplitCommandLine gives the path back as one argument. Any other path is returned unchanged.
QString QuoteIfSpaced(const QString& path);

// Quotes any text as one argument of an argument string (for texts such as a comment that may
// hold blanks or double quotes): "+comment=" + QuoteArgument(text).
QString QuoteArgument(const QString& text);

// Splits an argument string into an argument vector by the Windows command-line rules: blanks
// separate words, double quotes group words and are removed, a backslash before a double quote
// makes it a plain character (2n backslashes before a quote give n; 2n+1 give n and the quote),
// any other backslash is kept. Tabs and line breaks are ordinary characters.
QStringList SplitCommandLine(const QString& args);

// The argument string LaunchPgp completes from the caller's arguments: " " + args, " +for "
// when settings item 14 is on, " -u " + PgpUserId when one is set. The passphrase is never part
// of it: it travels in the started program's PGPPASS variable.
QString BuildLaunchArguments(const AppContext& ctx, const QString& args);

// Starts the PGP program of settings item 1 in a terminal window, working directory PGPPATH
// (the current directory when it is unset), detached, and returns at once. Asks for the
// passphrase first when askPassphrase is set and none is cached (before the arguments are
// completed, so that a user name typed there applies to this run); the passphrase goes to PGP in
// its PGPPASS variable, never on its command line. Only a missing terminal named by
// TOLVANE_TERMINAL is reported here, once. The run's record goes to ctx.lastRun: it tells
// when PGP has ended and why, or that nothing was started (the passphrase window was
// cancelled, the start failed); give it to the wait (WaitSpec::run). Returns the empty string.
QString LaunchPgp(AppContext& ctx, const QString& args, bool askPassphrase);

// The same with an argument vector: every element reaches PGP as exactly one argument, never
// re-split. workingDirectory empty: PGPPATH as above.
QString LaunchPgp(AppContext& ctx, const QStringList& args, bool askPassphrase,
                  const QString& workingDirectory = QString());

// The vector LaunchPgp starts PGP with: args, then "+for" when settings item 14 is on, then
// "-u" and PgpUserId when one is set.
QStringList CompleteLaunchArguments(const AppContext& ctx, const QStringList& args);

// Shows the password window when no passphrase is cached; returns the passphrase to hand to
// PGP (empty when none) and clears the cache unless settings item 9 keeps it. *cancelled is set
// when the user cancelled the window.
QString AddPassphrase(AppContext& ctx, bool* cancelled = nullptr);

// Shows the password window modally, loaded afresh; sets CachedPassphrase and PgpUserId on OK
// and returns true; false when the user cancelled it. With twice, the passphrase must be typed
// in both fields (a new key's).
bool ShowPasswordWindow(AppContext& ctx, QWidget* parent = nullptr, bool twice = false);

// --- waits ---
enum class FileCondition
{
    Exists,   // a file (not a directory) is found at the path
    NonEmpty, // its length is not 0; a missing file counts as length 0
};
enum class TimerStart
{
    Restart, // a full interval of the run timer begins
    Enable,  // started only when not running; a countdown already running continues
    Keep,    // consulted as it stands: neither started nor restarted (a second wait sharing
             // the countdown of the first)
    None,    // the run timer is not used
};

struct WaitSpec
{
    QString path;
    FileCondition condition = FileCondition::Exists;
    TimerStart timer = TimerStart::Restart;
    bool clearsQuit = false;
    bool watchesQuit = false;  // a set quit ends the whole operation silently
    bool quitEndsWait = false; // a set quit ends only this wait (the key listing's first wait)
    // Let pending events run this many times per pass; the wait always sleeps between passes.
    int eventsPerPass = 1;
    // For waits that would otherwise have no limit: the run timer is not consulted; instead the
    // wait ends with TimeUp when progressPath (the waited file when empty) has not changed its
    // size for one run-timer interval. A long run that keeps writing is never cut off.
    bool boundByProgress = false;
    QString progressPath;
    // When set, replaces the file condition (GO waits for output written by this very run).
    std::function<bool()> ready;
    // The PGP run whose output this is: the wait ends with Ended once PGP has ended (or was
    // never started) and the condition still does not hold.
    std::shared_ptr<const PgpRunRecord> run;
};

enum class WaitEnd
{
    Ready,     // the file condition holds
    TimeUp,    // the run timer ran out (or, for bounded waits, no progress for one interval)
    Cancelled, // quit was set (or the program is ending)
    Ended,     // the run ended (or was never started) without the condition holding
};

WaitEnd WaitForPgpFile(AppContext& ctx, const WaitSpec& spec);

// How often a wait looks at its file, in milliseconds.
inline constexpr int kWaitPollMs = 25;

// Restart = disable then enable, so that a full interval begins.
void RestartRunTimer(AppContext& ctx);
// GO and the wizard set the interval to 64 s before their waits. The interval is scaled by the
// context's runTimerScale (tests shrink it).
void SetRunTimeout(AppContext& ctx, int milliseconds);

// --- captured runs ---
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
// status into EndMarkerPath(batchPath). Stale end and pid files are deleted first. False when it
// cannot be written.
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
