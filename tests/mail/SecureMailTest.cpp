// Secure submission against a real server on 127.0.0.1 (TLS, a login, a throw-away CA), the
// password's life, and GO's PGP/MIME mail checked by a MIME parser and by gpg.

#include "GpgSupport.h"
#include "SecureSmtpServer.h"
#include "TestSupport.h"

#include "actions/ActionsPage.h"
#include "actions/MailDelivery.h"
#include "base/MailMime.h"
#include "base/Text.h"
#include "platform/MailTransport.h"
#include "platform/NetModule.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

const MailMessage kMessage{"me@x.test", "you@y.test", "Hello", "body text"};

TestCertificates& Certificates()
{
    static TestCertificates certs;
    return certs;
}

QStringList Types(const QJsonObject& node)
{
    QStringList out{node["type"].toString()};
    for (const QJsonValue& part : node["parts"].toArray())
        out << Types(part.toObject());
    return out;
}

} // namespace

TEST(SecureMailTransport, EachSecurityModeWithLoginAndTheTestCa)
{
    ASSERT_TRUE(Certificates().ok);
    const struct
    {
        const char* mode;
        MailSecurity security;
        const char* login;
    } cases[] = {
        {"starttls", MailSecurity::StartTls, "ann"},
        {"tls", MailSecurity::Tls, "ann"},
        {"plain", MailSecurity::None, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        SecureSmtpServer server(Certificates(), c.mode);
        ASSERT_TRUE(server.listening);
        const MailAccount account{c.security, c.login, "s3cret pass", Certificates().ca()};
        const MailResult r = MailTransport().send(server.server(), kMessage, account);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        ASSERT_TRUE(WaitUntil([&] { return server.count() == 1; }));
        const QJsonObject m = server.message(1);
        EXPECT_EQ(m["login"].toString(), QString(c.login));
        EXPECT_EQ(m["subject"].toString(), "Hello");
    }
}

TEST(SecureMailTransport, RefusalsStopBeforeTheMessageGoesOut)
{
    ASSERT_TRUE(Certificates().ok);
    SecureSmtpServer starttls(Certificates(), "starttls");
    SecureSmtpServer plain(Certificates(), "plain");
    ASSERT_TRUE(starttls.listening && plain.listening);
    const QString ca = Certificates().ca();
    const struct
    {
        const char* name;
        const SecureSmtpServer& server;
        MailAccount account;
        bool loginRefused;
        QStringList says;
    } cases[] = {
        {"wrong password",
         starttls,
         {MailSecurity::StartTls, "ann", "wr0ng-pass", ca},
         true,
         {"refused the login name \"ann\""}},
        {"untrusted certificate",
         starttls,
         {MailSecurity::StartTls, "ann", "s3cret pass", ""},
         false,
         {"127.0.0.1", "certificate"}},
        {"TLS on connect, the server greets in plain",
         starttls,
         {MailSecurity::Tls, "ann", "s3cret pass", ca},
         false,
         {"stage 1 of 4"}},
        {"no STARTTLS offered",
         plain,
         {MailSecurity::StartTls, "ann", "s3cret pass", ca},
         false,
         {"STARTTLS"}},
        {"TLS expected, plain server",
         plain,
         {MailSecurity::Tls, "ann", "s3cret pass", ca},
         false,
         {"stage 1 of 4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailTransport transport;
        transport.setStageTimeout(5000);
        const MailResult r = transport.send(c.server.server(), kMessage, c.account);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.attempted);
        EXPECT_EQ(r.loginRefused, c.loginRefused);
        EXPECT_NE(r.stage, MailStage::Quit);
        for (const QString& part : c.says)
            EXPECT_TRUE(r.error.contains(part, Qt::CaseInsensitive)) << r.error.toStdString();
        EXPECT_FALSE(r.error.contains("s3cret") || r.error.contains("wr0ng")); // no password shown
    }
    EXPECT_EQ(starttls.count(), 0);
    EXPECT_EQ(plain.count(), 0);
}

// --- the password: asked, kept in memory, asked again when refused ---

class MailAccountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Certificates().ok);
        ForgetMailPasswords();
        server = std::make_unique<SecureSmtpServer>(Certificates(), "starttls");
        ASSERT_TRUE(server->listening);
        appDir = MakeFixtureAppDir();
        appDir->setItem(4, server->server());
        appDir->setItem(5, "me@sender.test");
        appDir->setItem(Setting::MailSecurity, "STARTTLS");
        appDir->setItem(Setting::MailLogin, "ann");
        appDir->setItem(Setting::MailCaFile, Certificates().ca());
        appDir->setItem(Setting::MailKeepPassword, "No"); // memory only
        t.load(*appDir);
    }
    void TearDown() override { ForgetMailPasswords(); }

    std::unique_ptr<SecureSmtpServer> server;
    std::unique_ptr<FixtureAppDir> appDir;
    TestContext t;
};

TEST_F(MailAccountTest, WrongPasswordIsAskedAgainAndTheMessageGoesOnce)
{
    t.prompts.setNextInput("wrong");
    t.prompts.setNextInput("s3cret pass");
    ASSERT_TRUE(SendMailWithAccount(t.ctx, kMessage));
    const auto& records = t.prompts.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].kind, ScriptedPrompts::Kind::Input);
    EXPECT_EQ(records[0].text,
              t.ctx.LangText(Text::MailPasswordPrompt).arg("ann", server->server()));
    EXPECT_EQ(records[0].title, t.ctx.LangText(Text::MailPasswordTitle));
    EXPECT_TRUE(records[1].text.startsWith(t.ctx.LangText(Text::MailLoginRefused)));
    EXPECT_EQ(records[2].kind, ScriptedPrompts::Kind::Input);
    ASSERT_TRUE(WaitUntil([&] { return server->count() == 1; }));
    QTest::qWait(300);
    EXPECT_EQ(server->count(), 1);

    // The right password is kept for the run: the next send asks nothing.
    t.prompts.clear();
    ASSERT_TRUE(SendMailWithAccount(t.ctx, kMessage));
    EXPECT_TRUE(t.prompts.records().empty());
    // ...and never lands in the settings file.
    EXPECT_FALSE(ReadFile(t.ctx.ConfigFilePath).contains("s3cret"));

    // No password given: nothing is sent.
    ForgetMailPasswords();
    t.prompts.clear();
    EXPECT_FALSE(SendMailWithAccount(t.ctx, kMessage));
    EXPECT_EQ(t.prompts.messages(), QStringList{t.ctx.LangText(Text::MailNoPassword)});
    EXPECT_EQ(server->count(), 2);
}

TEST_F(MailAccountTest, AFailedSendIsOfferedAgainWithoutAskingThePasswordAgain)
{
    server.reset(); // nobody listens any more
    t.prompts.setNextInput("s3cret pass");
    t.prompts.setNextAnswer(true);
    t.prompts.setNextAnswer(false);
    EXPECT_FALSE(SendMailWithAccount(t.ctx, kMessage));
    const auto& records = t.prompts.records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].kind, ScriptedPrompts::Kind::Input);
    for (int i : {1, 3}) {
        EXPECT_EQ(records[i].kind, ScriptedPrompts::Kind::Message);
        EXPECT_TRUE(records[i].text.contains("stage 1 of 4")) << records[i].text.toStdString();
    }
    for (int i : {2, 4})
        EXPECT_EQ(records[i].text, t.ctx.LangText(Text::MailTryAgain));
}

// --- GO to e-mail as PGP/MIME, for real: pgpcompat on a throw-away GnuPG home ---

class PgpMimeMail : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        s_home = MakeShortGnupgHome();
        ASSERT_FALSE(s_home.isEmpty());
        qputenv("PGPPATH", s_home.toLocal8Bit());
        s_alice = MakeKeyPair(s_home, "Alice Tester <alice@example.org>", "correct horse");
        s_bob = MakeKeyPair(s_home, "Bob Tester <bob@example.org>", "correct horse");
        ASSERT_FALSE(s_alice.isEmpty() || s_bob.isEmpty());
    }
    static void TearDownTestSuite()
    {
        RemoveGnupgHome(s_home);
        qunsetenv("PGPPATH");
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(Certificates().ok);
        ForgetMailPasswords();
        server = std::make_unique<SecureSmtpServer>(Certificates(), "starttls");
        ASSERT_TRUE(server->listening);
        const QString key = work.filePath("alice.asc");
        ASSERT_EQ(RunGpg(s_home, {"--armor", "-o", key, "--export", s_alice}), 0);
        appDir->setItem(4, server->server());
        appDir->setItem(5, "alice@example.org");
        appDir->setItem(16, key);
        appDir->setItem(Setting::MailSecurity, "STARTTLS");
        appDir->setItem(Setting::MailLogin, "ann");
        appDir->setItem(Setting::MailCaFile, Certificates().ca());
        appDir->setItem(Setting::MailFormat, "PGP/MIME");
        appDir->setItem(Setting::MailAddKey, "Both");
        appDir->setItem(Setting::MailKeepPassword, "No");
        t.load(*appDir, true);
        page = std::make_unique<ActionsPage>(t.ctx);
        t.ctx.keySubset.append("Bob Tester <bob@example.org>", s_bob);
    }
    void TearDown() override { ForgetMailPasswords(); }

    void click(const char* name) { page->findChild<QAbstractButton*>(name)->click(); }
    // GO to e-mail, answering the passphrase window, the subject and the mail password.
    void mail(const QString& input, const QString& subject)
    {
        page->findChild<QLineEdit*>("Text1")->setText(input);
        page->findChild<QTabWidget*>("SSTab3")->setCurrentIndex(2);
        page->findChild<QComboBox*>("outputto")->setEditText("bob@example.org");
        t.prompts.clear();
        t.prompts.setNextInput(subject);
        t.prompts.setNextInput("s3cret pass");
        AnswerPasswordWindow("correct horse");
        click("Command3");
    }

    static QString s_home, s_alice, s_bob;
    std::unique_ptr<SecureSmtpServer> server;
    std::unique_ptr<FixtureAppDir> appDir = MakeFixtureAppDir();
    TestContext t;
    std::unique_ptr<ActionsPage> page;
    QTemporaryDir work;
};
QString PgpMimeMail::s_home, PgpMimeMail::s_alice, PgpMimeMail::s_bob;

TEST_F(PgpMimeMail, EncryptedAndSignedThenSignedOnly)
{
    const QString input = work.filePath("plan.txt");
    const QByteArray text = "Dear Bob,\nFrom the station at noon. \n\xc3\xa9t\xc3\xa9\n";
    ASSERT_TRUE(WriteFile(input, text));
    const QString subject = QString::fromUtf8("Grüße — the plan");

    // Encrypted and signed: multipart/encrypted whose content gpg opens into the text entity
    // with Alice's key attached, signed by Alice.
    click("encrypt");
    click("sign");
    mail(input, subject);
    ASSERT_EQ(t.prompts.messages(), QStringList{t.ctx.LangText(Text(63))});
    ASSERT_TRUE(WaitUntil([&] { return server->count() == 1; }));
    QJsonObject m = server->message(1);
    EXPECT_EQ(Types(m["tree"].toObject()),
              QStringList({"multipart/encrypted", "application/pgp-encrypted",
                           "application/octet-stream"}));
    EXPECT_EQ(m["tree"].toObject()["params"].toObject()["protocol"].toString(),
              "application/pgp-encrypted");
    EXPECT_EQ(m["subject"].toString(), subject);
    EXPECT_TRUE(m["defects"].toArray().isEmpty()) << m["data"].toString().toStdString();
    EXPECT_TRUE(m["autocrypt"].toString().startsWith("addr=alice@example.org;"));
    EXPECT_EQ(m["login"].toString(), "ann");
    EXPECT_FALSE(m["data"].toString().contains("noon")); // no plaintext on the wire
    QByteArray decrypted;
    ASSERT_EQ(RunGpg(s_home,
                     {"--status-fd", "2", "--passphrase", "correct horse", "--decrypt",
                      server->file(1, "asc")},
                     &decrypted),
              0)
        << decrypted.constData();
    EXPECT_TRUE(decrypted.contains("GOODSIG")) << decrypted.constData();
    EXPECT_TRUE(decrypted.contains("Content-Type: multipart/mixed"));
    EXPECT_TRUE(decrypted.contains("=46rom the station at noon.=20\r\n=C3=A9t=C3=A9\r\n"));
    EXPECT_TRUE(decrypted.contains("Content-Type: application/pgp-keys"));
    // The entity PGP worked on is gone: it held the plaintext.
    EXPECT_FALSE(QFile::exists(QFileInfo(t.ctx.OutputTempFile).dir().filePath("slxmime.tmp")));

    // Signed only: multipart/signed; gpg verifies the signature over the received entity, and
    // one changed byte makes it fail.
    click("encrypt");
    mail(input, "signed");
    ASSERT_EQ(t.prompts.messages(), QStringList{t.ctx.LangText(Text(63))});
    ASSERT_TRUE(WaitUntil([&] { return server->count() == 2; }));
    m = server->message(2);
    const QJsonObject tree = m["tree"].toObject();
    EXPECT_EQ(Types(tree), QStringList({"multipart/signed", "multipart/mixed", "text/plain",
                                        "application/pgp-keys", "application/pgp-signature"}));
    EXPECT_EQ(tree["params"].toObject()["protocol"].toString(), "application/pgp-signature");
    EXPECT_EQ(tree["params"].toObject()["micalg"].toString(),
              QString::fromLatin1(MicalgOfSignature(ReadFile(server->file(2, "sig")))));
    EXPECT_TRUE(tree["params"].toObject()["micalg"].toString().startsWith("pgp-sha"));
    EXPECT_TRUE(m["defects"].toArray().isEmpty());
    // The password was typed once this run: the second send did not ask for it.
    EXPECT_EQ(t.prompts.records().size(), 2u); // the subject, message 63
    QByteArray verified;
    EXPECT_EQ(
        RunGpg(s_home,
               {"--status-fd", "2", "--verify", server->file(2, "sig"), server->file(2, "signed")},
               &verified),
        0)
        << verified.constData();
    EXPECT_TRUE(verified.contains("GOODSIG"));
    QByteArray signedBytes = ReadFile(server->file(2, "signed"));
    signedBytes.replace("noon", "nine");
    ASSERT_TRUE(WriteFile(server->file(2, "signed"), signedBytes));
    EXPECT_NE(RunGpg(s_home, {"--verify", server->file(2, "sig"), server->file(2, "signed")}), 0);
}

// --- the desktop's secret store: a real Secret Service on a private session bus ---

TEST_F(MailAccountTest, SecretServiceKeepsThePasswordAcrossRuns)
{
    if (qEnvironmentVariable("TOLVANE_TEST_SECRET_SERVICE") != "1")
        GTEST_SKIP() << "runs inside run_with_keyring.sh (ctest mail.secret_service)";
    QString why;
    NetModule* net = LoadNetModule(&why);
    ASSERT_TRUE(net) << why.toStdString();
    QString found;
    ASSERT_EQ(net->lookupMailPassword(server->server(), "ann", &found), SecretStatus::NotFound);

    t.ctx.SetConfigItem(Setting::MailKeepPassword, t.ctx.YesText());
    t.prompts.setNextInput("s3cret pass");
    ASSERT_TRUE(SendMailWithAccount(t.ctx, kMessage));
    ASSERT_EQ(net->lookupMailPassword(server->server(), "ann", &found), SecretStatus::Found);
    EXPECT_EQ(found, "s3cret pass");

    // A new run (nothing in memory) takes it from the store and asks nothing.
    ForgetMailPasswords();
    t.prompts.clear();
    ASSERT_TRUE(SendMailWithAccount(t.ctx, kMessage));
    EXPECT_TRUE(t.prompts.records().empty());

    // A stored password the server refuses is dropped from the store and asked again.
    ForgetMailPasswords();
    ASSERT_TRUE(net->storeMailPassword(server->server(), "ann", "outdated"));
    t.prompts.clear();
    t.prompts.setNextInput("s3cret pass");
    ASSERT_TRUE(SendMailWithAccount(t.ctx, kMessage));
    ASSERT_EQ(t.prompts.records().size(), 2u);
    EXPECT_TRUE(t.prompts.records()[0].text.startsWith(t.ctx.LangText(Text::MailLoginRefused)));
    ASSERT_EQ(net->lookupMailPassword(server->server(), "ann", &found), SecretStatus::Found);
    EXPECT_EQ(found, "s3cret pass");
    ASSERT_TRUE(WaitUntil([&] { return server->count() == 3; }));
    net->clearMailPassword(server->server(), "ann");
    EXPECT_EQ(net->lookupMailPassword(server->server(), "ann", &found), SecretStatus::NotFound);
}
