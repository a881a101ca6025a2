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

QString StageError(const MailTexts& texts, MailStage stage, bool handedOver, const QString& server,
                   const QString& detail)
{
    const QString& frame = handedOver ? texts.handedOver : texts.failed;
    QString text = frame.arg(server, MailStageDescription(stage, texts));
    if (!detail.isEmpty())
        text += (detail.startsWith(QLatin1Char('\n')) ? QString() : QStringLiteral("\n")) + detail;
    return text;
}

} // namespace

QString MailStageDescription(MailStage stage, const MailTexts& texts)
{
    const auto index = static_cast<int>(stage);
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
    QString why;
    const int defaultPort = account ? DefaultMailPort(account->security) : 25;
    if (!ParseMailServer(server, &address, &why, defaultPort)) {
        result.error = why;
        return result;
    }
    why = CheckMailFields(message);
    if (!why.isEmpty()) {
        result.error = why;
        return result;
    }
    if (account) {
        why = CheckMailAccount(server, *account);
        if (why.isEmpty())
            why = CheckMailPassword(account->password);
        if (!why.isEmpty()) {
            result.error = why;
            return result;
        }
    }

    const QString urlHost = address.host.contains(QLatin1Char(':'))
                                ? QLatin1Char('[') + address.host + QLatin1Char(']')
                                : address.host;
    const QString serverName = QStringLiteral("%1:%2").arg(urlHost).arg(address.port);
    NetModule* net = LoadNetModule(&why);
    if (!net) {
        result.error = StageError(texts, MailStage::Connect, false, serverName, why);
        return result;
    }

    struct Shared
    {
        SmtpRequest request;
        SmtpOutcome outcome;
        std::atomic<bool> abort{false};
        std::atomic<bool> done{false};
    };
    auto job = std::make_shared<Shared>();
    // The URL's path is the name we greet the server with in EHLO.
    QString helo = QSysInfo::machineHostName();
    if (!IsMailHostName(helo))
        helo = QStringLiteral("localhost");
    SmtpRequest& request = job->request;
    const bool tlsOnConnect = account && account->security == MailSecurity::Tls;
    request.url = QStringLiteral("%1://%2:%3/%4")
                      .arg(tlsOnConnect ? QStringLiteral("smtps") : QStringLiteral("smtp"), urlHost)
                      .arg(address.port)
                      .arg(helo)
                      .toUtf8();
    std::atomic<qint64> sentBytes{0};
    request.sent = &sentBytes;
    if (account) {
        request.tlsOnConnect = tlsOnConnect;
        request.tlsRequired = account->security != MailSecurity::None;
        // None means no TLS: a local server's STARTTLS offer (often with a certificate nobody
        // can verify) is not taken up.
        request.tlsOff = account->security == MailSecurity::None;
        request.login = account->login.toUtf8();
        if (!account->login.isEmpty())
            request.password = account->password.toUtf8();
        request.caFile = QFile::encodeName(account->caFile);
    }
    request.mailFrom = '<' + message.sender.trimmed().toUtf8() + '>';
    for (const QString& r : EnvelopeRecipients(message.recipients))
        request.rcpt << '<' + r.toUtf8() + '>';
    request.payload =
        ComposeMessage(message, QDateTime::currentDateTime(), NewMessageId(message.sender));
    request.stageTimeoutMs = m_stageTimeoutMs;

    // The UI thread waits in an event loop; the worker wakes it when done, and a poll guards
    // against a wake-up that arrives before the loop runs.
    result.attempted = true;
    QEventLoop loop;
    std::thread worker([job, net, &loop] {
        job->outcome = net->sendSmtp(job->request, job->abort);
        job->done.store(true);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer poll;
    poll.setInterval(50);
    bool stoppedByUser = false;
    const qint64 total = request.payload.size();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (job->done.load()) {
            loop.quit();
            return;
        }
        if (onProgress)
            onProgress(sentBytes.load(), total);
        if (!stoppedByUser && cancelled && cancelled()) {
            stoppedByUser = true;
            job->abort.store(true);
        }
    });
    poll.start();
    if (!job->done.load())
        loop.exec();
    // The loop only ends early when the application is quitting: stop the transfer rather than
    // wait for it (the progress check sees the flag within a second).
    if (!job->done.load())
        job->abort.store(true);
    worker.join();

    const SmtpOutcome& outcome = job->outcome;
    const auto answer = [](const QByteArray& line) {
        return line.isEmpty() ? QString()
                              : QStringLiteral("\n") +
                                    ProgramText(Text::MailLastAnswer,
                                                QStringLiteral("The server's last answer: %1"))
                                        .arg(QString::fromUtf8(line));
    };
    if (!outcome.transferred) {
        result.stage = outcome.stage;
        result.serverReply = QString::fromUtf8(outcome.lastReply);
        result.loginRefused = outcome.loginRefused;
        result.cancelled = stoppedByUser;
        result.mayHaveArrived = outcome.mayHaveArrived;
        result.permanent = outcome.lastReply.startsWith('5');
        result.certificateFailed = outcome.certificateFailed;
        if (outcome.loginRefused) {
            // Told as what it is, not as a failure of the stage it happened in.
            result.error = ProgramText(Text::MailLoginRefusedAt,
                                       QStringLiteral("The mail server %1 refused the login name "
                                                      "\"%2\" or its password. Nothing was "
                                                      "sent."))
                               .arg(serverName, account ? account->login : QString()) +
                           answer(outcome.lastReply);
            return result;
        }
        QString detail;
        if (outcome.certificateFailed)
            detail = texts.untrusted.arg(outcome.failure);
        else if (stoppedByUser && !outcome.mayHaveArrived)
            detail = texts.stopped;
        else if (outcome.timedOut)
            detail = texts.timedOut.arg(m_stageTimeoutMs / 1000.0);
        else if (stoppedByUser)
            detail.clear(); // the frame tells that the message may have arrived
        else if (job->abort.load())
            detail = ProgramText(Text::MailSendAborted, QStringLiteral("The send was stopped."));
        else if (outcome.hostNotFound)
            detail = ProgramText(Text::MailHostNotFound,
                                 QStringLiteral("The mail server %1 could not be found."))
                         .arg(address.host);
        else if (outcome.connectRefused)
            detail = ProgramText(Text::MailConnectRefused,
                                 QStringLiteral("The mail server %1 refused the connection."))
                         .arg(serverName);
        else
            detail = outcome.failure;
        if (account && !account->login.isEmpty() && !outcome.authOffered &&
            outcome.stage != MailStage::Connect)
            detail += QStringLiteral("\n") +
                      ProgramText(Text::MailNoAuthOffered,
                                  QStringLiteral("The server did not offer a login (AUTH)."));
        result.error = StageError(texts, result.stage, outcome.mayHaveArrived, serverName,
                                  detail + answer(outcome.lastReply));
        return result;
    }

    // The message was accepted; the session still has to end in order.
    result.stage = MailStage::Quit;
    result.serverReply = QString::fromUtf8(outcome.quitReply);
    if (!outcome.quitSent || !outcome.quitAnswered || !outcome.quitReply.startsWith('2')) {
        QString detail;
        if (!outcome.quitSent)
            detail = ProgramText(Text::MailQuitNotSent,
                                 QStringLiteral("The connection ended before QUIT could be sent."));
        else if (!outcome.quitAnswered)
            detail = ProgramText(Text::MailQuitNotAnswered,
                                 QStringLiteral("The server did not answer QUIT."));
        else
            detail = ProgramText(Text::MailQuitRefused, QStringLiteral("The server refused QUIT."));
        result.error = StageError(texts, MailStage::Quit, true, serverName,
                                  detail + answer(outcome.quitReply));
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace tolvane
