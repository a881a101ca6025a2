#pragma once

// Sending one e-mail through an SMTP server, on top of libcurl: the sending half of mail (the
// message, the settings and their checks are in base/MailMessage.h).
//
// A send runs in the four stages of MailStage; a failure stops it at its stage and carries a
// readable text that names the stage. Each stage may go 30 s without any sign of progress before
// it fails with a time-out.
//
// The network work runs on a worker thread, in the network module (NetModule.h) loaded on the
// first send; a module that cannot be loaded fails the Connect stage. The calling thread waits
// in a nested event loop, so the window stays responsive during a send.
//
// Typical use:
//   MailTransport transport;
//   MailResult r = transport.send(ctx.ConfigItem(Setting::MailServer), {sender, recipients,
//   subject, body}); if (!r.ok) prompts.message(r.error);

#include "base/MailMessage.h"
#include "platform/NetModule.h"

#include <QString>

#include <functional>

namespace tolvane {

// The texts a failed send is told with. English here; the program puts in its language's.
struct MailTexts
{
    QString failed =
        QStringLiteral("The e-mail could not be sent through %1: %2 failed."); // server, stage
    // The whole message went out: the server has it, or may have it without having said so.
    QString handedOver = QStringLiteral(
        "The e-mail was handed over to %1, but %2 failed. It may already have arrived, so it is "
        "not sent again.");
    QString stages[4] = {
        QStringLiteral("connecting to the mail server (stage 1 of 4)"),
        QStringLiteral("giving the sender and recipient addresses (stage 2 of 4)"),
        QStringLiteral("handing over the message (stage 3 of 4)"),
        QStringLiteral("closing the connection (stage 4 of 4)"),
    };
    QString timedOut = QStringLiteral("The server gave no sign of progress for %1 seconds.");
    QString stopped = QStringLiteral("You stopped the send; the message was not sent.");
    QString untrusted = QStringLiteral("The server's certificate could not be verified, so the "
                                       "connection was not trusted: %1");
};

// "connecting to the mail server", ... for the error texts.
QString MailStageDescription(MailStage stage, const MailTexts& texts = {});

struct MailResult
{
    bool ok = false;
    MailStage stage = MailStage::Connect; // the stage that failed (Quit when all went well)
    QString error;                        // readable, names the stage; empty when ok
    QString serverReply;                  // the server's last reply line, when there was one
    bool loginRefused = false;            // the server refused the login name or password
    bool cancelled = false;               // the user stopped the send
    bool certificateFailed = false;       // the server's certificate was not trusted
    bool attempted = false;               // the server was contacted (the checks passed)
    bool permanent = false;               // the server's refusal was final (a 5xx reply)
    // The whole message went out but the server never answered it: it may have arrived.
    bool mayHaveArrived = false;
};

class MailTransport
{
public:
    static constexpr int DefaultStageTimeoutMs = kMailStageTimeoutMs;

    // How long one stage may go without progress before it fails (for tests).
    void setStageTimeout(int milliseconds) { m_stageTimeoutMs = milliseconds; }

    // Called from the caller's event loop while the message goes out: bytes handed over so far
    // and the message's size. Returning true from `cancelled` stops the send.
    using ProgressHook = std::function<void(qint64 sent, qint64 total)>;
    using CancelHook = std::function<bool()>;
    ProgressHook onProgress;
    CancelHook cancelled;
    MailTexts texts;

    // Sends one message through the server named by `server` (see ParseMailServer). Checks the
    // server, the account and the fields first (a refusal there is a Connect failure, and
    // nothing is sent). The server's certificate is always verified. Blocks the caller while
    // letting its event loop run; safe to call again from inside that loop.
    MailResult send(const QString& server, const MailMessage& message,
                    const MailAccount& account) const;
    // Without TLS requirement or login: STARTTLS when the server offers it.
    MailResult send(const QString& server, const MailMessage& message) const;

private:
    // One conversation with the server on a worker thread, while the caller's loop runs.
    struct Transfer
    {
        SmtpOutcome outcome;
        bool stoppedByUser = false;
        bool aborted = false; // stopped by the user or by the application quitting
        static Transfer Run(NetModule* net, SmtpRequest request, const ProgressHook& onProgress,
                            const CancelHook& cancelled);
    };
    MailResult sendWith(const QString& server, const MailMessage& message,
                        const MailAccount* account) const;
    // What went wrong, for a failure's text.
    QString failureDetail(const Transfer& transfer, const QString& host,
                          const QString& serverName) const;
    int m_stageTimeoutMs = DefaultStageTimeoutMs;
};

} // namespace tolvane
