#pragma once

// Starting PGP: its arguments (PgpArguments.h, each one argument), the passphrase it needs, and
// PGP's home. Every operation of the program starts PGP through LaunchPgp or StartPgpRun, then
// waits for the files PGP writes (PgpWait.h) or for the run's end (RunRecord.h), and reads its
// captured output when the run captured it.

#include "PgpSession.h"
#include "base/ArgumentString.h"
#include "base/PgpArguments.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace tolvane {

class AppContext;
class PgpRunRecord;

// How a run gets its passphrase. It reaches PGP in PGPPASS, never on its command line.
enum class PassphraseUse
{
    None,         // the run needs none
    Key,          // the user's key passphrase: the kept one, else asked for in the password window
    Conventional, // a fresh one for conventional encryption, always asked for: the one the
                  // recipient will be told; a kept key passphrase is neither used nor changed
    NewKey, // a new key's, typed twice; kept as the key passphrase while Setting::KeepPassphrase
            // keeps it
};

// One start of PGP.
struct PgpRunDescription
{
    QStringList arguments; // each reaches PGP as exactly one argument, never re-split
    PassphraseUse passphrase = PassphraseUse::None;
    // "-u" with the PGP user name typed into the password window, when one was typed. Off for
    // runs that name their key themselves (key generation, a key's export) and for runs whose
    // output is read (listings, signature checks, keys added from a keyserver).
    bool addUserId = true;
    // "+for" when Setting::Force is on. Off for runs whose output is read.
    bool addForce = true;
    QString workingDirectory; // empty: PGP's home (PgpHome, else the current directory)
    // When set, PGP's standard output is captured into this file (owner-only, complete once
    // the run's record says it has ended) instead of being shown in the terminal.
    QString outputFile;
    // False: no terminal window; what PGP says on standard error goes only to the record.
    bool inTerminal = true;
};

// The description of a run whose output is read: captured into outputFile, no "+for", no "-u",
// in workingDirectory (empty: PGP's home).
PgpRunDescription CapturedRun(const QStringList& arguments, const QString& outputFile,
                              const QString& workingDirectory = QString());

// Starts the PGP program of Setting::PgpProgram in a terminal window, detached, and returns at
// once. The password window comes first when the run needs it (before the arguments are
// completed, so that a user name typed there applies to this run). Only a missing terminal
// named by TOLVANE_TERMINAL is reported here, once. The run's record goes to Pgp(ctx).lastRun:
// it tells when PGP has ended and why, or that nothing was started (the password window was
// cancelled, the start failed); give it to the wait (WaitSpec::forRun).
void LaunchPgp(AppContext& ctx, const PgpRunDescription& run);

// Starts a run as LaunchPgp does and returns its record, which is not made lastRun: for runs
// the program waits for itself (listings, key details, signature checks, keyserver keys).
std::shared_ptr<PgpRunRecord> StartPgpRun(AppContext& ctx, const PgpRunDescription& run);

// The same for the common cases: the arguments (PgpArguments.h), the key passphrase when
// askPassphrase is set, the user name added. Returns the empty string.
QString LaunchPgp(AppContext& ctx, const QStringList& args, bool askPassphrase,
                  const QString& workingDirectory = QString());

// The vector LaunchPgp starts PGP with: args, then "+for" when Setting::Force is on and it is
// wanted, then "-u" and the PGP user name when one is set and wanted.
QStringList CompleteLaunchArguments(const AppContext& ctx, const QStringList& args,
                                    bool addUserId = true, bool addForce = true);

// The key passphrase for a run: the kept one, else the password window is shown (what is typed
// there is kept). Returns the passphrase to hand to PGP (empty when none) and forgets it unless
// Setting::KeepPassphrase keeps it. *cancelled is set when the user cancelled the window.
QString AddPassphrase(AppContext& ctx, bool* cancelled = nullptr);

// What was typed into the password window.
struct PasswordEntry
{
    QString passphrase;
    QString userId;
};

// Shows the password window modally, loaded afresh, and returns what was typed; nothing when
// the user cancelled it. With twice, the passphrase must be typed in both fields (a new key's).
std::optional<PasswordEntry> AskPassword(AppContext& ctx, QWidget* parent = nullptr,
                                         bool twice = false);

// Shows the password window and keeps what was typed as the key passphrase and the PGP user
// name; false when the user cancelled it.
bool ShowPasswordWindow(AppContext& ctx, QWidget* parent = nullptr, bool twice = false);

// PGP's home as PGP finds it: the PGPPATH variable as it is now; empty when unset. Start-up
// sets it (SetPgpHome) to the home it chose, and every PGP start carries it.
QString PgpHome();
// Makes home PGP's home for every PGP run from now on: PGPPATH in this program's environment,
// which every program it starts inherits.
void SetPgpHome(const QString& home);

} // namespace tolvane
