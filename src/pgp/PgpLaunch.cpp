/*
 * Starts PGP runs and supplies their passphrases, keeping shared state in Pgp(ctx):
 * CachedPassphrase, PgpUserId and lastRun. LaunchPgp and StartPgpRun each create a PgpRunRecord in
 * RunFileDirectory(ctx) and pass it to StartRun. StartRun first calls PassphraseFor, which may
 * show the password window. If that window is cancelled, it marks the record cancelled and starts
 * nothing. Otherwise it completes the arguments, builds a StartRequest carrying PGPPASS, PGPPATH
 * and the record's status and stderr paths, and starts it detached. A failed start is written into
 * the record.
 */
#include "PgpLaunch.h"
#include "PasswordWindow.h"
#include "RunRecord.h"

#include "base/AppContext.h"
#include "base/Files.h"
#include "base/ProgramTexts.h"
#include "platform/ProcessStarter.h"
#include "platform/Prompts.h"
#include "platform/WindowHelpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QWidget>

namespace tolvane {

namespace {

// The terminal named by TOLVANE_TERMINAL is missing: say so once per context; the start goes on
// in the default terminal.
void ReportMissingTerminalOnce(AppContext& ctx)
{
    const QString missing = MissingConfiguredTerminal();
    // The "already reported" flag is a dynamic property on ctx, so each context shows this message
    // at most once, even across many runs.
    if (missing.isEmpty() || ctx.property("tolvaneTerminalReported").toBool())
        return;
    ctx.setProperty("tolvaneTerminalReported", true);
    if (ctx.prompts)
        ctx.prompts->message(ctx.LangText(Text::TerminalMissing) + QStringLiteral("\r\n\r\n") +
                             missing);
}

} // namespace

QString AddPassphrase(AppContext& ctx, bool* cancelled)
{
    if (cancelled)
        *cancelled = false;
    PgpSession& session = Pgp(ctx);
    // The window is shown only when nothing is cached; on OK, ShowPasswordWindow puts the typed
    // passphrase into the cache that is read just below.
    if (session.CachedPassphrase.isEmpty() &&
        !ShowPasswordWindow(ctx, QApplication::activeWindow())) {
        if (cancelled)
            *cancelled = true;
        return QString();
    }
    const QString passphrase = session.CachedPassphrase;
    // The local copy survives the clear. With KeepPassphrase off, this run still receives the
    // passphrase, and the next call asks again.
    if (!ctx.IsOn(Setting::KeepPassphrase))
        session.CachedPassphrase.clear();
    return passphrase;
}

std::optional<PasswordEntry> AskPassword(AppContext& ctx, QWidget* parent, bool twice)
{
    // The window is built afresh on each call and destroyed on return, which is why entry() is
    // copied into the optional before that.
    PasswordWindow window(ctx, parent);
    window.requireTwice(twice);
    window.adjustSize();
    CenterForm(&window);
    if (window.exec() != QDialog::Accepted)
        return std::nullopt;
    return window.entry();
}

bool ShowPasswordWindow(AppContext& ctx, QWidget* parent, bool twice)
{
    const std::optional<PasswordEntry> typed = AskPassword(ctx, parent, twice);
    if (!typed)
        return false;
    Pgp(ctx).CachedPassphrase = typed->passphrase;
    // An empty user name typed here also replaces a previous one; CompleteLaunchArguments then
    // adds no "-u".
    Pgp(ctx).PgpUserId = typed->userId;
    return true;
}

QString PgpHome()
{
    return qEnvironmentVariable("PGPPATH");
}

void SetPgpHome(const QString& home)
{
    // encodeName converts the path to the local 8-bit file name encoding. Only processes started
    // after this call see the new value.
    qputenv("PGPPATH", QFile::encodeName(home));
}

QStringList CompleteLaunchArguments(const AppContext& ctx, const QStringList& args, bool addUserId,
                                    bool addForce)
{
    QStringList argv = args;
    // The order is fixed: "+for" goes before "-u". For example, {"-kv"} with Force on and user
    // "al" becomes {"-kv", "+for", "-u", "al"}.
    if (addForce && ctx.IsOn(Setting::Force))
        argv << QStringLiteral("+for");
    const QString& user = Pgp(ctx).PgpUserId;
    if (addUserId && !user.isEmpty())
        argv << QStringLiteral("-u") << user;
    return argv;
}

QString LaunchPgp(AppContext& ctx, const QStringList& args, bool askPassphrase,
                  const QString& workingDirectory)
{
    PgpRunDescription run;
    run.arguments = args;
    run.passphrase = askPassphrase ? PassphraseUse::Key : PassphraseUse::None;
    run.workingDirectory = workingDirectory;
    LaunchPgp(ctx, run);
    // The run's outcome is found only through Pgp(ctx).lastRun; the returned string is always
    // empty.
    return QString();
}

namespace {

// The passphrase a run hands to PGP (empty when none); nothing when the user cancelled the
// password window.
std::optional<QString> PassphraseFor(AppContext& ctx, PassphraseUse use)
{
    PgpSession& session = Pgp(ctx);
    switch (use) {
    case PassphraseUse::None:
        return QString();
    case PassphraseUse::Key: {
        bool cancelled = false;
        const QString passphrase = AddPassphrase(ctx, &cancelled);
        if (cancelled)
            return std::nullopt;
        return passphrase;
    }
    // This case reads and writes only PgpUserId, never CachedPassphrase.
    case PassphraseUse::Conventional: {
        // A user name typed here is the user's choice for this run and the next ones.
        const std::optional<PasswordEntry> typed = AskPassword(ctx, QApplication::activeWindow());
        if (!typed)
            return std::nullopt;
        session.PgpUserId = typed->userId;
        return typed->passphrase;
    }
    case PassphraseUse::NewKey: {
        const std::optional<PasswordEntry> typed =
            AskPassword(ctx, QApplication::activeWindow(), true);
        if (!typed)
            return std::nullopt;
        // A new key's passphrase replaces any cached one. With KeepPassphrase off, the cache is
        // cleared instead.
        session.CachedPassphrase =
            ctx.IsOn(Setting::KeepPassphrase) ? typed->passphrase : QString();
        return typed->passphrase;
    }
    }
    // Reached only for a value outside the enumerators; it is treated like None.
    return QString();
}

// Starts the run described, its end recorded in run.
void StartRun(AppContext& ctx, const PgpRunDescription& description, PgpRunRecord& run)
{
    const QString program = ctx.ConfigItem(Setting::PgpProgram);
    // The password window comes first so that a user name typed into it applies to this run.
    const std::optional<QString> passphrase = PassphraseFor(ctx, description.passphrase);
    if (!passphrase) {
        run.markCancelled();
        return;
    }

    StartRequest request;
    request.program = program;
    request.arguments = CompleteLaunchArguments(ctx, description.arguments, description.addUserId,
                                                description.addForce);
    // PgpHome() is read at start time, so a SetPgpHome call made just before takes effect for this
    // run.
    request.workingDirectory =
        description.workingDirectory.isEmpty() ? PgpHome() : description.workingDirectory;
    // An empty passphrase, as from None, sets no PGPPASS at all rather than an empty variable.
    if (!passphrase->isEmpty())
        request.environment.insert(QStringLiteral("PGPPASS"), *passphrase);
    if (const QString home = PgpHome(); !home.isEmpty())
        request.environment.insert(QStringLiteral("PGPPATH"), home);
    request.inTerminal = description.inTerminal;
    // The record's own files receive PGP's status and stderr; stdout goes to outputFile, or is not
    // redirected when that is empty.
    request.statusPath = run.statusPath();
    request.stderrPath = run.stderrPath();
    request.stdoutPath = description.outputFile;
    run.setOutputPath(description.outputFile);
    if (description.inTerminal)
        ReportMissingTerminalOnce(ctx);
    QString error;
    // A missing starter also counts as not started; the error text then stays empty.
    if (!ctx.starter || !ctx.starter->startDetached(request, &error))
        run.markNotStarted(error);
}

} // namespace

PgpRunDescription CapturedRun(const QStringList& arguments, const QString& outputFile,
                              const QString& workingDirectory)
{
    PgpRunDescription run;
    run.arguments = arguments;
    // Only the two flags and the paths change; passphrase stays None and inTerminal stays true.
    run.addUserId = false;
    run.addForce = false;
    run.workingDirectory = workingDirectory;
    run.outputFile = outputFile;
    return run;
}

void LaunchPgp(AppContext& ctx, const PgpRunDescription& description)
{
    auto run = std::make_shared<PgpRunRecord>(RunFileDirectory(ctx));
    // lastRun is replaced before StartRun runs, so a cancelled or failed start is also visible
    // there.
    Pgp(ctx).lastRun = run;
    StartRun(ctx, description, *run);
}

std::shared_ptr<PgpRunRecord> StartPgpRun(AppContext& ctx, const PgpRunDescription& description)
{
    // This record is shared only with the caller; lastRun keeps pointing at the previous LaunchPgp
    // run.
    auto run = std::make_shared<PgpRunRecord>(RunFileDirectory(ctx));
    StartRun(ctx, description, *run);
    return run;
}

} // namespace tolvane
