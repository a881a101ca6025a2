#pragma once

// Starting PGP, the passphrase, and waiting for the files PGP writes. Every operation of the
// program runs PGP through these calls.

#include <QString>
#include <QStringList>

class QWidget;

namespace tolvane {

class AppContext;

// A path with a blank that does not begin with a double quote is wrapped in double quotes.
QString QuoteIfSpaced(const QString& path);

// Splits an argument string into an argument vector by the Windows command-line rules: blanks
// separate words, double quotes group words and are removed.
QStringList SplitCommandLine(const QString& args);

// The argument string LaunchPgp completes from the caller's arguments: " " + args, " +for "
// when settings item 14 is on, " -u " + PgpUserId when one is set. The passphrase is never part
// of it: it travels in the started program's PGPPASS variable.
QString BuildLaunchArguments(const AppContext& ctx, const QString& args);

// Starts the PGP program of settings item 1 in a terminal window, working directory PGPPATH,
// and returns at once. Asks for the passphrase first when askPassphrase is set and none is
// cached. Returns the empty string.
QString LaunchPgp(AppContext& ctx, const QString& args, bool askPassphrase);

// Shows the password window when no passphrase is cached; returns the passphrase to hand to
// PGP (empty when none) and clears the cache unless settings item 9 keeps it.
QString AddPassphrase(AppContext& ctx);

// Shows the password window modally; sets CachedPassphrase and PgpUserId on OK.
void ShowPasswordWindow(AppContext& ctx, QWidget* parent = nullptr);

// --- waits ---
enum class FileCondition { Exists, NonEmpty };
enum class TimerStart { Restart, Enable, None };

struct WaitSpec
{
    QString path;
    FileCondition condition = FileCondition::Exists;
    TimerStart timer = TimerStart::Restart;
    bool clearsQuit = false;
    bool watchesQuit = false;  // a set quit ends the whole operation silently
    bool quitEndsWait = false; // a set quit ends only this wait (the key listing's first wait)
    int eventsPerPass = 1;
    // Unbounded waits get a bound counted from the last growth of the file instead of the
    // run timer; 0 means the run timer decides (or no limit when the timer is not used).
    bool boundByProgress = false;
};

enum class WaitEnd {
    Ready,     // the file condition holds
    TimeUp,    // the run timer ran out (or, for bounded waits, no progress for one interval)
    Cancelled, // quit was set
};

WaitEnd WaitForPgpFile(AppContext& ctx, const WaitSpec& spec);

// Restart = disable then enable, so that a full interval begins.
void RestartRunTimer(AppContext& ctx);
// GO and the wizard set the interval to 64 s before their waits.
void SetRunTimeout(AppContext& ctx, int milliseconds);

// --- captured runs ---
// The one-line batch script: the PGP program, the arguments, and " > " with the capture file,
// every word quoted for the shell.
QString BatchLine(const QString& pgpProgram, const QStringList& arguments,
                  const QString& capturePath);
// Writes the batch script (owner-only, LF line end). False when it cannot be written.
bool WriteBatchFile(const QString& batchPath, const QString& pgpProgram,
                    const QStringList& arguments, const QString& capturePath);
// Starts a batch script with /bin/sh in a terminal window; workingDirectory empty means the
// program's current directory. The passphrase, when given, travels in PGPPASS.
bool StartBatchFile(AppContext& ctx, const QString& batchPath, const QString& workingDirectory,
                    const QString& passphrase = QString());

// The whole content of a file as one string; empty when it cannot be read.
QString OpenFileToString(const QString& sFileName);

} // namespace tolvane
