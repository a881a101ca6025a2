#include "GoRunner.h"

#include "Go.h"
#include "GoResult.h"
#include "MailComposer.h"
#include "MailDelivery.h"
#include "RunOutcome.h"
#include "base/AppContext.h"
#include "base/ResultFacts.h"
#include "mail/MailAccountSend.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpWait.h"
#include "pgp/RunRecord.h"
#include "platform/Prompts.h"
#include "platform/WindowHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <optional>

namespace tolvane {

namespace {

const QString NewLine = QStringLiteral("\r\n");

// The language string, with the detail line below it when there is one.
QString RefusalText(const AppContext& ctx, const GoPlan& plan)
{
    const QString text = ctx.LangText(*plan.refusal);
    return plan.refusalDetail.isEmpty() ? text : text + NewLine + NewLine + plan.refusalDetail;
}

// One GO under way: its plan, its mail, what it waits for and what the wait found.
struct GoRun
{
    GoRun(const GoRequest& request, const GoPlan& plan)
        : request(request), plan(plan), output(plan.waitPath)
    {
        if (!plan.newFileFolder.isEmpty())
            namedOutput.emplace(plan.newFileFolder);
    }
    // What PGP was to write, for the messages about a run without it.
    QString awaited() const { return namedOutput ? namedOutput->directory() : plan.waitPath; }

    const GoRequest& request;
    const GoPlan& plan;
    MailPlan mail;
    // What is at the output path now is an earlier run's: only a new file is this run's.
    const OutputWatch output;
    std::optional<NewFileWatch> namedOutput;
    std::shared_ptr<PgpRunRecord> record;
    QString resultPath; // the output file, once the wait found it
};

// The mail's shape, and with PGP/MIME its entity, written now for PGP to work on.
bool PrepareMail(AppContext& ctx, GoRun& go, const GoPage& page)
{
    // The plan holds PGP's arguments already: the options PlanMail turns into the run on the
    // entity are the same that the plan's were made from.
    CommandLineOptions options = go.request.options;
    QString why;
    if (!PlanMail(ctx, options, ctx.IsOn(Setting::AlwaysAddTagline) || page.taglineBox, &go.mail,
                  &why)) {
        ctx.prompts->message(why);
        return false;
    }
    if (go.mail.rewritesCommandLine() && !go.plan.mailEntity) {
        // What a line edited by hand makes is not known: the mail carries PGP's output
        // as its body, as the Inline format does, and the line runs as the box shows it.
        RemoveMailEntity(go.mail);
        go.mail.shape = MailPlan::Shape::Inline;
        go.mail.entity.clear();
        go.mail.entityPath.clear();
        go.mail.taglineInside = false;
    }
    return true;
}

// The clipboard's text as PGP's input. False (told) when it cannot be saved: PGP would
// otherwise work on an earlier clipboard's text.
bool SaveClipboardForPgp(AppContext& ctx)
{
    SetBusyPointer();
    QString error;
    const bool saved = SaveClipboardToFile(ctx, ctx.WorkFile, &error);
    SetNormalPointer();
    if (!saved)
        ctx.prompts->message(ctx.LangText(Text::ErrorOccurred) + NewLine + NewLine + ctx.WorkFile +
                             NewLine + error);
    return saved;
}

// Starts PGP as planned (the package page starts it for a package), after what can still
// refuse the run: the mail settings, the mail's entity, saving the clipboard. False when GO
// ends here: refused (and told), or the passphrase window was cancelled.
bool StartGo(AppContext& ctx, GoRun& go, const GoPage& page)
{
    const GoPlan& plan = go.plan;
    const bool mailed = plan.delivery == GoDelivery::Email;
    if (mailed) {
        // Mail that cannot go out is refused before PGP works on anything.
        const QString why = CheckMailSettings(ctx, plan.mailTo);
        if (!why.isEmpty()) {
            ctx.prompts->message(why + NewLine + NewLine + ctx.LangText(Text::MailNotSetUpNoPgp));
            return false;
        }
    }
    if (mailed && plan.packageInput && !PrepareMail(ctx, go, page))
        return false;

    if (plan.packageInput) {
        ctx.pages().PackageInput(plan.recipients, plan.waitPath);
    } else {
        if (plan.savesClipboard && !SaveClipboardForPgp(ctx))
            return false;
        if (mailed && !PrepareMail(ctx, go, page))
            return false;
        PgpRunDescription run;
        run.arguments = plan.arguments;
        run.passphrase = plan.passphrase;
        run.workingDirectory = plan.runDirectory;
        LaunchPgp(ctx, run);
    }

    go.record = Pgp(ctx).lastRun;
    // The passphrase window was cancelled: nothing runs.
    return !(go.record && go.record->cancelled());
}

// How GO's wait ended.
enum class GoWaitEnd
{
    Cancelled, // by the user or another GO: nothing more to tell
    Failed,    // PGP ended without its output
    TimedOut,
    Output,   // the output is there (go.resultPath)
    EyesOnly, // PGP showed the message for the recipient's eyes only and saved nothing
    NoOutput, // a decryption's facts came without output: the verdict says why
};

GoWaitEnd WaitForGo(AppContext& ctx, GoRun& go)
{
    PgpSession& session = Pgp(ctx);
    SetRunTimeout(ctx, 64000);
    RestartRunTimer(ctx);
    session.quit = false;
    go.resultPath = go.plan.waitPath;
    std::optional<GoWaitEnd> withoutOutput;
    const auto ready = [&] {
        // PGP writes its facts after its output: looked at first, they never pass for an end
        // without output while the output is on its way.
        const bool settled = go.plan.decrypting && FactsWritten(go.request.factsPath);
        if (go.namedOutput) {
            const QString found = go.namedOutput->found();
            if (!found.isEmpty()) {
                go.resultPath = found;
                return true;
            }
        }
        if (go.output.ready())
            return true;
        if (!settled)
            return false;
        // No output: the message was shown for the recipient's eyes only, or PGP refused it
        // (no integrity protection), found a bad signature or failed.
        withoutOutput =
            ShownForEyesOnly(go.request.factsPath) ? GoWaitEnd::EyesOnly : GoWaitEnd::NoOutput;
        return true;
    };
    // GO started the run timer itself; the wait only looks at it.
    const WaitEnd end = WaitForPgpFile(
        ctx, WaitSpec::until(ready).watchingQuit().forRun(go.record).endingRunOnCancel());
    if (end == WaitEnd::Cancelled)
        return GoWaitEnd::Cancelled;
    session.Timer1.stop();
    if (end == WaitEnd::Ended)
        return GoWaitEnd::Failed;
    if (end != WaitEnd::Ready)
        return GoWaitEnd::TimedOut;
    return withoutOutput.value_or(GoWaitEnd::Output);
}

// PGP's output is there: to the clipboard or by mail, the decryption's verdict, what was
// written where, and the file to the browser or the package viewer.
void DeliverGo(AppContext& ctx, const GoRun& go, const GoPage& page)
{
    const GoPlan& plan = go.plan;
    switch (plan.delivery) {
    case GoDelivery::File:
        break; // told below, with the verdict's facts
    case GoDelivery::Clipboard:
        if (page.deliverToClipboard)
            page.deliverToClipboard();
        break;
    case GoDelivery::Email:
        DeliverOutputByEmail(ctx, plan.mailTo, page.taglineBox, &go.mail);
        break;
    }
    ResultFacts facts;
    if (plan.decrypting)
        ShowDecryptionResult(ctx, true, &facts, go.record);
    if (plan.delivery == GoDelivery::File) {
        // What was written, and where: the status line offers its folder.
        const CommandLineOptions& o = go.request.options;
        const Text what = !plan.decrypting                 ? (o.encrypt ? Text::EncryptedWritten
                                                              : o.sign  ? Text::SignedWritten
                                                                        : Text::OutputWritten)
                          : facts.read && !facts.encrypted ? Text::CheckedWritten
                                                           : Text::DecryptedWritten;
        ReportOutputWritten(ctx, go.resultPath, what);
    } else if (plan.delivery == GoDelivery::Clipboard && plan.decrypting &&
               page.offerClipboardViewer) {
        page.offerClipboardViewer(!facts.read || facts.encrypted);
    }

    if (!QFileInfo(go.resultPath).isFile())
        return;
    if (plan.refreshesBrowser) {
        if (page.refreshBrowser)
            page.refreshBrowser();
        return;
    }
    ctx.pages().PackageCheck(go.resultPath, facts);
}

} // namespace

GoOutcome RunGo(AppContext& ctx, GoRequest request, const GoPage& page)
{
    // Stop any wait in progress elsewhere: it ends at its next look at the flag. An earlier
    // GO's PGP ends now, so that nothing it writes later can pass for this run's output.
    CancelPgpWaits(ctx);

    request.pgpMimeMail = IsPgpMimeFormat(ctx.ConfigItem(Setting::MailFormat));
    const GoPlan plan = PlanGo(request);
    if (plan.discardsOldOutput)
        QFile::remove(ctx.OutputTempFile);
    if (plan.refusal) {
        ctx.prompts->message(RefusalText(ctx, plan));
        return GoOutcome::Done;
    }
    QFile::remove(request.factsPath);
    GoRun go(request, plan);

    Pgp(ctx).lastRun.reset();
    const ScratchFilesRemover scratch(ctx);
    const auto removeEntity = qScopeGuard([&] { RemoveMailEntity(go.mail); }); // plaintext
    if (!StartGo(ctx, go, page))
        return GoOutcome::Done;
    switch (WaitForGo(ctx, go)) {
    case GoWaitEnd::Cancelled:
        break;
    case GoWaitEnd::Failed:
        ctx.prompts->message(DescribeFailedRun(ctx, *go.record, go.awaited()));
        break;
    case GoWaitEnd::TimedOut:
        ctx.prompts->message(ctx.LangText(Text::NoOutputInTime));
        break;
    case GoWaitEnd::EyesOnly:
        QFile::remove(request.factsPath);
        ReportEyesOnly(ctx);
        break;
    case GoWaitEnd::NoOutput:
        // Refused for want of integrity protection: the page asks, once this GO has ended.
        if (ShowDecryptionResult(ctx, false))
            return GoOutcome::RefusedNoIntegrity;
        ctx.prompts->message(DescribeEndedWait(ctx, WaitForRunEnd(go.record), go.awaited()));
        break;
    case GoWaitEnd::Output:
        DeliverGo(ctx, go, page);
        break;
    }
    return GoOutcome::Done;
}

} // namespace tolvane
