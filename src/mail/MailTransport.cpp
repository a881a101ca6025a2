/*
 * Sends one message over SMTP and turns what happened into a MailResult. sendWith checks the
 * server, the fields and any account, loads the network module, builds an SmtpRequest and hands it
 * to Transfer::Run. Transfer::Run runs the module's sendSmtp on a worker thread while the caller
 * waits in a nested event loop that reports progress and passes on a cancel. If the message was
 * not accepted, the result names the stage where it stopped and a detail chosen by failureDetail.
 * If it was accepted, the QUIT must still get a 2xx answer before ok is set.
 */
#include "MailTransport.h"

#include "base/ProgramTexts.h"
#include "platform/NetModule.h"

#include <QEventLoop>
#include <QFile>
#include <QSysInfo>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

namespace tolvane {

namespace {

// Uses the handed-over frame when the message may have arrived, and fills in the server and the
// stage description.
QString StageError(const MailTexts& texts, MailStage stage, bool handedOver, const QString& server,
                   const QString& detail)
{
    const QString& frame = handedOver ? texts.handedOver : texts.failed;
    QString text = frame.arg(server, MailStageDescription(stage, texts));
    if (!detail.isEmpty())
        text += (detail.startsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n")) + detail;
    return text;
}

// The server's address as a URL's host: an IPv6 address in brackets.
QString UrlHost(const QString& host)
{
    // A host holding a colon, such as ::1, becomes [::1], so the port's colon stays unambiguous;
    // names and IPv4 addresses pass unchanged.
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

// The server, the fields and the account as checked before anything is sent; the reason for a
// refusal, else empty.
QString CheckBeforeSending(const QString& server, const MailMessage& message,
                           const MailAccount* account, MailServerAddress* address)
{
    QString why;
    // Without an account the default port is 25; with one, it follows the account's security
    // setting.
    const int defaultPort = account ? DefaultMailPort(account->security) : 25;
    if (!ParseMailServer(server, address, &why, defaultPort))
        return why;
    why = CheckMailFields(message);
    // Without an account there is no login to check, so the field check's result is final.
    if (!why.isEmpty() || !account)
        return why;
    why = CheckMailAccount(server, *account);
    // The password is checked only once the account itself passed.
    return why.isEmpty() ? CheckMailPassword(account->password) : why;
}

SmtpRequest RequestFor(const MailServerAddress& address, const MailMessage& message,
                       const MailAccount* account, int stageTimeoutMs)
{
    SmtpRequest request;
    // The URL's path is the name we greet the server with in EHLO.
    QString helo = QSysInfo::machineHostName();
    // A machine name that is not a valid mail host name is replaced by localhost.
    if (!IsMailHostName(helo))
        helo = QStringLiteral("localhost");
    // Only the Tls setting starts TLS on connect (smtps); the others use smtp.
    const bool tlsOnConnect = account && account->security == MailSecurity::Tls;
    request.url = QStringLiteral("%1://%2:%3/%4")
                      .arg(tlsOnConnect ? QStringLiteral("smtps") : QStringLiteral("smtp"),
                           UrlHost(address.host))
                      .arg(address.port)
                      .arg(helo)
                      .toUtf8();
    if (account) {
        request.tlsOnConnect = tlsOnConnect;
        request.tlsRequired = account->security != MailSecurity::None;
        // None means no TLS: a local server's STARTTLS offer (often with a certificate nobody
        // can verify) is not taken up.
        request.tlsOff = account->security == MailSecurity::None;
        request.login = account->login.toUtf8();
        // The password is put in the request only when a login is set.
        if (!account->login.isEmpty())
            request.password = account->password.toUtf8();
        request.caFile = QFile::encodeName(account->caFile);
    }
    // The envelope sender is the trimmed address in angle brackets, as is each recipient below.
    request.mailFrom = '<' + message.sender.trimmed().toUtf8() + '>';
    for (const QString& r : EnvelopeRecipients(message.recipients))
        request.rcpt << '<' + r.toUtf8() + '>';
    // The date and message id are taken now, so every call composes a fresh payload.
    request.payload =
        ComposeMessage(message, QDateTime::currentDateTime(), NewMessageId(message.sender));
    request.stageTimeoutMs = stageTimeoutMs;
    return request;
}

// The server's last answer, as a line to add to a failure's text.
QString Answer(const QByteArray& line)
{
    // An empty line means no answer was read, and nothing is added; otherwise the text starts with
    // a newline that StageError keeps as its separator.
    return line.isEmpty()
               ? QString()
               : QStringLiteral("\n") + ProgramText(Text::MailLastAnswer,
                                                    QStringLiteral("The server's last answer: %1"))
                                            .arg(QString::fromUtf8(line));
}

// Why the session did not end in order after the message was accepted; empty when it did.
QString QuitFailure(const SmtpOutcome& outcome)
{
    // Checked in the order the session runs: QUIT never sent, then sent but unanswered, then
    // answered with a reply not starting with 2.
    if (!outcome.quitSent)
        return ProgramText(Text::MailQuitNotSent,
                           QStringLiteral("The connection ended before QUIT could be sent."));
    if (!outcome.quitAnswered)
        return ProgramText(Text::MailQuitNotAnswered,
                           QStringLiteral("The server did not answer QUIT."));
    if (!outcome.quitReply.startsWith('2'))
        return ProgramText(Text::MailQuitRefused, QStringLiteral("The server refused QUIT."));
    return {};
}

} // namespace

MailTransport::Transfer MailTransport::Transfer::Run(NetModule* net, SmtpRequest request,
                                                     const ProgressHook& onProgress,
                                                     const CancelHook& cancelled)
{
    // Shared through a shared_ptr between this call and the worker's lambda, so both see one
    // request, outcome and set of flags.
    struct Shared
    {
        SmtpRequest request;
        SmtpOutcome outcome;
        std::atomic<bool> abort{false};
        std::atomic<bool> done{false};
        std::atomic<qint64> sentBytes{0};
    };
    auto job = std::make_shared<Shared>();
    job->request = std::move(request);
    // The module counts the bytes it hands over into sentBytes, which the poll reads for progress.
    job->request.sent = &job->sentBytes;
    const qint64 total = job->request.payload.size();

    // The calling thread waits in an event loop; the worker wakes it when done, and a poll
    // guards against a wake-up that arrives before the loop runs.
    Transfer transfer;
    QEventLoop loop;
    // The quit is queued, so it only takes effect once the loop is running; the poll covers the
    // case where it came earlier.
    std::thread worker([job, net, &loop] {
        job->outcome = net->sendSmtp(job->request, job->abort);
        job->done.store(true);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer poll;
    // Every 50 ms the poll ends the loop once the worker is done, reports progress, and asks the
    // cancel hook until it first returns true; stoppedByUser keeps the hook from being asked
    // again.
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (job->done.load()) {
            loop.quit();
            return;
        }
        if (onProgress)
            onProgress(job->sentBytes.load(), total);
        if (!transfer.stoppedByUser && cancelled && cancelled()) {
            transfer.stoppedByUser = true;
            job->abort.store(true);
        }
    });
    poll.start();
    // If the worker already finished, the loop is not entered at all.
    if (!job->done.load())
        loop.exec();
    // The loop only ends early when the application is quitting: stop the transfer rather than
    // wait for it (the progress check sees the flag within a second).
    if (!job->done.load())
        job->abort.store(true);
    // join waits for the worker, so the loop it posts to outlives it.
    worker.join();
    transfer.outcome = job->outcome;
    // True after a user stop as well as after the application quit.
    transfer.aborted = job->abort.load();
    return transfer;
}

QString MailStageDescription(MailStage stage, const MailTexts& texts)
{
    const auto index = static_cast<int>(stage);
    // A stage outside 0 to 3 gives an empty description.
    return index >= 0 && index < 4 ? texts.stages[index] : QString();
}

MailResult MailTransport::send(const QString& server, const MailMessage& message) const
{
    return sendWith(server, message, nullptr);
}

MailResult MailTransport::send(const QString& server, const MailMessage& message,
                               const MailAccount& account) const
{
    return sendWith(server, message, &account);
}

MailResult MailTransport::sendWith(const QString& server, const MailMessage& message,
                                   const MailAccount* account) const
{
    MailResult result;
    result.stage = MailStage::Connect;
    MailServerAddress address;
    // A check failure returns with stage Connect and attempted still false.
    result.error = CheckBeforeSending(server, message, account, &address);
    if (!result.error.isEmpty())
        return result;
    // For example, host ::1 on port 25 is named [::1]:25 in every text.
    const QString serverName = QStringLiteral("%1:%2").arg(UrlHost(address.host)).arg(address.port);
    QString why;
    NetModule* net = LoadNetModule(&why);
    if (!net) {
        result.error = StageError(texts, MailStage::Connect, false, serverName, why);
        return result;
    }

    // attempted is set only once the module loaded and the request goes out.
    result.attempted = true;
    const Transfer transfer = Transfer::Run(
        net, RequestFor(address, message, account, m_stageTimeoutMs), onProgress, cancelled);
    const SmtpOutcome& outcome = transfer.outcome;
    if (!outcome.transferred) {
        result.stage = outcome.stage;
        result.serverReply = QString::fromUtf8(outcome.lastReply);
        result.loginRefused = outcome.loginRefused;
        result.cancelled = transfer.stoppedByUser;
        result.mayHaveArrived = outcome.mayHaveArrived;
        // A last reply such as 550 marks the refusal as permanent; 451 does not.
        result.permanent = outcome.lastReply.startsWith('5');
        result.certificateFailed = outcome.certificateFailed;
        if (outcome.loginRefused) {
            // Told as what it is, not as a failure of the stage it happened in.
            result.error = ProgramText(Text::MailLoginRefusedAt,
                                       QStringLiteral("The mail server %1 refused the login name "
                                                      "\"%2\" or its password. Nothing was "
                                                      "sent."))
                               .arg(serverName, account ? account->login : QString()) +
                           Answer(outcome.lastReply);
            return result;
        }
        QString detail = failureDetail(transfer, address.host, serverName);
        // With a login set and the session past Connect, a server that never offered AUTH is given
        // as a further reason.
        if (account && !account->login.isEmpty() && !outcome.authOffered &&
            outcome.stage != MailStage::Connect)
            detail += QStringLiteral("\n") +
                      ProgramText(Text::MailNoAuthOffered,
                                  QStringLiteral("The server did not offer a login (AUTH)."));
        result.error = StageError(texts, result.stage, outcome.mayHaveArrived, serverName,
                                  detail + Answer(outcome.lastReply));
        return result;
    }

    // The message was accepted; the session still has to end in order.
    result.stage = MailStage::Quit;
    result.serverReply = QString::fromUtf8(outcome.quitReply);
    const QString quitFailure = QuitFailure(outcome);
    if (!quitFailure.isEmpty()) {
        // The message was already accepted, so the handed-over frame is used for every QUIT
        // failure.
        result.error = StageError(texts, MailStage::Quit, true, serverName,
                                  quitFailure + Answer(outcome.quitReply));
        return result;
    }
    result.ok = true;
    return result;
}

QString MailTransport::failureDetail(const Transfer& transfer, const QString& host,
                                     const QString& serverName) const
{
    const SmtpOutcome& outcome = transfer.outcome;
    // The order decides the text. A certificate failure comes first. A user stop before the
    // message could have arrived says "stopped", and then a time-out is checked. A user stop after
    // handover adds nothing, because the frame already says it may have arrived. An abort by
    // quitting follows, then the host not found, then a refused connection, and last the module's
    // own failure text.
    if (outcome.certificateFailed)
        return texts.untrusted.arg(outcome.failure);
    if (transfer.stoppedByUser && !outcome.mayHaveArrived)
        return texts.stopped;
    // The time-out is shown in seconds: 30000 ms gives 30.
    if (outcome.timedOut)
        return texts.timedOut.arg(m_stageTimeoutMs / 1000.0);
    if (transfer.stoppedByUser)
        return {}; // the frame tells that the message may have arrived
    if (transfer.aborted)
        return ProgramText(Text::MailSendAborted, QStringLiteral("The send was stopped."));
    if (outcome.hostNotFound)
        return ProgramText(Text::MailHostNotFound,
                           QStringLiteral("The mail server %1 could not be found."))
            .arg(host);
    if (outcome.connectRefused)
        return ProgramText(Text::MailConnectRefused,
                           QStringLiteral("The mail server %1 refused the connection."))
            .arg(serverName);
    return outcome.failure;
}

} // namespace tolvane
