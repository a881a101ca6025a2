#include "MailAccountSend.h"
#include "MailTransport.h"

#include "base/AppContext.h"
#include "base/Text.h"
#include "platform/NetModule.h"
#include "platform/Prompts.h"
#include "platform/WindowHelpers.h"

#include <QApplication>
#include <QEventLoop>
#include <QHash>
#include <QProgressDialog>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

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

// How long a Secret Service call may take before the send goes on without it.
int& SecretStoreTimeoutMs()
{
    static int ms = 60000;
    return ms;
}

// Set once a Secret Service call ran out of time: the rest of the run keeps the password in
// memory only, rather than wait again.
bool& SecretStoreSilent()
{
    static bool silent = false;
    return silent;
}

// The secret store, through the network module; null when it cannot be loaded, the setting
// keeps the password out of it, or it stopped answering during this run.
NetModule* SecretStore(const AppContext& ctx)
{
    if (!ctx.IsOn(Setting::MailKeepPassword) || SecretStoreSilent())
        return nullptr;
    QString why;
    return LoadNetModule(&why);
}

// Runs a Secret Service call on a thread of its own while the window's event loop goes on (a
// keyring that prompts or hangs must not freeze the window), and waits at most the time limit.
// The call works on its own copies, so one that ends late changes nothing. False on time-out.
template <typename Result>
bool CallSecretStore(AppContext& ctx, std::function<Result()> call, Result* out)
{
    struct Shared
    {
        std::mutex lock;
        std::optional<Result> result;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, call = std::move(call)] {
        Result r = call();
        const std::lock_guard<std::mutex> hold(shared->lock);
        shared->result = std::move(r);
    }).detach();

    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        const std::lock_guard<std::mutex> hold(shared->lock);
        if (shared->result)
            loop.quit();
    });
    QTimer::singleShot(SecretStoreTimeoutMs(), &loop, &QEventLoop::quit);
    poll.start(20);
    loop.exec();
    const std::lock_guard<std::mutex> hold(shared->lock);
    if (!shared->result) {
        SecretStoreSilent() = true;
        SetNormalPointer();
        ctx.prompts->message(ctx.LangText(Text::MailSecretStoreSlow)
                                 .arg(QString::number(SecretStoreTimeoutMs() / 1000.0)));
        return false;
    }
    *out = *shared->result;
    return true;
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
            using Found = std::pair<SecretStatus, QString>;
            Found found;
            const QString host = server.trimmed();
            if (CallSecretStore<Found>(
                    ctx,
                    [store, host, login] {
                        QString p;
                        const SecretStatus status = store->lookupMailPassword(host, login, &p);
                        return Found(status, p);
                    },
                    &found) &&
                found.first == SecretStatus::Found && !found.second.isEmpty()) {
                MemoryPasswords().insert(key, found.second);
                *password = found.second;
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
    if (NetModule* store = SecretStore(ctx)) {
        bool stored = false;
        const QString host = server.trimmed();
        CallSecretStore<bool>(
            ctx,
            [store, host, login, password] {
                return store->storeMailPassword(host, login, password);
            },
            &stored);
    }
}

void DropPassword(AppContext& ctx, const QString& server, const QString& login)
{
    MemoryPasswords().remove(PasswordKey(server, login));
    if (NetModule* store = SecretStore(ctx)) {
        bool cleared = false;
        const QString host = server.trimmed();
        CallSecretStore<bool>(
            ctx,
            [store, host, login] {
                store->clearMailPassword(host, login);
                return true;
            },
            &cleared);
    }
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

QString CheckMailSettings(const AppContext& ctx, const QString& recipients)
{
    MailAccount account;
    if (!ParseMailSecurity(ctx.ConfigItem(Setting::MailSecurity), &account.security))
        return ctx.LangText(Text::MailSecurityInvalid);
    account.login = ctx.ConfigItem(Setting::MailLogin).trimmed();
    QString why = CheckMailAccount(ctx.ConfigItem(Setting::MailServer), account);
    if (why.isEmpty())
        why = CheckMailFields({ctx.ConfigItem(Setting::SenderAddress), recipients, {}, {}});
    return why;
}

void ForgetMailPasswords()
{
    MemoryPasswords().clear();
    SecretStoreSilent() = false;
}

void SetSecretStoreTimeout(int milliseconds)
{
    SecretStoreTimeoutMs() = milliseconds;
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
    QString why = CheckMailAccount(server, account);
    if (why.isEmpty())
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
        // No retry where it cannot help or could deliver twice: a refusal before any connection,
        // a final (5xx) one or an untrusted certificate comes back the same, and once the whole
        // message went out the server may have it.
        if (!result.attempted || result.permanent || result.certificateFailed ||
            result.mayHaveArrived || result.stage == MailStage::Quit)
            return false;
        if (!prompts.question(ctx.LangText(Text::MailTryAgain)))
            return false;
    }
}

} // namespace tolvane
