// E-mail delivery: the transport and GO's e-mail branch end to end against a real SMTP server
// on 127.0.0.1.

#include "RawMail.h"
#include "TestSupport.h"

#include "actions/MailDelivery.h"
#include "mail/MailTransport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The system picks an unused port for the probe bound to port 0. The probe closes when the
// function returns, so the port is free but not held, and another process could take it before the
// caller listens on it.
int FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A real SMTP server (aiosmtpd) with the recording handler of smtp_sink.py.
class SmtpSink
{
public:
    // Starts aiosmtpd as a child Python process with the recording handler. Any extra arguments go
    // before the output directory, which must come last. If no greeting arrives within 30 s,
    // listening stays false, so each test asserts it before sending.
    explicit SmtpSink(const QStringList& extraArguments = {})
    {
        port = FreePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The directory holding smtp_sink.py goes on PYTHONPATH so that "-c
        // smtp_sink.RecordingSink" can import the handler class.
        env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(TOLVANE_SOURCE_DIR "/tests/mail"));
        process.setProcessEnvironment(env);
        // The server's stderr goes straight to the test's output, so Python errors are visible
        // when the sink fails to start.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList arguments = QStringList{"-m",
                                                  "aiosmtpd",
                                                  "-n",
                                                  "-l",
                                                  QStringLiteral("127.0.0.1:%1").arg(port),
                                                  "-c",
                                                  "smtp_sink.RecordingSink"} +
                                      extraArguments + QStringList{outdir.path()};
        process.start(QStringLiteral("/usr/bin/python3"), arguments);
        // Ready once it accepts a connection and greets.
        listening = WaitUntil(
            [&] {
                // Each poll opens a new connection, allowing 200 ms to connect and 2 s for the
                // greeting. A refused connection returns false, and WaitUntil keeps retrying until
                // its 30 s run out.
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, quint16(port));
                if (!s.waitForConnected(200))
                    return false;
                // Only a reply starting with "220" counts as a ready server. The QUIT that follows
                // ends the probe's session so it does not linger.
                const bool greeted = s.waitForReadyRead(2000) && s.readAll().startsWith("220");
                s.write("QUIT\r\n");
                s.waitForBytesWritten(500);
                return greeted;
            },
            30000);
    }
    // Killing and then waiting up to 5 s keeps the server process from outliving the test that
    // started it.
    ~SmtpSink()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    QString server() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    // Returns one JSON object for each msg-*.json file the handler wrote, sorted by file name. A
    // file that fails to parse yields an empty object rather than being skipped.
    QList<QJsonObject> messages() const
    {
        QList<QJsonObject> out;
        const QDir dir(outdir.path());
        for (const QString& name :
             dir.entryList({QStringLiteral("msg-*.json")}, QDir::Files, QDir::Name))
            out << QJsonDocument::fromJson(ReadFile(dir.filePath(name))).object();
        return out;
    }

    QTemporaryDir outdir;
    QProcess process;
    int port = 0;
    bool listening = false;
};

// A value that is not an array gives an empty list, and an element that is not a string becomes an
// empty string.
QStringList Strings(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& e : v.toArray())
        out << e.toString();
    return out;
}

} // namespace

// --- the transport against real servers ---

TEST(MailTransport, EachFailingStageIsNamedWithTheServersAnswer)
{
    SmtpSink sink;
    ASSERT_TRUE(sink.listening);
    // The test expects the sink to fail each recipient address at the listed stage, with a reply
    // starting with the listed code.
    struct Case
    {
        const char* recipient;
        MailStage stage;
        const char* stageText;
        const char* reply;
    };
    const Case cases[] = {
        {"reject@y.test", MailStage::Envelope, "stage 2 of 4", "550 5.1.1"},
        {"nodata@y.test", MailStage::Data, "stage 3 of 4", "554 5.6.0"},
        {"badquit@y.test", MailStage::Quit, "stage 4 of 4", "554 5.0.0"},
    };
    // Each case uses a fresh transport with its default settings and the send overload that takes
    // no account.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recipient);
        const MailResult r =
            MailTransport().send(sink.server(), {"me@x.test", c.recipient, "s", "body"});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.stage, c.stage);
        EXPECT_TRUE(r.error.contains(c.stageText)) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(c.reply)) << r.error.toStdString();
    }
    // Only the message whose QUIT failed got as far as the server's mailbox, and the error
    // says it was accepted.
    ASSERT_EQ(sink.messages().size(), 1);
    EXPECT_EQ(Strings(sink.messages()[0]["rcpt_tos"]), QStringList{"badquit@y.test"});
}

TEST(MailTransport, ASilentServerTimesOutWhileTheWindowStaysResponsive)
{
    // Accepts the connection and never greets.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Keeping the accepted sockets leaves the connection open, so the client waits for a greeting
    // instead of seeing a close. Qt makes each socket a child of the server, so it goes away with
    // the server.
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection,
                     [&] { held << silent.nextPendingConnection(); });

    int ticks = 0;
    QTimer ui;
    QObject::connect(&ui, &QTimer::timeout, [&] { ++ticks; });
    // At 50 ms per tick, a 1.5 s wait lets the timer fire about 30 times if the event loop keeps
    // running. The test asks for more than 5.
    ui.start(50);

    MailTransport transport;
    // With a 1500 ms stage timeout, the elapsed time must be at least 1400 ms (a 100 ms margin for
    // timer coarseness) and under 20 s.
    transport.setStageTimeout(1500);
    QElapsedTimer clock;
    clock.start();
    const MailResult r = transport.send(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()),
                                        {"me@x.test", "you@y.test", "s", "body"});
    const qint64 took = clock.elapsed();

    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stage, MailStage::Connect);
    EXPECT_TRUE(r.error.contains("stage 1 of 4")) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("no sign of progress")) << r.error.toStdString();
    EXPECT_GE(took, 1400);
    EXPECT_LT(took, 20000);
    // The event loop ran during the send: the accepted connection and the timer were served.
    EXPECT_EQ(held.size(), 1);
    EXPECT_GT(ticks, 5);
}

TEST(MailTransport, StartTlsIsUsedWhenOfferedAndAnUntrustedCertificateStopsTheSend)
{
    // A server offering STARTTLS with a self-signed certificate: the client must take up the
    // offer, refuse the certificate, and send nothing in the clear.
    QTemporaryDir certDir;
    const QString cert = certDir.filePath("cert.pem");
    const QString key = certDir.filePath("key.pem");
    // Makes a self-signed RSA certificate valid for one day, with CN=localhost and an unencrypted
    // key. QProcess::execute returns a non-zero status if openssl fails or cannot start, and the
    // test then stops.
    ASSERT_EQ(
        QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                      "-subj", "/CN=localhost", "-keyout", key, "-out", cert}),
        0);
    // These options make the sink offer STARTTLS with that certificate. The transport is given no
    // CA, so the certificate has nothing to chain to.
    SmtpSink sink({"--tlscert", cert, "--tlskey", key});
    ASSERT_TRUE(sink.listening);

    const MailResult r =
        MailTransport().send(sink.server(), {"me@x.test", "you@y.test", "secret", "body"});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stage, MailStage::Connect);
    EXPECT_TRUE(r.error.contains("stage 1 of 4")) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("certificate", Qt::CaseInsensitive)) << r.error.toStdString();
    // An empty record shows that the subject "secret" and the body never reached the server, not
    // even in the clear.
    EXPECT_TRUE(sink.messages().isEmpty());
}

// --- GO's e-mail branch, end to end ---

class MailDeliveryTest : public ::testing::Test
{
protected:
    // Items set here apply to every test in the fixture. Item 5 shows up as the envelope sender,
    // and item 22 as the subject box's default.
    void SetUp() override
    {
        appDir = MakeFixtureAppDir();
        appDir->setItem(5, "me@sender.test");
        appDir->setItem(22, "Encrypted message");
        appDir->setItem(28, "None"); // the plain test server on 127.0.0.1
    }
    // Each test sets its own items (server, tagline flag, tagline file) first and calls load()
    // afterwards, because t reads the app directory only at load time.
    void load() { t.load(*appDir); }

    std::unique_ptr<FixtureAppDir> appDir;
    TestContext t;
};

TEST_F(MailDeliveryTest, OutputAndTaglineReachTheServer)
{
    SmtpSink sink;
    ASSERT_TRUE(sink.listening);
    appDir->setItem(4, sink.server());
    appDir->setItem(20, "No");
    load();

    // A long armoured output with LF line ends, and a line that begins with a dot.
    QString output = "-----BEGIN PGP MESSAGE-----\n\n";
    // 400 armoured lines plus one starting with a dot. The body comes back unchanged only if the
    // leading dot survives SMTP's data phase.
    for (int i = 0; i < 400; ++i)
        output += QStringLiteral("line %1 hQEMA5xKk7sRTmbVAQf/\n").arg(i);
    output += ".starts with a dot\n-----END PGP MESSAGE-----\n";
    ASSERT_TRUE(WriteFile(t.ctx.OutputTempFile, output.toUtf8()));
    // A tagline file beginning with the "-- " signature separator. Here the delivery flag is true
    // while item 20 is "No", and the tagline still appears in the body.
    ASSERT_TRUE(WriteFile(t.ctx.ConfigItem(3), "-- \nsent with Tolvane\n"));
    t.prompts.setNextInput("Quarterly figures");

    // The recipients mix commas, a semicolon and a display name. The server should get only the
    // three bare addresses, while the To header keeps the text as typed.
    DeliverOutputByEmail(t.ctx, "ann@one.test, bob@two.test; Carl <carl@three.test>", true);

    // The subject box: prompt 99, title 100, default Setting::DefaultSubject.
    ASSERT_FALSE(t.prompts.records().empty());
    const auto& ask = t.prompts.records().front();
    EXPECT_EQ(ask.kind, ScriptedPrompts::Kind::Input);
    EXPECT_EQ(ask.text, t.ctx.LangText(Text(99)));
    EXPECT_EQ(ask.title, t.ctx.LangText(Text(100)));
    EXPECT_EQ(ask.defaultValue, "Encrypted message");
    // Nothing went wrong, so the only message is 63.
    EXPECT_EQ(t.prompts.messages(), QStringList{t.ctx.LangText(Text(63))});

    ASSERT_TRUE(WaitUntil([&] { return sink.messages().size() == 1; }, 10000));
    const QJsonObject m = sink.messages()[0];
    EXPECT_EQ(m["mail_from"].toString(), "me@sender.test");
    EXPECT_EQ(Strings(m["rcpt_tos"]),
              (QStringList{"ann@one.test", "bob@two.test", "carl@three.test"}));
    const QString raw = m["data"].toString();
    EXPECT_EQ(Header(raw, "To"), "ann@one.test, bob@two.test; Carl <carl@three.test>");
    EXPECT_EQ(Header(raw, "From"), "me@sender.test");
    EXPECT_EQ(Header(raw, "Subject"), "Quarterly figures");
    // Replacing CR LF with LF first stops existing CR LF pairs from being doubled. For example,
    // "x\r\n-- \n" becomes "x\n-- \n" and then "x\r\n-- \r\n".
    QString expected = output + "\r\n-- \nsent with Tolvane\n";
    expected.replace("\r\n", "\n").replace("\n", "\r\n");
    EXPECT_EQ(Body(raw), expected);
}

// Here the flag is false and item 20 is "Yes", the reverse of the previous test, and the tagline
// is still added.
TEST_F(MailDeliveryTest, CancelledSubjectIsSentEmptyAndTaglineFollowsSetting20)
{
    SmtpSink sink;
    ASSERT_TRUE(sink.listening);
    appDir->setItem(4, sink.server());
    appDir->setItem(20, "Yes");
    load();
    ASSERT_TRUE(WriteFile(t.ctx.OutputTempFile, "decrypted text\n"));
    ASSERT_TRUE(WriteFile(t.ctx.ConfigItem(3), "my tagline"));
    // No prepared input: the subject box is cancelled.

    DeliverOutputByEmail(t.ctx, "you@there.test", false);

    EXPECT_EQ(t.prompts.messages(), QStringList{t.ctx.LangText(Text(63))});
    ASSERT_TRUE(WaitUntil([&] { return sink.messages().size() == 1; }, 10000));
    const QString raw = sink.messages()[0]["data"].toString();
    EXPECT_TRUE(raw.contains("\r\nSubject: \r\n")) << raw.toStdString();
    // Worked through: "decrypted text\n", a separating line break, then "my tagline", which has no
    // line end of its own and still gets a final CR LF.
    EXPECT_EQ(Body(raw), "decrypted text\r\n\r\nmy tagline\r\n");
}

TEST_F(MailDeliveryTest, FailuresShowOneReasonThenMessage63)
{
    SmtpSink sink; // listening, to show that a refused recipient string reaches no server
    ASSERT_TRUE(sink.listening);
    struct Case
    {
        QString server;
        QString recipients;
        QString expectInError;
    };
    const Case cases[] = {
        // Nothing listens on a fresh port.
        {QStringLiteral("127.0.0.1:%1").arg(FreePort()), "you@there.test", "stage 1 of 4"},
        {"", "you@there.test", "No mail server is set"},
        {"bad host", "you@there.test", "not hold a valid host name"},
        // Header injection through the address box.
        {sink.server(), "you@there.test\r\nBcc: spy@evil.test", "line break"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server.toStdString() + " / " + c.recipients.toStdString());
        appDir->setItem(4, c.server);
        // A new context on each pass keeps prompt records from piling up. The app directory is
        // shared, so item 4 is overwritten each time.
        TestContext t2;
        t2.load(*appDir);
        ASSERT_TRUE(WriteFile(t2.ctx.OutputTempFile, "text\n"));
        t2.prompts.setNextInput("subject");

        DeliverOutputByEmail(t2.ctx, c.recipients, false);

        const QStringList messages = t2.prompts.messages();
        // Every failure gives exactly two messages: the reason, then text 63, which is also the
        // only message after a successful send.
        ASSERT_EQ(messages.size(), 2);
        EXPECT_TRUE(messages[0].contains(c.expectInError)) << messages[0].toStdString();
        EXPECT_EQ(messages[1], t2.ctx.LangText(Text(63)));
    }
    // Even the injection case, which names the live sink, must leave nothing recorded.
    EXPECT_TRUE(sink.messages().isEmpty());
}

// Item 3 points at a file that does not exist while the tagline is requested. The send stops with
// a message naming the file.
TEST_F(MailDeliveryTest, MissingTaglineFileSendsNothing)
{
    SmtpSink sink;
    ASSERT_TRUE(sink.listening);
    appDir->setItem(4, sink.server());
    appDir->setItem(3, appDir->path() + "no-such-tagline.txt");
    load();
    ASSERT_TRUE(WriteFile(t.ctx.OutputTempFile, "text\n"));

    DeliverOutputByEmail(t.ctx, "you@there.test", true);

    const QStringList messages = t.prompts.messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].contains("no-such-tagline.txt"));
    EXPECT_EQ(messages[1], t.ctx.LangText(Text(63)));
    EXPECT_TRUE(sink.messages().isEmpty());
}
