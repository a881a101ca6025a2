#include "MailComposer.h"

#include "Go.h"
#include "base/Text.h"

#include "base/AppContext.h"
#include "base/Files.h"
#include "base/MailEntityRun.h"
#include "base/MailMime.h"
#include "pgp/PgpLaunch.h"
#include "platform/ProgramTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace tolvane {

namespace {

const QString NewLine = QStringLiteral("\r\n");

QString Unquoted(const QString& name)
{
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        return name.mid(1, name.size() - 2);
    return name;
}

bool ReadBytes(const QString& path, QByteArray* bytes, QString* error)
{
    if (ReadWholeFile(path, bytes, error))
        return true;
    *error = path + NewLine + *error;
    return false;
}

// Plain text: no NUL byte and valid UTF-8.
bool AsText(const QByteArray& bytes, QString* text)
{
    if (bytes.contains('\0'))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = utf8.decode(bytes);
    return !utf8.hasError();
}

bool WriteOwnerOnly(const QString& path, const QByteArray& bytes, QString* error)
{
    if (WritePrivateFile(path, bytes, error))
        return true;
    *error = path + NewLine + *error;
    return false;
}

} // namespace

KeyInMail ParseKeyInMail(const QString& setting)
{
    const QString s = setting.trimmed();
    if (s.compare(QLatin1String("Autocrypt"), Qt::CaseInsensitive) == 0)
        return KeyInMail::Autocrypt;
    if (s.compare(QLatin1String("Attachment"), Qt::CaseInsensitive) == 0)
        return KeyInMail::Attachment;
    if (s.compare(QLatin1String("Both"), Qt::CaseInsensitive) == 0)
        return KeyInMail::Both;
    return KeyInMail::None;
}

bool IsPgpMimeFormat(const QString& setting)
{
    return setting.trimmed().compare(QLatin1String("Inline"), Qt::CaseInsensitive) != 0;
}

QByteArray ContentEntity(const QByteArray& bytes, const QString& fileName)
{
    QString text;
    if (AsText(bytes, &text))
        return MailTextEntity(text);
    const QByteArray name = MimeFileName(fileName);
    QByteArray out = "Content-Type: application/octet-stream; name=\"" + name +
                     "\"\r\n"
                     "Content-Disposition: attachment; filename=\"" +
                     name +
                     "\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n"
                     "\r\n";
    const QByteArray base64 = bytes.toBase64();
    for (qsizetype i = 0; i < base64.size(); i += 76)
        out += base64.mid(i, 76) + "\r\n";
    return out;
}

bool PlanMail(AppContext& ctx, CommandLineOptions& options, bool addTagline, MailPlan* plan,
              QString* error)
{
    *plan = MailPlan();
    plan->sender = ctx.ConfigItem(Setting::SenderAddress).trimmed();
    plan->key = ParseKeyInMail(ctx.ConfigItem(Setting::MailAddKey));
    if (plan->key != KeyInMail::None &&
        !ReadBytes(ctx.ConfigItem(Setting::PublicKeyFile), &plan->publicKey, error)) {
        *error = ctx.LangText(Text::MailKeyUnreadable) + NewLine + NewLine + *error;
        return false;
    }

    const bool pgpMime = IsPgpMimeFormat(ctx.ConfigItem(Setting::MailFormat));
    if (options.from == InputSource::Package) {
        plan->shape = pgpMime ? MailPlan::Shape::Package : MailPlan::Shape::Inline;
        return true;
    }
    if (!RunsOnMailEntity(options, pgpMime))
        return true;

    QByteArray input;
    const QString inputPath =
        options.from == InputSource::Clipboard ? ctx.WorkFile : Unquoted(options.input);
    if (!ReadBytes(inputPath, &input, error)) {
        *error = ctx.LangText(Text::MailEntityFailed) + NewLine + NewLine + *error;
        return false;
    }
    if (addTagline) {
        QString text;
        QByteArray tagline;
        if (AsText(input, &text)) {
            if (!ReadTagline(ctx, &tagline, error)) {
                *error = ctx.LangText(Text::TaglineUnreadable) + NewLine + NewLine + *error;
                return false;
            }
            input = AppendTagline(text, QString::fromUtf8(tagline)).toUtf8();
            plan->taglineInside = true;
        }
    }
    plan->entity = ContentEntity(input, inputPath);
    if (plan->key == KeyInMail::Attachment || plan->key == KeyInMail::Both)
        plan->entity = WithKeyAttached(plan->entity, plan->publicKey, NewMimeBoundary());
    plan->entityPath = MailEntityPath(ctx.OutputTempFile);
    if (!WriteOwnerOnly(plan->entityPath, plan->entity, error)) {
        *error = ctx.LangText(Text::MailEntityFailed) + NewLine + NewLine + *error;
        RemoveMailEntity(*plan);
        return false;
    }

    plan->shape = options.encrypt ? MailPlan::Shape::Encrypted : MailPlan::Shape::Signed;
    options = MailEntityOptions(options, plan->entityPath);
    return true;
}

bool FinishMail(const MailPlan& plan, const QByteArray& pgpOutput, const QString& packageNote,
                MailMessage* message, QString* error)
{
    message->extraHeaders.clear();
    message->entity.clear();
    if (plan.key == KeyInMail::Autocrypt || plan.key == KeyInMail::Both)
        message->extraHeaders = AutocryptHeader(plan.sender, plan.publicKey);
    const bool attachKey = plan.key == KeyInMail::Attachment || plan.key == KeyInMail::Both;

    switch (plan.shape) {
    case MailPlan::Shape::Encrypted:
        message->entity = EncryptedEntity(pgpOutput, NewMimeBoundary());
        break;
    case MailPlan::Shape::Signed:
        message->entity = SignedEntity(plan.entity, pgpOutput, NewMimeBoundary());
        if (message->entity.isEmpty()) {
            *error = ProgramText(Text::SignatureUnreadable,
                                 QStringLiteral("The detached signature is not readable."));
            return false;
        }
        break;
    case MailPlan::Shape::Package:
        message->entity = EncryptedAttachmentEntity(packageNote, pgpOutput,
                                                    QStringLiteral("package"), NewMimeBoundary());
        if (attachKey)
            message->entity = WithKeyAttached(message->entity, plan.publicKey, NewMimeBoundary());
        break;
    case MailPlan::Shape::Inline:
        if (attachKey)
            message->entity =
                WithKeyAttached(MailTextEntity(message->body), plan.publicKey, NewMimeBoundary());
        break;
    }
    return true;
}

void RemoveMailEntity(const MailPlan& plan)
{
    if (!plan.entityPath.isEmpty())
        QFile::remove(plan.entityPath);
}

} // namespace tolvane
