#include "MailDelivery.h"
#include "platform/WindowHelpers.h"

#include "Go.h"
#include "MailComposer.h"
#include "base/Text.h"
#include "mail/MailAccountSend.h"

#include "base/AppContext.h"
#include "base/Files.h"
#include "base/MailMessage.h"
#include "pgp/PgpWait.h"
#include "platform/Prompts.h"

#include <QFile>
#include <QFileInfo>

namespace tolvane {

namespace {

const QString NewLine = QStringLiteral("\r\n");

} // namespace

void DeliverOutputByEmail(AppContext& ctx, const QString& address, bool addTaglineTicked,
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
    switch (ReadBoundedFile(ctx.OutputTempFile, kMaxOutputReadBytes, &output, &why)) {
    case BoundedRead::Read:
        break;
    case BoundedRead::TooLarge:
        prompts.message(ctx.LangText(Text::OutputTooLarge)
                            .arg(ctx.OutputTempFile, QString::number(kMaxOutputReadBytes >> 20)));
        return;
    case BoundedRead::Failed:
        prompts.message(ctx.LangText(Text::MailFileUnreadable) + NewLine + NewLine +
                        ctx.OutputTempFile + NewLine + why);
        prompts.message(ctx.LangText(Text::MailAttempted));
        return;
    }

    if ((ctx.IsOn(Setting::AlwaysAddTagline) || addTaglineTicked) &&
        !(plan && plan->taglineInside)) {
        QByteArray tagline;
        if (!ReadTagline(ctx, &tagline, &why)) {
            prompts.message(ctx.LangText(Text::MailFileUnreadable) + NewLine + NewLine + why);
            prompts.message(ctx.LangText(Text::MailAttempted));
            return;
        }
        output += "\r\n" + tagline;
    }

    const QString subject =
        prompts.input(ctx.LangText(Text::MailSubjectQuestion), ctx.LangText(Text::MailSubjectTitle),
                      ctx.ConfigItem(Setting::DefaultSubject));

    MailMessage message;
    message.sender = ctx.ConfigItem(Setting::SenderAddress);
    message.recipients = address;
    message.subject = subject;
    if (!plan || plan->shape == MailPlan::Shape::Inline)
        message.body = QString::fromUtf8(output);
    if (plan && !FinishMail(*plan, output, ctx.LangText(Text::MailPackageNote), &message, &why)) {
        prompts.message(ctx.LangText(Text::MailSignatureUnreadable) + NewLine + NewLine + why);
        prompts.message(ctx.LangText(Text::MailAttempted));
        return;
    }
    output.clear(); // it lives on in the message; the send makes one more copy
    SendMailWithAccount(ctx, message);
    prompts.message(ctx.LangText(Text::MailAttempted));
}

} // namespace tolvane
