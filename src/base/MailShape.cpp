/*
 * Turns the mail settings and PGP's output into the parts of an outgoing message. ParseKeyInMail
 * and IsPgpMimeFormat read the settings, ContentEntity builds the entity handed to PGP, and
 * FinishMail builds the message from PGP's output according to the plan's shape. RemoveMailEntity
 * deletes the file named in the plan.
 */
#include "MailShape.h"

#include "MailMime.h"
#include "ProgramTexts.h"

#include <QFile>
#include <QStringDecoder>

namespace tolvane {

KeyInMail ParseKeyInMail(const QString& setting)
{
    // Trimmed and compared without case, so " both " matches; "No", empty or unknown text all give
    // None.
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

bool AsMailText(const QByteArray& bytes, QString* text)
{
    // A NUL byte makes the data an attachment even when it is valid UTF-8.
    if (bytes.contains('\0'))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = utf8.decode(bytes);
    // The text is written even when decoding fails; only the return value says whether it is
    // usable.
    return !utf8.hasError();
}

QByteArray ContentEntity(const QByteArray& bytes, const QString& fileName)
{
    QString text;
    if (AsMailText(bytes, &text))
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
    // Base64 in lines of 76 characters: 100 bytes give 136 characters, as one line of 76 and one
    // of 60.
    for (qsizetype i = 0; i < base64.size(); i += 76)
        out += base64.mid(i, 76) + "\r\n";
    return out;
}

bool FinishMail(const MailPlan& plan, const QByteArray& pgpOutput, const QString& packageNote,
                MailMessage* message, QString* error)
{
    // Cleared first, so an Inline plan without a key leaves both empty.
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
        // An empty result means the signature was unreadable; the Autocrypt header may already be
        // set.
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
        // The body becomes a text entity so the key can join it in multipart/mixed.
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
