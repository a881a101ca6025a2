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

} // namespace

void RunGo(AppContext& ctx, const GoRequest& request, const GoPage& page)
{
    PgpSession& session = Pgp(ctx);
    // Stop any wait in progress elsewhere: it ends at its next look at the flag. An earlier
    // GO's PGP ends now, so that nothing it writes later can pass for this run's output.
    CancelPgpWaits(ctx);

    GoPlan plan = PlanGo(request);
    if (plan.discardsOldOutput)
        QFile::remove(ctx.OutputTempFile);
    if (plan.refusal) {
        ctx.prompts->message(RefusalText(ctx, plan));
        return;
    }
    QFile::remove(request.factsPath);
    // What is at the output path now is an earlier run's: only a new file is this run's.
    const OutputWatch output(plan.waitPath);
    std::optional<NewFileWatch> namedOutput;
    if (!plan.newFileFolder.isEmpty())
        namedOutput.emplace(plan.newFileFolder);

    session.lastRun.reset();
    const ScratchFilesRemover scratch(ctx);
    // E-mail: PGP works on the mail's MIME entity when the format is PGP/MIME.
    MailPlan mail;
    const auto removeEntity = qScopeGuard([&] { RemoveMailEntity(mail); }); // it holds plaintext
    const auto planMail = [&] {
        CommandLineOptions options = request.options;
        QString why;
        if (!PlanMail(ctx, options, ctx.IsOn(Setting::AlwaysAddTagline) || page.taglineBox, &mail,
                      &why)) {
            ctx.prompts->message(why);
            return false;
        }
        if (mail.rewritesCommandLine() && plan.runsEditedLine) {
            // What a line edited by hand makes is not known: the mail carries PGP's output
            // as its body, as the Inline format does, and the line runs as the box shows it.
            RemoveMailEntity(mail);
            mail.shape = MailPlan::Shape::Inline;
            mail.entity.clear();
            mail.entityPath.clear();
            mail.taglineInside = false;
        }
        if (mail.rewritesCommandLine())
            plan.arguments = GoArgumentsFor(options, request, plan);
        return true;
    };
    const bool mailed = plan.delivery == GoDelivery::Email;
    if (mailed) {
        // Mail that cannot go out is refused before PGP works on anything.
        const QString why = CheckMailSettings(ctx, plan.mailTo);
        if (!why.isEmpty()) {
            ctx.prompts->message(why + NewLine + NewLine + ctx.LangText(Text::MailNotSetUpNoPgp));
            return;
        }
    }
    if (mailed && plan.packageInput && !planMail())
        return;

    if (plan.packageInput) {
        ctx.pages().PackageInput(plan.recipients, plan.waitPath);
    } else {
        if (plan.savesClipboard) {
            SetBusyPointer();
            QString error;
            const bool saved = SaveClipboardToFile(ctx, ctx.WorkFile, &error);
            SetNormalPointer();
            if (!saved) {
                // PGP would otherwise work on an earlier clipboard's text.
                ctx.prompts->message(ctx.LangText(Text::ErrorOccurred) + NewLine + NewLine +
                                     ctx.WorkFile + NewLine + error);
                return;
            }
        }
        if (mailed && !planMail())
            return;
        PgpRunDescription run;
        run.arguments = plan.arguments;
        run.passphrase = plan.passphrase;
        run.workingDirectory = plan.runDirectory;
        LaunchPgp(ctx, run);
    }

    const auto run = session.lastRun;
    if (run && run->cancelled())
        return; // the passphrase window was cancelled: nothing runs
    SetRunTimeout(ctx, 64000);
    RestartRunTimer(ctx);
    session.quit = false;
    QString resultPath = plan.waitPath;
    bool eyesOnly = false;
    bool endedWithoutOutput = false;
    const auto ready = [&] {
        // PGP writes its facts after its output: looked at first, they never pass for an end
        // without output while the output is on its way.
        const bool settled = plan.decrypting && FactsWritten(request.factsPath);
        if (namedOutput) {
            const QString found = namedOutput->found();
            if (!found.isEmpty()) {
                resultPath = found;
                return true;
            }
        }
        if (output.ready())
            return true;
        if (!settled)
            return false;
        // No output: the message was shown for the recipient's eyes only, or PGP refused it
        // (no integrity protection), found a bad signature or failed.
        eyesOnly = ShownForEyesOnly(request.factsPath);
        endedWithoutOutput = !eyesOnly;
        return true;
    };
    // GO started the run timer itself; the wait only looks at it.
    const WaitEnd end =
        WaitForPgpFile(ctx, WaitSpec::until(ready).watchingQuit().forRun(run).endingRunOnCancel());
    if (end == WaitEnd::Cancelled)
        return;
    session.Timer1.stop();
    const QString what = namedOutput ? namedOutput->directory() : plan.waitPath;
    if (end == WaitEnd::Ended) {
        ctx.prompts->message(DescribeFailedRun(ctx, *run, what));
        return;
    }
    if (end != WaitEnd::Ready) {
        ctx.prompts->message(ctx.LangText(Text::NoOutputInTime));
        return;
    }
    if (eyesOnly) {
        QFile::remove(request.factsPath);
        ReportEyesOnly(ctx);
        return;
    }
    if (endedWithoutOutput) {
        const bool refused = ShowDecryptionResult(ctx, false, page.decryptAnyway);
        if (!refused)
            ctx.prompts->message(DescribeEndedWait(ctx, WaitForRunEnd(run), what));
        return;
    }
    switch (plan.delivery) {
    case GoDelivery::File:
        break; // told below, with the verdict's facts
    case GoDelivery::Clipboard:
        if (page.deliverToClipboard)
            page.deliverToClipboard();
        break;
    case GoDelivery::Email:
        DeliverOutputByEmail(ctx, plan.mailTo, page.taglineBox, &mail);
        break;
    }
    ResultFacts facts;
    if (plan.decrypting)
        ShowDecryptionResult(ctx, true, {}, &facts, run);
    if (plan.delivery == GoDelivery::File) {
        // What was written, and where: the status line offers its folder.
        const CommandLineOptions& o = request.options;
        const Text what = !plan.decrypting                 ? (o.encrypt ? Text::EncryptedWritten
                                                              : o.sign  ? Text::SignedWritten
                                                                        : Text::OutputWritten)
                          : facts.read && !facts.encrypted ? Text::CheckedWritten
                                                           : Text::DecryptedWritten;
        ReportOutputWritten(ctx, resultPath, what);
    } else if (plan.delivery == GoDelivery::Clipboard && plan.decrypting &&
               page.offerClipboardViewer) {
        page.offerClipboardViewer(!facts.read || facts.encrypted);
    }

    if (!QFileInfo(resultPath).isFile())
        return;
    if (plan.refreshesBrowser) {
        if (page.refreshBrowser)
            page.refreshBrowser();
        return;
    }
    ctx.pages().PackageCheck(resultPath, facts);
}

} // namespace tolvane
