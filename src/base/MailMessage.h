#pragma once

// The widget-free half of e-mail: the mail server and security settings read and checked, the
// fields checked before anything is sent, and the message as it goes to the server. Sending it
// is MailTransport's (src/mail).

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tolvane {

// A send runs in four stages, one after the other; a failure stops it at its stage:
//   Connect   opening the connection: TCP, the server's greeting, EHLO, STARTTLS when the
//             server offers it
//   Envelope  MAIL FROM and one RCPT TO per recipient address
//   Data      DATA, the message itself, and the server's acceptance of it
//   Quit      QUIT and the server's goodbye (the message has already been accepted)
enum class MailStage
{
    Connect,
    Envelope,
    Data,
    Quit
};

// How long one stage may go without any sign of progress before it fails with a time-out.
inline constexpr int kMailStageTimeoutMs = 30000;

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

// True for a name made of letters, digits, '-', '.', '_' that does not begin with '-' or '.'.
bool IsMailHostName(const QString& host);

// The refusal of a password holding a line break, or empty (CheckMailAccount checks the login
// name before any password is known).
QString CheckMailPassword(const QString& password);

} // namespace tolvane
