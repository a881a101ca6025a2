#include "MailDelivery.h"
#include "platform/WindowHelpers.h"

#include "MailComposer.h"
#include "mail/MailAccountSend.h"
#include "mail/MailSettings.h"
#include "mail/MailTexts.h"

#include "base/AppContext.h"
#include "base/Files.h"
#include "pgp/PgpWait.h"
#include "platform/MailTransport.h"
#include "platform/Prompts.h"

#include <QFile>
#include <QFileInfo>

namespace tolvane {

namespace {

const QString NewLine = QStringLiteral("\r\n");

// Reads a whole file as it is; on failure returns false with a readable reason.
bool ReadBytes(const QString& path, QByteArray* bytes, QString* why)
{
    return ReadWholeFile(path, bytes, why);
}

} // namespace

void DeliverOutputByEmail(AppContext& ctx, const QString& sAddress, bool bAddTaglineTicked,
                          const MailPlan* plan)
{
    Prompts& prompts = *ctx.prompts;

    // GO's wait ends as soon as the output file exists; PGP may still be writing it. Wait, as
    // the clipboard delivery does, until it holds text (bounded by the run timer).
    WaitForPgpFile(ctx, WaitSpec::forFile(ctx.OutputTempFile, FileCondition::NonEmpty));

    // Kept as bytes: a package's armour may be tens of megabytes, and only an inline body
    // needs it as text.
    QByteArray output;
    QString why;
    if (!ReadBytes(ctx.OutputTempFile, &output, &why)) {
        prompts.message(ctx.LangText(kTextMailFileUnreadable) + NewLine + NewLine +
                        ctx.OutputTempFile + NewLine + why);
        prompts.message(ctx.LangText(63));
        return;
    }

    if ((ctx.IsOn(20) || bAddTaglineTicked) && !(plan && plan->taglineInside)) {
        QByteArray tagline;
        if (!ReadBytes(ctx.ConfigItem(3), &tagline, &why)) {
            prompts.message(ctx.LangText(kTextMailFileUnreadable) + NewLine + NewLine +
                            ctx.ConfigItem(3) + NewLine + why);
            prompts.message(ctx.LangText(63));
            return;
        }
        output += "\r\n" + tagline;
    }

    const QString subject = prompts.input(ctx.LangText(99), ctx.LangText(100), ctx.ConfigItem(22));

    MailMessage message;
    message.sender = ctx.ConfigItem(5);
    message.recipients = sAddress;
    message.subject = subject;
    if (!plan || plan->shape == MailPlan::Shape::Inline)
        message.body = QString::fromUtf8(output);
    if (plan && !FinishMail(*plan, output, ctx.LangText(kTextMailPackageNote), &message, &why)) {
        prompts.message(ctx.LangText(kTextMailSignatureUnreadable) + NewLine + NewLine + why);
        prompts.message(ctx.LangText(63));
        return;
    }
    output.clear(); // it lives on in the message; the send makes one more copy
    SendMailWithAccount(ctx, message);
    prompts.message(ctx.LangText(63));
}

QString EmailDocument(AppContext& ctx, const QString& sText, const QString& sRecipients,
                      const QString& sSubject)
{
    Prompts& prompts = *ctx.prompts;
    SetBusyPointer();

    // A server setting the transport refuses ends the delivery before anything else.
    QString why;
    if (!ParseMailServer(ctx.ConfigItem(4), nullptr, &why)) {
        SetNormalPointer(); // no hourglass over the message box
        prompts.message(why);
        return {};
    }

    MailMessage message;
    message.sender = ctx.ConfigItem(5);
    message.recipients = sRecipients;
    message.subject = sSubject;
    message.body = sText;

    SetNormalPointer();
    SendMailWithAccount(ctx, message);
    return {};
}

} // namespace tolvane
