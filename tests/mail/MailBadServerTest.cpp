// Mail servers that misbehave, for real on 127.0.0.1 (smtp_misbehave.py): a connection dropped
// right after STARTTLS, a temporary then a final refusal, a server that stalls, and a 50 MB
// package. Each must end with a clear message and nothing delivered twice.

#include "SecureSmtpServer.h"
#include "TestSupport.h"

#include "actions/MailComposer.h"
#include "actions/MailDelivery.h"
#include "base/Text.h"
#include "mail/MailTransport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

const MailMessage kMessage{"me@x.test", "you@y.test", "Hello", "body text"};
const MailAccount kPlain{MailSecurity::None, "", "", ""}; // the servers are on this computer

TestCertificates& Certificates()
{
    static TestCertificates certs;
    return certs;
}

class MisbehavingServer
{
public:
    explicit MisbehavingServer(const QString& mode, const QStringList& replies = {})
    {
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start("/usr/bin/python3",
                      QStringList{TOLVANE_SOURCE_DIR "/tests/mail/smtp_misbehave.py",
                                  QString::number(port), mode, outdir.path(), Certificates().cert(),
                                  Certificates().key()} +
                          replies);
        listening = process.waitForReadyRead(30000);
    }
    ~MisbehavingServer()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    QString server() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    // Messages received ("data") or accepted ("msg").
    int count(const char* kind) const
    {
        return int(QDir(outdir.path()).entryList({QString(kind) + "-*"}, QDir::Files).size());
    }
    qint64 size(int n) const
    {
        return ReadFile(QDir(outdir.path()).filePath(QStringLiteral("data-%1").arg(n)))
            .toLongLong();
    }

    QTemporaryDir outdir;
    QProcess process;
    int port = 0;
    bool listening = false;
};

// The progress window of a send under way, once it shows.
QProgressDialog* VisibleMailProgress()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(w);
            p && p->objectName() == "MailProgress" && p->isVisible())
            return p;
    return nullptr;
}

// A context mailing through `server` without TLS (the server is on this computer).
struct PlainAccount
{
    explicit PlainAccount(const QString& server)
    {
        appDir->setItem(4, server);
        appDir->setItem(5, "me@sender.test");
        appDir->setItem(Setting::MailSecurity, "None");
        appDir->setItem(Setting::MailLogin, "");
        t.load(*appDir);
    }
    std::unique_ptr<FixtureAppDir> appDir = MakeFixtureAppDir();
    TestContext t;
};

} // namespace

// A message still going out when the user cancels: the send stops there and nothing arrives.
// The server reads slowly, so the cancel comes while the message is under way whatever the
// machine's speed.
TEST(MailBadServer, ProgressIsReportedAndCancelStopsTheSend)
{
    MisbehavingServer server("slow-data");
    ASSERT_TRUE(server.listening);
    MailMessage big = kMessage;
    // Lines as mail has them (at most 998 octets).
    big.body = QString(QString(76, QLatin1Char('x')) + "\r\n").repeated(32 * 1024 * 1024 / 78);

    MailTransport transport;
    qint64 lastSent = -1;
    qint64 total = 0;
    bool stop = false;
    transport.onProgress = [&](qint64 sent, qint64 size) {
        lastSent = sent;
        total = size;
        stop = sent > 0; // cancel once the message has begun to go out
    };
    transport.cancelled = [&] { return stop; };
    const MailResult r = transport.send(server.server(), big, kPlain);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.mayHaveArrived);
    EXPECT_EQ(r.stage, MailStage::Data);
    EXPECT_TRUE(r.error.contains("stopped the send")) << r.error.toStdString();
    EXPECT_GT(lastSent, 0);
    EXPECT_GT(total, 32 * 1024 * 1024);
    EXPECT_LT(lastSent, total);
    // The server has read all that came before the connection ended: no message among it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.count("closed") == 1; }, 60000));
    EXPECT_EQ(server.count("msg"), 0);
    EXPECT_EQ(server.count("data"), 0);
}

TEST(MailBadServer, ConnectionDroppedRightAfterStartTls)
{
    ASSERT_TRUE(Certificates().ok);
    for (const char* mode : {"drop-after-starttls", "drop-after-handshake"}) {
        SCOPED_TRACE(mode);
        MisbehavingServer server(mode);
        ASSERT_TRUE(server.listening);
        MailTransport transport;
        transport.setStageTimeout(5000);
        const MailAccount account{MailSecurity::StartTls, "ann", "s3cret pass",
                                  Certificates().ca()};
        const MailResult r = transport.send(server.server(), kMessage, account);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.attempted);
        EXPECT_EQ(r.stage, MailStage::Connect);
        EXPECT_FALSE(r.mayHaveArrived);
        EXPECT_FALSE(r.loginRefused);
        EXPECT_TRUE(r.error.contains(server.server())) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains("stage 1 of 4")) << r.error.toStdString();
        EXPECT_FALSE(r.error.contains("s3cret"));
        EXPECT_EQ(server.count("data"), 0);
    }
}

// A 4xx refusal is offered again and the retry goes through once; a 5xx one is final and is
// not offered again.
TEST(MailBadServer, TemporaryRefusalIsRetriedFinalOneIsNot)
{
    const struct
    {
        const char* name;
        QStringList replies;
        bool sent;
        int questions; // "try again?" asked
        int accepted;
    } cases[] = {
        {"4xx then 5xx", {"451 4.3.0 Try again later", "554 5.7.1 Refused for good"}, false, 1, 0},
        {"4xx then accepted", {"451 4.3.0 Try again later", "250 2.0.0 Queued"}, true, 1, 1},
        {"5xx at once", {"552 5.3.4 Message too big"}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MisbehavingServer server("replies", c.replies);
        ASSERT_TRUE(server.listening);
        PlainAccount account(server.server());
        account.t.prompts.setNextAnswer(true);
        account.t.prompts.setNextAnswer(true);
        EXPECT_EQ(SendMailWithAccount(account.t.ctx, kMessage), c.sent);

        int questions = 0;
        for (const auto& record : account.t.prompts.records())
            questions += record.kind == ScriptedPrompts::Kind::Question;
        EXPECT_EQ(questions, c.questions);
        const QStringList messages = account.t.prompts.messages();
        ASSERT_EQ(messages.size(), c.questions + (c.sent ? 0 : 1));
        for (int i = 0; i < messages.size(); ++i) {
            // Each refusal names the server, the stage and the server's own words.
            EXPECT_TRUE(messages[i].contains(server.server())) << messages[i].toStdString();
            EXPECT_TRUE(messages[i].contains("stage 3 of 4"));
            EXPECT_TRUE(messages[i].contains(c.replies[i])) << messages[i].toStdString();
        }
        EXPECT_EQ(server.count("data"), c.questions + 1);
        EXPECT_EQ(server.count("msg"), c.accepted);
    }
}

TEST(MailBadServer, StallingServerEndsInBoundedTimeWithTheWindowResponsive)
{
    MisbehavingServer server("stall-greeting");
    ASSERT_TRUE(server.listening);
    MailTransport transport;
    transport.setStageTimeout(1500);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(100);
    QElapsedTimer clock;
    clock.start();
    const MailResult r = transport.send(server.server(), kMessage, kPlain);
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_GT(ticks, 5); // the event loop ran all along
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stage, MailStage::Connect);
    EXPECT_FALSE(r.mayHaveArrived);
    EXPECT_TRUE(r.error.contains("no sign of progress for 1.5 seconds")) << r.error.toStdString();
}

// The whole message went out and the server never answers: whether it stops by time-out or by
// the progress window's Cancel, the message may have arrived, so it is never sent again.
TEST(MailBadServer, NoAnswerAfterTheMessageIsNeverSentAgain)
{
    {
        MisbehavingServer server("stall-after-data");
        ASSERT_TRUE(server.listening);
        MailTransport transport;
        transport.setStageTimeout(1500);
        const MailResult r = transport.send(server.server(), kMessage, kPlain);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.stage, MailStage::Data);
        EXPECT_TRUE(r.mayHaveArrived);
        EXPECT_TRUE(r.error.contains("may already have arrived")) << r.error.toStdString();
    }

    MisbehavingServer server("stall-after-data");
    ASSERT_TRUE(server.listening);
    PlainAccount account(server.server());
    account.t.prompts.setNextAnswer(true); // would send it again if asked
    bool cancelled = false;
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (QProgressDialog* p = VisibleMailProgress(); p && server.count("data") == 1) {
            p->cancel();
            cancelled = true;
        }
    });
    cancel.start(50);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(SendMailWithAccount(account.t.ctx, kMessage));
    EXPECT_LT(clock.elapsed(), 20000); // well before the 30 s time-out
    EXPECT_TRUE(cancelled);
    const QStringList messages = account.t.prompts.messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(
        messages[0].startsWith(account.t.ctx.LangText(Text::MailHandedOver)
                                   .arg(server.server(), account.t.ctx.LangText(Text(374)))))
        << messages[0].toStdString();
    EXPECT_EQ(account.t.prompts.records().size(), 1u); // no "try again?"
    QTest::qWait(500);
    EXPECT_EQ(server.count("data"), 1);
}

namespace {

// Resident memory of this process, in bytes: now ("VmRSS") or its peak ("VmHWM").
qint64 MemoryFigure(const char* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

} // namespace

// A 50 MB package goes out with the progress window moving, once, and the program holds only a
// small number of copies of it at a time.
TEST(MailBadServer, FiftyMegabytePackage)
{
    MisbehavingServer server("replies");
    ASSERT_TRUE(server.listening);
    PlainAccount account(server.server());
    constexpr qint64 kSize = 50 * 1024 * 1024;
    {
        // PGP's armoured output for the package.
        QByteArray armour = "-----BEGIN PGP MESSAGE-----\n\n";
        armour.reserve(kSize + 100);
        const QByteArray line = QByteArray(48, 'p').toBase64() + '\n';
        while (armour.size() < kSize)
            armour += line;
        armour += "-----END PGP MESSAGE-----\n";
        ASSERT_TRUE(WriteFile(account.t.ctx.OutputTempFile, armour));
    }
    MailPlan plan;
    plan.shape = MailPlan::Shape::Package;
    account.t.prompts.setNextInput("Your package");

    QList<int> shown; // the progress window's values while it showed
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QProgressDialog* p = VisibleMailProgress())
            shown << p->value();
    });
    watch.start(20);
    // Measure the peak from here on ("5" resets it).
    QFile clear("/proc/self/clear_refs");
    const bool measured = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    const qint64 before = MemoryFigure("VmRSS");
    DeliverOutputByEmail(account.t.ctx, "you@y.test", false, &plan);
    const qint64 peak = MemoryFigure("VmHWM");
    watch.stop();

    EXPECT_EQ(account.t.prompts.messages(), QStringList{account.t.ctx.LangText(Text(63))});
    ASSERT_EQ(server.count("msg"), 1);
    EXPECT_GT(server.size(1), kSize);
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](int v) { return v > 0 && v < 100; }))
        << "progress seen: " << shown.size();
    if (measured) {
        const double copies = double(peak - before) / double(kSize);
        std::fprintf(stderr,
                     "50 MB package: peak RSS %.0f MB over %.0f MB before, %.2f message sizes\n",
                     peak / 1048576.0, before / 1048576.0, copies);
        RecordProperty("peak_rss_growth_in_message_sizes",
                       QByteArray::number(copies, 'f', 2).constData());
#if !defined(__SANITIZE_ADDRESS__)
        // The sanitizer's redzones and quarantine make the heap larger than the program's.
        EXPECT_LT(copies, 4.0);
#endif
    }
}
