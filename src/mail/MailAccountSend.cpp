#include "MailAccountSend.h"

#include "base/Text.h"

#include "base/AppContext.h"
#include "platform/MailTransport.h"
#include "platform/NetModule.h"
#include "platform/Prompts.h"
#include "platform/WindowHelpers.h"

#include <QApplication>
#include <QHash>
#include <QProgressDialog>

namespace tolvane {

namespace {

const QString NewLine = QStringLiteral("\r\n");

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
    if (!ctx.IsOn(Setting::MailKeepPassword))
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
    *password = ctx.prompts->secretInput(
        ctx.LangText(Text::MailPasswordPrompt).arg(login, server.trimmed()),
        ctx.LangText(Text::MailPasswordTitle));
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
    QProgressDialog progress(ctx.LangText(Text::MailSending), ctx.LangText(Text::MailCancel), 0,
                             100, QApplication::activeWindow());
    progress.setObjectName(QStringLiteral("MailProgress"));
    progress.setWindowTitle(ProgramTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);

    MailTransport transport;
    transport.texts = MailTextsOf(ctx);
    transport.onProgress = [&progress](qint64 sent, qint64 total) {
        if (total > 0)
            progress.setValue(int(std::min<qint64>(99, sent * 100 / total)));
    };
    transport.cancelled = [&progress] { return progress.wasCanceled(); };
    return transport.send(server, message, account);
}

} // namespace

MailTexts MailTextsOf(const AppContext& ctx)
{
    MailTexts texts;
    texts.failed = ctx.LangText(Text::MailFailedThrough);
    texts.handedOver = ctx.LangText(Text::MailHandedOver);
    for (int i = 0; i < 4; ++i)
        texts.stages[i] = ctx.LangText(Text::MailStageConnect + i);
    texts.timedOut = ctx.LangText(Text::MailTimedOut);
    texts.stopped = ctx.LangText(Text::MailStopped);
    texts.untrusted = ctx.LangText(Text::MailUntrusted);
    return texts;
}

void ForgetMailPasswords()
{
    MemoryPasswords().clear();
}

bool SendMailWithAccount(AppContext& ctx, const MailMessage& message, const QString& headline)
{
    Prompts& prompts = *ctx.prompts;
    const auto tell = [&](const QString& text) {
        prompts.message(headline.isEmpty() ? text : headline + NewLine + NewLine + text);
    };
    const QString server = ctx.ConfigItem(Setting::MailServer);

    MailAccount account;
    if (!ParseMailSecurity(ctx.ConfigItem(Setting::MailSecurity), &account.security)) {
        tell(ctx.LangText(Text::MailSecurityInvalid));
        return false;
    }
    account.login = ctx.ConfigItem(Setting::MailLogin).trimmed();
    account.caFile = ctx.ConfigItem(Setting::MailCaFile).trimmed();

    // What no retry can mend is reported once, before any password is asked.
    QString why;
    if (ParseMailServer(server, nullptr, &why))
        why = CheckMailFields(message);
    if (!why.isEmpty()) {
        tell(why);
        return false;
    }

    bool askAgain = false;
    bool havePassword = false;
    bool typed = false;
    for (;;) {
        if (!account.login.isEmpty() && (!havePassword || askAgain)) {
            bool typedNow = false;
            if (!FindPassword(ctx, server, account.login, askAgain, &account.password, &typedNow)) {
                tell(ctx.LangText(Text::MailNoPassword));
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
            tell(ctx.LangText(Text::MailLoginRefused) + NewLine + NewLine + result.error);
            askAgain = true;
            continue;
        }
        tell(result.error);
        // No retry where it cannot help or could deliver twice: a refusal before any connection
        // or a final (5xx) one comes back the same, and once the whole message went out the
        // server may have it.
        if (!result.attempted || result.permanent || result.mayHaveArrived ||
            result.stage == MailStage::Quit)
            return false;
        if (!prompts.question(ctx.LangText(Text::MailTryAgain)))
            return false;
    }
}

} // namespace tolvane
