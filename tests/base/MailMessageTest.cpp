// The mail settings' rules, the recipients and the message text as it goes to the server.

#include "RawMail.h"

#include "base/MailMessage.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

TEST(MailAccountRules, SecurityPortsAndLoopback)
{
    const struct
    {
        const char* setting;
        bool ok;
        MailSecurity security;
        int port;
    } securities[] = {
        {"", true, MailSecurity::StartTls, 587}, {" starttls ", true, MailSecurity::StartTls, 587},
        {"TLS", true, MailSecurity::Tls, 465},   {"none", true, MailSecurity::None, 25},
        {"SSL", false, MailSecurity::None, 0},   {"STARTTLS\nTLS", false, MailSecurity::None, 0},
    };
    for (const auto& c : securities) {
        SCOPED_TRACE(c.setting);
        MailSecurity security = MailSecurity::None;
        ASSERT_EQ(ParseMailSecurity(c.setting, &security), c.ok);
        if (c.ok) {
            EXPECT_EQ(security, c.security);
            EXPECT_EQ(DefaultMailPort(security), c.port);
            MailServerAddress address;
            ASSERT_TRUE(
                ParseMailServer("mail.example.org", &address, nullptr, DefaultMailPort(security)));
            EXPECT_EQ(address.port, c.port);
        }
    }

    const struct
    {
        const char* host;
        bool loopback;
    } hosts[] = {
        {"localhost", true},
        {"LOCALHOST", true},
        {"127.0.0.1", true},
        {"127.1.2.3", true},
        {"::1", true},
        {"0:0:0:0:0:0:0:1", true},
        {"127.0.0.256", false},
        {"128.0.0.1", false},
        {"localhost.evil.test", false},
        {"127.0.0.1.evil.test", false},
        {"::2", false},
        {"mail.example.org", false},
    };
    for (const auto& c : hosts)
        EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(MailRules, ServerSetting)
{
    struct Case
    {
        const char* setting;
        bool ok;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"mail.example.org", true, "mail.example.org", 25},
        {"  localhost ", true, "localhost", 25},
        {"127.0.0.1:2525", true, "127.0.0.1", 2525},
        {"[::1]:2526", true, "::1", 2526},
        {"[::1]", true, "::1", 25},
        {"::1", true, "::1", 25},
        {"::ffff:192.0.2.1", true, "::ffff:192.0.2.1", 25},
        {"[fe80::1%eth0]:587", true, "fe80::1%eth0", 587},
        {"", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:25x", false, "", 0},
        {"host:+25", false, "", 0},
        // Anything that could change what the server URL means is refused.
        {"evil.example/path", false, "", 0},
        {"user@host", false, "", 0},
        {"two words", false, "", 0},
        {"host?query", false, "", 0},
        {"-oProxy", false, "", 0},
        {"[not-v6]:25", false, "", 0},
        {"[1.2.3.4]:25", false, "", 0},
        {"[::1%a/b]:25", false, "", 0},
        {"[::1%]:25", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        MailServerAddress address;
        QString why;
        EXPECT_EQ(ParseMailServer(QString::fromUtf8(c.setting), &address, &why), c.ok);
        if (c.ok) {
            EXPECT_EQ(address.host, QString::fromUtf8(c.host));
            EXPECT_EQ(address.port, c.port);
        } else {
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

TEST(MailRules, EnvelopeRecipientsSplitTheTypedString)
{
    struct Case
    {
        const char* typed;
        QStringList envelope;
    };
    const Case cases[] = {
        {"a@x.test", {"a@x.test"}},
        {"a@x.test, b@y.test;c@z.test", {"a@x.test", "b@y.test", "c@z.test"}},
        {"a@x.test b@y.test\tc@z.test", {"a@x.test", "b@y.test", "c@z.test"}},
        {"Alice Smith <a@x.test>; b@y.test", {"a@x.test", "b@y.test"}},
        {" , ; ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(EnvelopeRecipients(QString::fromUtf8(c.typed)), c.envelope);
    }
}

TEST(MailRules, HeaderFieldsWithLineBreaksAreRefused)
{
    const MailMessage good{"me@x.test", "you@y.test", "Hello", "body"};
    EXPECT_TRUE(CheckMailFields(good).isEmpty());

    const struct
    {
        MailMessage message;
    } refused[] = {
        {{"me@x.test", "you@y.test\r\nBcc: spy@z.test", "Hello", "body"}},
        {{"me@x.test", "you@y.test\nBcc: spy@z.test", "Hello", "body"}},
        {{"me@x.test", "you@y.test", "Hi\rBcc: spy@z.test", "body"}},
        {{"me@x.test\n", "you@y.test", "Hello", "body"}},
        {{"", "you@y.test", "Hello", "body"}},
        {{"me@x.test", " ; ", "Hello", "body"}},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(CheckMailFields(r.message).isEmpty()) << r.message.recipients.toStdString();
}

TEST(MailRules, ComposedMessage)
{
    const MailMessage message{"me@x.test", "you@y.test, Ann <ann@z.test>", "Grüße aus Köln",
                              "line one\nline two\r\n.dot line\rlast"};
    const QDateTime date(QDate(2026, 12, 13), QTime(13, 40), Qt::UTC);
    const QString raw = QString::fromUtf8(ComposeMessage(message, date, "<id@x.test>"));

    EXPECT_EQ(Header(raw, "Date"), "13 Dec 2026 13:40:00 +0000");
    EXPECT_EQ(Header(raw, "From"), "me@x.test");
    EXPECT_EQ(Header(raw, "To"), "you@y.test, Ann <ann@z.test>");
    EXPECT_EQ(Header(raw, "Message-ID"), "<id@x.test>");
    EXPECT_EQ(Header(raw, "MIME-Version"), "1.0");
    EXPECT_EQ(Header(raw, "Content-Type"), "text/plain; charset=UTF-8");
    // A non-ASCII subject travels as an encoded word of UTF-8.
    const QString subject = Header(raw, "Subject");
    ASSERT_TRUE(subject.startsWith("=?UTF-8?B?") && subject.endsWith("?="));
    EXPECT_EQ(
        QString::fromUtf8(QByteArray::fromBase64(subject.mid(10, subject.size() - 12).toLatin1())),
        "Grüße aus Köln");
    // Every line end of the body is CR LF, and the message ends with one.
    EXPECT_EQ(Body(raw), "line one\r\nline two\r\n.dot line\r\nlast\r\n");
    EXPECT_FALSE(raw.contains(QRegularExpression("[^\r]\n")));

    EXPECT_TRUE(NewMessageId("me@x.test").endsWith("@x.test>"));
    EXPECT_NE(NewMessageId("me@x.test"), NewMessageId("me@x.test"));
}
