#pragma once

// Sending one plain-text e-mail through an SMTP server, on top of libcurl.
//
// A send runs in four stages, one after the other; a failure stops it at its stage and carries
// a readable text that names the stage:
//   Connect   opening the connection: TCP, the server's greeting, EHLO, STARTTLS when the
//             server offers it
//   Envelope  MAIL FROM and one RCPT TO per recipient address
//   Data      DATA, the message itself, and the server's acceptance of it
//   Quit      QUIT and the server's goodbye (the message has already been accepted)
// Each stage may go 30 s without any sign of progress before it fails with a time-out.
//
// The network work runs on a worker thread, in the network module (NetModule.h) loaded on the
// first send; a module that cannot be loaded fails the Connect stage. The calling thread waits
// in a nested event loop, so the window stays responsive during a send.
//
// Typical use:
//   MailTransport transport;
//   MailResult r = transport.send(ctx.ConfigItem(Setting::MailServer), {sender, recipients,
//   subject, body}); if (!r.ok) prompts.message(r.error);

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace tolvane {

enum class MailStage
{
    Connect,
    Envelope,
    Data,
    Quit
};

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

struct MailServerAddress
{
    QString host; // a name, an IPv4 address or a bare IPv6 address (no brackets)
    int port = 25;
};

// How the connection to the mail server is secured.
enum class MailSecurity
{
    StartTls, // plain connection, then STARTTLS, required (submission, port 587)
    Tls,      // TLS from the first byte (port 465)
    None,     // no TLS at all; only for a server on this machine
};

// Reads the security setting: "STARTTLS", "TLS" or "None" in any case, blanks around ignored;
// empty means STARTTLS. False for anything else.
bool ParseMailSecurity(const QString& setting, MailSecurity* out);
// The port a server setting without one gets: 587, 465 or 25.
int DefaultMailPort(MailSecurity security);
// True for "localhost" and the loopback addresses.
bool IsLoopbackHost(const QString& host);

// Reads the mail server setting: "host" or "host:port" ("[v6addr]:port" and a bare IPv6 address
// too); the port defaults to defaultPort. Refuses an empty setting, a bad port, and a host holding
// anything but letters, digits, '-', '.', '_' (or the characters of an IPv6 address), so that
// the setting can never change what the server URL means. On refusal returns false and puts a
// readable text into *error.
bool ParseMailServer(const QString& server, MailServerAddress* out, QString* error,
                     int defaultPort = 25);

// The envelope recipients of a recipient string as the user typed it: the string is cut at
// commas and semicolons; a part holding "<address>" gives that address, any other part gives
// each of its blank-separated words. Empty words are dropped.
QStringList EnvelopeRecipients(const QString& recipients);

struct MailMessage
{
    QString sender;     // the user's own address, for MAIL FROM and the From header
    QString recipients; // as typed; the To header keeps it whole
    QString subject;    // may be empty
    QString body;       // any line ends; sent with CR LF
    // When set, the message's own MIME entity (its Content-* header lines, an empty line and its
    // body, all with CR LF) in place of the plain-text body; extraHeaders (whole lines with CR LF)
    // go before it.
    QByteArray entity = {};
    QByteArray extraHeaders = {};
};

// The login and the transport security for one send. The password is only ever held in
// memory here and handed to the network module; it is never written anywhere.
struct MailAccount
{
    MailSecurity security = MailSecurity::StartTls;
    QString login;    // empty: no login
    QString password; // used only with a login
    QString caFile;   // extra trusted certificates (PEM); empty: the system's only
};

// Checks the server setting and the account before a password is asked for: a login name that
// cannot go to a server, security None toward a server not on this computer or with a login.
// Returns the empty string when all is well, else a readable text.
QString CheckMailAccount(const QString& server, const MailAccount& account);

// Checks the fields before anything is sent: a CR or LF in the sender, the recipient string or
// the subject (they become header lines), an empty sender, no recipient address, non-ASCII in an
// address (the envelope is plain ASCII). Returns the
// empty string when all is well, else a readable text.
QString CheckMailFields(const MailMessage& message);

// The message as it goes to the server: the headers Date, From, To, Subject (RFC 2047 encoded
// when not plain ASCII), Message-ID, MIME-Version, Content-Type text/plain; charset=UTF-8 and
// Content-Transfer-Encoding 8bit, an empty line, and the body with every line ending in CR LF.
// libcurl itself escapes body lines that begin with a dot.
QByteArray ComposeMessage(const MailMessage& message, const QDateTime& date,
                          const QString& messageId);

// A fresh Message-ID ("<random@domain-of-sender>").
QString NewMessageId(const QString& sender);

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
    static constexpr int DefaultStageTimeoutMs = 30000;

    // How long one stage may go without progress before it fails (for tests).
    void setStageTimeout(int milliseconds) { m_stageTimeoutMs = milliseconds; }
    int stageTimeout() const { return m_stageTimeoutMs; }

    // Called from the caller's event loop while the message goes out: bytes handed over so far
    // and the message's size. Returning true from `cancelled` stops the send.
    std::function<void(qint64 sent, qint64 total)> onProgress;
    std::function<bool()> cancelled;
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
    MailResult sendWith(const QString& server, const MailMessage& message,
                        const MailAccount* account) const;
    int m_stageTimeoutMs = DefaultStageTimeoutMs;
};

} // namespace tolvane
