/*
 * Checks the mail settings and fields, and builds the message bytes that go to the transport.
 * ParseMailSecurity and DefaultMailPort feed ParseMailServer, which CheckMailAccount runs before
 * any password exists, and CheckMailPassword then covers the password alone. CheckMailFields uses
 * EnvelopeRecipients to find the addresses it vets. ComposeMessage writes headers and body without
 * checking them itself. Each checker returns an empty string on success and otherwise the text of
 * the first test that fails, so the order of its tests decides which message the user sees.
 */
#include "MailMessage.h"

#include "ProgramTexts.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

namespace tolvane {

namespace {

// A CR or LF anywhere would split the header line the value is written into.
bool HasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'));
}

// Printable ASCII only: no control characters, nothing above 0x7e.
bool IsPlainAscii(const QString& s)
{
    // Walks UTF-16 units, so any character outside ASCII fails, a surrogate half included.
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

bool IsHostNameChar(QChar c)
{
    // Spelled out by ranges so that no non-ASCII letter or digit passes.
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
           c == QLatin1Char('.') || c == QLatin1Char('_');
}

// An IPv6 address, with an optional zone ("fe80::1%eth0") made of host name characters.
bool IsIpv6Address(const QString& host)
{
    // The zone after the first '%' must itself pass IsMailHostName, so an empty zone, as in
    // "fe80::1%", is refused.
    const qsizetype percent = host.indexOf(QLatin1Char('%'));
    if (percent >= 0 && !IsMailHostName(host.mid(percent + 1)))
        return false;
    // QUrl reads a host holding a colon as an IPv6 address, and only a valid one.
    QUrl url;
    url.setHost(percent < 0 ? host : host.left(percent), QUrl::StrictMode);
    // StrictMode leaves the URL invalid for a malformed host, and the colon test keeps an IPv4
    // address or plain name, which QUrl also accepts, from counting as IPv6.
    return url.isValid() && url.host().contains(QLatin1Char(':'));
}

// A header value that is not plain printable ASCII becomes RFC 2047 encoded words of UTF-8, each
// at most 75 characters, folded onto continuation lines.
QByteArray EncodeHeaderValue(const QString& value)
{
    // The test runs on the UTF-8 bytes: any non-ASCII character (all its bytes are 0x80 or above)
    // or any control character sends the whole value down the encoding path.
    const QByteArray utf8 = value.toUtf8();
    bool plain = true;
    for (const char c : utf8)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            plain = false;
    if (plain)
        return utf8;

    // 45 bytes of UTF-8 give 60 Base64 characters: with "=?UTF-8?B?" and "?=" that is 72.
    QByteArray out;
    // Each round takes up to 45 bytes from start, so 100 bytes of UTF-8 with no character cut give
    // words of 45, 45 and 10 bytes.
    int start = 0;
    while (start < utf8.size()) {
        int end = std::min<int>(start + 45, utf8.size());
        // Never cut inside a character: back up over continuation bytes.
        while (end < utf8.size() && end > start &&
               (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            --end;
        // Each word after the first goes on a continuation line (CR LF and a blank), and decoders
        // ignore that whitespace between adjacent encoded words.
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=";
        start = end;
    }
    return out;
}

// Every line end, whether CR LF, a lone CR or a lone LF, becomes CR LF: "a", CR, "b", LF, "c", CR,
// LF gives "a", "b" and "c" each followed by CR LF.
QByteArray WithCrLf(const QString& text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    // Leaves room for about one added CR per 32 bytes, so most texts are built without
    // reallocating.
    out.reserve(in.size() + in.size() / 32 + 2);
    for (int i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '\r') {
            out += "\r\n";
            // A CR followed by LF is one line end, and skipping the LF keeps it from becoming a
            // second, empty line.
            if (i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The login check and the password check share this text, so both refusals read the same.
const QString LoginUnsafeEnglish =
    QStringLiteral("The login name or the password holds a line break or a character the mail "
                   "server cannot take. Nothing was sent.");

} // namespace

bool IsMailHostName(const QString& host)
{
    // Only the first character and the set of characters are checked; the empty name is refused as
    // well.
    if (host.isEmpty() || host.startsWith(QLatin1Char('-')) || host.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : host)
        if (!IsHostNameChar(c))
            return false;
    return true;
}

// out may be null to test a setting alone, and *out is written only on success.
bool ParseMailSecurity(const QString& setting, MailSecurity* out)
{
    const QString s = setting.trimmed();
    MailSecurity security;
    // A blank setting means StartTls, the same default that MailAccount starts with.
    if (s.isEmpty() || s.compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0)
        security = MailSecurity::StartTls;
    else if (s.compare(QLatin1String("TLS"), Qt::CaseInsensitive) == 0)
        security = MailSecurity::Tls;
    else if (s.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0)
        security = MailSecurity::None;
    else
        return false;
    if (out)
        *out = security;
    return true;
}

int DefaultMailPort(MailSecurity security)
{
    switch (security) {
    case MailSecurity::StartTls:
        return 587;
    case MailSecurity::Tls:
        return 465;
    case MailSecurity::None:
        break;
    }
    return 25;
}

bool IsLoopbackHost(const QString& host)
{
    // Tries the name "localhost", then 127.x.y.z (also in IPv4-mapped form "::ffff:127.x.y.z"),
    // then the IPv6 loopback.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // 127.0.0.0/8, written as four decimal numbers.
    static const QRegularExpression v4(
        QStringLiteral("^(?:::ffff:)?127\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = v4.match(host);
    if (m.hasMatch()) {
        for (int i = 1; i <= 3; ++i)
            if (m.captured(i).toInt() > 255)
                return false;
        return true;
    }
    // A host without a colon cannot be IPv6 here, and one with a zone is refused, so "::1%lo" does
    // not count as loopback.
    if (!host.contains(QLatin1Char(':')) || host.contains(QLatin1Char('%')))
        return false;
    // QUrl writes an IPv6 address in its shortest form.
    QUrl url;
    url.setHost(host, QUrl::StrictMode);
    return url.isValid() && url.host() == QLatin1String("::1");
}

bool ParseMailServer(const QString& server, MailServerAddress* out, QString* error, int defaultPort)
{
    // Stores the reason only when error is given and returns false, so each refusal below is a
    // single return.
    const auto refuse = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString s = server.trimmed();
    if (s.isEmpty())
        return refuse(
            ProgramText(Text::NoMailServer,
                        QStringLiteral("No mail server is set. Enter its name (host or host:port) "
                                       "as the mail server setting on the Configure page.")));

    // port stays null unless a ":port" is found, and only then does the check below replace
    // defaultPort.
    QString host = s;
    QString port;
    // Bracketed form: "[::1]:2525" gives host "::1" and port "2525"; any text after ']' must begin
    // with ':'.
    if (s.startsWith(QLatin1Char('['))) {
        const int close = s.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refuse(ProgramText(Text::ServerBracket,
                                      QStringLiteral("The mail server setting \"%1\" is not a "
                                                     "valid address: the closing ] is missing."))
                              .arg(server));
        host = s.mid(1, close - 1);
        const QString rest = s.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return refuse(
                    ProgramText(
                        Text::ServerAddress,
                        QStringLiteral("The mail server setting \"%1\" is not a valid address."))
                        .arg(server));
            port = rest.mid(1);
        }
        if (!IsIpv6Address(host))
            return refuse(
                ProgramText(
                    Text::ServerIpv6,
                    QStringLiteral(
                        "The mail server setting \"%1\" does not hold a valid IPv6 address."))
                    .arg(server));
    } else if (s.count(QLatin1Char(':')) == 1) {
        // Exactly one colon means host:port; an IPv6 address always holds at least two colons, so
        // it never arrives here.
        const int colon = s.indexOf(QLatin1Char(':'));
        host = s.left(colon);
        port = s.mid(colon + 1);
        if (!IsMailHostName(host))
            return refuse(
                ProgramText(Text::ServerHostName,
                            QStringLiteral(
                                "The mail server setting \"%1\" does not hold a valid host name."))
                    .arg(server));
    } else if (s.count(QLatin1Char(':')) > 1) {
        // Two or more colons without brackets: the whole setting must be an IPv6 address, and no
        // port can follow it, so defaultPort is used.
        if (!IsIpv6Address(host))
            return refuse(ProgramText(Text::ServerAddress,
                                      QStringLiteral(
                                          "The mail server setting \"%1\" is not a valid address."))
                              .arg(server));
    } else if (!IsMailHostName(host)) {
        return refuse(
            ProgramText(
                Text::ServerHostName,
                QStringLiteral("The mail server setting \"%1\" does not hold a valid host name."))
                .arg(server));
    }

    int portNumber = defaultPort;
    if (!port.isNull()) {
        bool ok = false;
        portNumber = port.toInt(&ok);
        // The digit pattern refuses what toInt would still take, such as a sign, and more than
        // five digits; the range test then refuses 0 and anything above 65535.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        if (!ok || !digits.match(port).hasMatch() || portNumber < 1 || portNumber > 65535)
            return refuse(
                ProgramText(
                    Text::ServerPort,
                    QStringLiteral(
                        "The mail server setting \"%1\" holds an invalid port number: \"%2\"."))
                    .arg(server, port));
    }
    // out is written only after every test has passed, so a refusal leaves it untouched.
    if (out) {
        out->host = host;
        out->port = portNumber;
    }
    return true;
}

// Example: "Ann <a1>; b2  c3" is cut into "Ann <a1>" and " b2  c3", which give a1, b2 and c3. Only
// the first <...> of a part counts and the rest of that part is dropped, and "<>" or "< >" gives
// nothing.
QStringList EnvelopeRecipients(const QString& recipients)
{
    static const QRegularExpression groupSeparators(QStringLiteral("[,;]"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression angle(QStringLiteral("<([^<>]*)>"));
    QStringList out;
    for (const QString& group : recipients.split(groupSeparators)) {
        const QRegularExpressionMatch m = angle.match(group);
        if (m.hasMatch()) {
            const QString address = m.captured(1).trimmed();
            if (!address.isEmpty())
                out << address;
            continue;
        }
        for (const QString& word : group.split(blanks, Qt::SkipEmptyParts))
            out << word;
    }
    return out;
}

QString CheckMailFields(const MailMessage& message)
{
    // Line breaks are tested first, on the raw fields, because the trimming done by later tests
    // would hide a CR or LF at either end.
    if (HasLineBreak(message.recipients))
        return ProgramText(
            Text::RecipientLineBreak,
            QStringLiteral("The recipient address holds a line break. Nothing was sent."));
    if (HasLineBreak(message.sender))
        return ProgramText(
            Text::SenderLineBreak,
            QStringLiteral(
                "Your e-mail address (the sender) holds a line break. Nothing was sent."));
    if (HasLineBreak(message.subject))
        return ProgramText(Text::SubjectLineBreak,
                           QStringLiteral("The subject holds a line break. Nothing was sent."));
    if (message.sender.trimmed().isEmpty())
        return ProgramText(Text::NoSender,
                           QStringLiteral("Your own e-mail address (the sender) is not set. Enter "
                                          "it on the Configure page. Nothing was sent."));
    // The sender goes whole into the From header, so angle brackets or a blank inside it (blanks
    // at the ends are allowed) are refused.
    if (message.sender.contains(QLatin1Char('<')) || message.sender.contains(QLatin1Char('>')) ||
        message.sender.trimmed().contains(QLatin1Char(' ')))
        return ProgramText(
                   Text::SenderNotPlain,
                   QStringLiteral(
                       "Your e-mail address \"%1\" is not a plain address. Nothing was sent."))
            .arg(message.sender);
    if (!IsPlainAscii(message.sender))
        return ProgramText(
                   Text::SenderNotAscii,
                   QStringLiteral("Your e-mail address \"%1\" holds characters other than plain "
                                  "ASCII, which the mail server cannot take. Nothing was sent."))
            .arg(message.sender);
    // The addresses are checked as the envelope will carry them, after any display name has been
    // dropped, so a non-ASCII name in "Name <addr>" still passes.
    const QStringList rcpt = EnvelopeRecipients(message.recipients);
    if (rcpt.isEmpty())
        return ProgramText(Text::NoRecipient,
                           QStringLiteral("No recipient address was given. Nothing was sent."));
    for (const QString& r : rcpt)
        if (r.contains(QLatin1Char('<')) || r.contains(QLatin1Char('>')) || !IsPlainAscii(r))
            return ProgramText(Text::RecipientInvalid,
                               QStringLiteral(
                                   "The recipient address \"%1\" is not valid. Nothing was sent."))
                .arg(r);
    return {};
}

QString NewMessageId(const QString& sender)
{
    // The domain is the text between the first and second '@' of the sender. When it is missing or
    // not a plain host name, a fixed fallback keeps the ID well formed, and a fresh UUID makes the
    // left side unique.
    QString domain = sender.section(QLatin1Char('@'), 1).trimmed();
    if (domain.isEmpty() || !IsMailHostName(domain))
        domain = QStringLiteral("tolvane.invalid");
    return QLatin1Char('<') + QUuid::createUuid().toString(QUuid::WithoutBraces) +
           QLatin1Char('@') + domain + QLatin1Char('>');
}

QByteArray ComposeMessage(const MailMessage& message, const QDateTime& date,
                          const QString& messageId)
{
    QByteArray m;
    // One allocation for a large entity (a package may be tens of megabytes).
    m.reserve(message.entity.size() + message.extraHeaders.size() + message.body.size() * 3 / 2 +
              1024);
    // Only the subject is encoded. From and To go in as UTF-8 unchanged, and a line break in them
    // would break the header, which is why CheckMailFields refuses one.
    m += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    m += "From: " + message.sender.trimmed().toUtf8() + "\r\n";
    m += "To: " + message.recipients.toUtf8() + "\r\n";
    m += "Subject: " + EncodeHeaderValue(message.subject) + "\r\n";
    m += "Message-ID: " + messageId.toLatin1() + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    // extraHeaders come before the entity, so they sit among the message headers just above the
    // entity's own Content-* lines.
    m += message.extraHeaders;
    // An entity brings its own Content-* lines, empty line and body. Without one, a plain-text
    // body is sent as 8bit UTF-8 with every line end made CR LF.
    if (!message.entity.isEmpty()) {
        m += message.entity;
    } else {
        m += "Content-Type: text/plain; charset=UTF-8\r\n";
        m += "Content-Transfer-Encoding: 8bit\r\n";
        m += "\r\n";
        m += WithCrLf(message.body);
    }
    // The last line is always complete before the transport ends the data.
    if (!m.endsWith("\r\n"))
        m += "\r\n";
    return m;
}

// Checks the server with the port that the account's security implies, then the login, then the
// two rules for None, and returns the text of the first failure. Example: security None with
// server "mail" is refused because mail is not a loopback host, even with no login.
QString CheckMailAccount(const QString& server, const MailAccount& account)
{
    MailServerAddress address;
    QString why;
    // ParseMailServer's own refusal text is passed on unchanged.
    if (!ParseMailServer(server, &address, &why, DefaultMailPort(account.security)))
        return why;
    if (HasLineBreak(account.login) || !IsPlainAscii(account.login))
        return ProgramText(Text::MailLoginUnsafe, LoginUnsafeEnglish);
    if (account.security == MailSecurity::None && !IsLoopbackHost(address.host))
        return ProgramText(Text::MailNoneNotLocal,
                           QStringLiteral("The mail server %1 is not on this computer, so the "
                                          "connection must be secured: set the mail security to "
                                          "STARTTLS or TLS on the Configure page. Nothing was "
                                          "sent."))
            .arg(address.host);
    // A login over a plain connection would give the password away.
    if (account.security == MailSecurity::None && !account.login.isEmpty())
        return ProgramText(Text::MailNoneWithLogin,
                           QStringLiteral("A login is set but the mail security is None: the "
                                          "password would travel unencrypted. Set the mail "
                                          "security to STARTTLS or TLS, or clear the login. "
                                          "Nothing was sent."));
    return {};
}

// Only CR and LF are refused here; unlike the login, the password may hold non-ASCII characters.
QString CheckMailPassword(const QString& password)
{
    if (password.contains(QLatin1Char('\r')) || password.contains(QLatin1Char('\n')))
        return ProgramText(Text::MailLoginUnsafe, LoginUnsafeEnglish);
    return {};
}

} // namespace tolvane
