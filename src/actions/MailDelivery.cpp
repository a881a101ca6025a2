#include "MailDelivery.h"
#include "platform/WindowHelpers.h"

#include "MailComposer.h"
#include "MailSettings.h"

#include "base/AppContext.h"
#include "pgp/PgpRun.h"
#include "platform/MailTransport.h"
#include "platform/NetModule.h"
#include "platform/Prompts.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProgressDialog>

namespace tolvane {

namespace {

const QString NewLine = QStringLiteral("\r\n");

// Reads a whole text file; on failure returns false with a readable reason.
bool ReadText(const QString& path, QString* text, QString* why)
{
    if (path.isEmpty()) {
        *why = QStringLiteral("No file is named.");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    *text = QString::fromUtf8(file.readAll());
    return true;
}

// The mail passwords typed during this run, by server and login; never written anywhere.
QHash<QString, QString>& MemoryPasswords()
{
    static QHash<QString, QString> passwords;
    return passwords;
}

QString PasswordKey(const QString& server, const QString& login)
{
    return server.trimmed() + QLatin1Char('\n') + login;
}

// The secret store, through the network module; null when it cannot be loaded or the setting
// keeps the password out of it.
NetModule* SecretStore(const AppContext& ctx)
{
    if (!ctx.IsOn(kItemMailKeepPassword))
        return nullptr;
    QString why;
    return LoadNetModule(&why);
}

// The password for the account: from memory, then the secret store, then the user. False when
// the user gives none. *typed tells whether the user typed it.
bool FindPassword(AppContext& ctx, const QString& server, const QString& login, bool askAgain,
                  QString* password, bool* typed)
{
    *typed = false;
    const QString key = PasswordKey(server, login);
    if (!askAgain) {
        const auto kept = MemoryPasswords().constFind(key);
        if (kept != MemoryPasswords().constEnd()) {
            *password = *kept;
            return true;
        }
        if (NetModule* store = SecretStore(ctx)) {
            QString found;
            if (store->lookupMailPassword(server.trimmed(), login, &found) == SecretStatus::Found &&
                !found.isEmpty()) {
                MemoryPasswords().insert(key, found);
                *password = found;
                return true;
            }
        }
    }
    SetNormalPointer();
    *password =
        ctx.prompts->secretInput(ctx.LangText(kTextMailPasswordPrompt).arg(login, server.trimmed()),
                                 ctx.LangText(kTextMailPasswordTitle));
    *typed = true;
    return !password->isEmpty();
}

void KeepPassword(AppContext& ctx, const QString& server, const QString& login,
                  const QString& password)
{
    MemoryPasswords().insert(PasswordKey(server, login), password);
    if (NetModule* store = SecretStore(ctx))
        store->storeMailPassword(server.trimmed(), login, password);
}

void DropPassword(AppContext& ctx, const QString& server, const QString& login)
{
    MemoryPasswords().remove(PasswordKey(server, login));
    if (NetModule* store = SecretStore(ctx))
        store->clearMailPassword(server.trimmed(), login);
}

// One attempt with a progress window that can stop it.
MailResult SendOnce(AppContext& ctx, const QString& server, const MailMessage& message,
                    const MailAccount& account)
{
    QProgressDialog progress(ctx.LangText(kTextMailSending), ctx.LangText(kTextMailCancel), 0, 100,
                             QApplication::activeWindow());
    progress.setWindowTitle(ProgramTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);

    MailTransport transport;
    transport.onProgress = [&progress](qint64 sent, qint64 total) {
        if (total > 0)
            progress.setValue(int(std::min<qint64>(99, sent * 100 / total)));
    };
    transport.cancelled = [&progress] { return progress.wasCanceled(); };
    return transport.send(server, message, account);
}

} // namespace

void ForgetMailPasswords()
{
    MemoryPasswords().clear();
}

bool SendMailWithAccount(AppContext& ctx, const MailMessage& message)
{
    Prompts& prompts = *ctx.prompts;
    const QString server = ctx.ConfigItem(4);

    MailAccount account;
    if (!ParseMailSecurity(ctx.ConfigItem(kItemMailSecurity), &account.security)) {
        prompts.message(ctx.LangText(kTextMailSecurityInvalid));
        return false;
    }
    account.login = ctx.ConfigItem(kItemMailLogin).trimmed();
    account.caFile = ctx.ConfigItem(kItemMailCaFile).trimmed();

    // What no retry can mend is reported once, before any password is asked.
    QString why;
    if (ParseMailServer(server, nullptr, &why))
        why = CheckMailFields(message);
    if (!why.isEmpty()) {
        prompts.message(why);
        return false;
    }

    bool askAgain = false;
    bool havePassword = false;
    bool typed = false;
    for (;;) {
        if (!account.login.isEmpty() && (!havePassword || askAgain)) {
            bool typedNow = false;
            if (!FindPassword(ctx, server, account.login, askAgain, &account.password, &typedNow)) {
                prompts.message(ctx.LangText(kTextMailNoPassword));
                return false;
            }
            typed = typed || typedNow;
            havePassword = true;
            askAgain = false;
        }
        SetBusyPointer();
        const MailResult result = SendOnce(ctx, server, message, account);
        SetNormalPointer();
        if (result.ok) {
            if (typed)
                KeepPassword(ctx, server, account.login, account.password);
            return true;
        }
        if (result.loginRefused) {
            // Refused before MAIL FROM: nothing went out, so asking again is safe.
            DropPassword(ctx, server, account.login);
            prompts.message(ctx.LangText(kTextMailLoginRefused) + NewLine + NewLine + result.error);
            askAgain = true;
            continue;
        }
        prompts.message(result.error);
        // Once the server has the message (the Quit stage), sending it again would deliver it
        // twice; a refusal before any connection comes back the same every time.
        if (!result.attempted || result.stage == MailStage::Quit)
            return false;
        if (!prompts.question(ctx.LangText(kTextMailTryAgain)))
            return false;
    }
}

void DeliverOutputByEmail(AppContext& ctx, const QString& sAddress, bool bAddTaglineTicked,
                          const MailPlan* plan)
{
    Prompts& prompts = *ctx.prompts;

    // GO's wait ends as soon as the output file exists; PGP may still be writing it. Wait, as
    // the clipboard delivery does, until it holds text (bounded by the run timer).
    WaitSpec spec;
    spec.path = ctx.OutputTempFile;
    spec.condition = FileCondition::NonEmpty;
    spec.timer = TimerStart::Restart;
    WaitForPgpFile(ctx, spec);

    QString text;
    QString why;
    if (!ReadText(ctx.OutputTempFile, &text, &why)) {
        prompts.message(QStringLiteral("PGP's output could not be read, so nothing was sent:") +
                        NewLine + NewLine + ctx.OutputTempFile + NewLine + why);
        prompts.message(ctx.LangText(63));
        return;
    }

    if ((ctx.IsOn(20) || bAddTaglineTicked) && !(plan && plan->taglineInside)) {
        QString tagline;
        if (!ReadText(ctx.ConfigItem(3), &tagline, &why)) {
            prompts.message(
                QStringLiteral("The tagline file could not be read, so nothing was sent:") +
                NewLine + NewLine + ctx.ConfigItem(3) + NewLine + why);
            prompts.message(ctx.LangText(63));
            return;
        }
        text += NewLine + tagline;
    }

    const QString subject = prompts.input(ctx.LangText(99), ctx.LangText(100), ctx.ConfigItem(22));

    MailMessage message;
    message.sender = ctx.ConfigItem(5);
    message.recipients = sAddress;
    message.subject = subject;
    message.body = text;
    if (plan &&
        !FinishMail(*plan, text.toUtf8(), ctx.LangText(kTextMailPackageNote), &message, &why)) {
        prompts.message(ctx.LangText(kTextMailSignatureUnreadable) + NewLine + NewLine + why);
        prompts.message(ctx.LangText(63));
        return;
    }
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
