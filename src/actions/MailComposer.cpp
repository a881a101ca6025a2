/*
 * Plans GO's mail before PGP runs: PlanMail reads the sender and key settings, picks the shape,
 * and for Encrypted and Signed writes the MIME entity and turns PGP's options onto it. The helpers
 * put the failing path before each file error; PlanMail puts a language text before that.
 */
#include "MailComposer.h"

#include "Go.h"
#include "base/Text.h"

#include "base/AppContext.h"
#include "base/ArgumentString.h"
#include "base/Files.h"
#include "base/MailEntityRun.h"
#include "base/MailMime.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane {

namespace {

const QString NewLine = QStringLiteral("\r\n");

// Strips one pair of enclosing double quotes, so a quoted path with blanks becomes the bare path;
// a lone quote or an unquoted name comes back unchanged.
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

bool WriteOwnerOnly(const QString& path, const QByteArray& bytes, QString* error)
{
    if (WritePrivateFile(path, bytes, error))
        return true;
    *error = path + NewLine + *error;
    return false;
}

} // namespace

// The plan is reset first, and options change only in the last step, so every false return leaves
// them as they were given.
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
    // A package gets only its shape here: no input is read, no entity is written and the options
    // stay untouched.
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
        // The tagline goes inside only when the input reads as mail text; taglineInside then keeps
        // the e-mail delivery from adding it a second time.
        if (AsMailText(input, &text)) {
            if (!ReadTagline(ctx, &tagline, error)) {
                *error = ctx.LangText(Text::TaglineUnreadable) + NewLine + NewLine + *error;
                return false;
            }
            input = AppendTagline(text, QString::fromUtf8(tagline)).toUtf8();
            plan->taglineInside = true;
        }
    }
    plan->entity = ContentEntity(input, inputPath);
    // Attachment and Both wrap the entity together with the key under a fresh boundary; every
    // other mode keeps the plain content entity.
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

} // namespace tolvane
