// Secure submission against a real server on 127.0.0.1 (TLS, a login, a throw-away CA), the
// password's life, and GO's PGP/MIME mail checked by a MIME parser and by gpg.

#include "GpgSupport.h"
#include "SecureSmtpServer.h"
#include "TestSupport.h"

#include "actions/ActionsPage.h"
#include "actions/MailDelivery.h"
#include "base/MailMime.h"
#include "base/Text.h"
#include "mail/MailAccountSend.h"
#include "mail/MailTransport.h"
#include "platform/NetModule.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The one message every transport, refusal and account case sends; the server's record of its
// subject is checked against "Hello".
const MailMessage kMessage{"me@x.test", "you@y.test", "Hello", "body text"};

// One certificate set for the whole test program. The function-local static is built on the first
// call only, so openssl runs once, and every server and account shares the same CA file for as
// long as the program runs.
TestCertificates& Certificates()
{
    static TestCertificates certs;
    return certs;
}

// Flattens the MIME tree the server writes into its content types, parent before children, depth
// first. A multipart/signed holding a multipart/mixed (text and keys) and then a signature gives
// five entries: signed, mixed, text/plain, pgp-keys, pgp-signature.
QStringList Types(const QJsonObject& node)
{
    QStringList out{node["type"].toString()};
    for (const QJsonValue& part : node["parts"].toArray())
        out << Types(part.toObject());
    return out;
}

} // namespace

// For each mode the server speaks, one send must succeed and arrive, and the login the server
// recorded must equal the one the account used. The plain case uses an empty login and expects the
// server to record none.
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
        // A fresh server for each case, so count() starts at zero and message(1) is always this
        // case's message.
        SecureSmtpServer server(Certificates(), c.mode);
        ASSERT_TRUE(server.listening);
        // The password equals the server's default, so every login that is tried should be
        // accepted. The CA file lets the client verify the throw-away certificate on the TLS
        // modes.
        const MailAccount account{c.security, c.login, "s3cret pass", Certificates().ca()};
        const MailResult r = MailTransport().send(server.server(), kMessage, account);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        // The server runs in another process and writes each message's file on its own time, so
        // the test polls the folder instead of reading right after send() returns.
        ASSERT_TRUE(WaitUntil([&] { return server.count() == 1; }));
        const QJsonObject m = server.message(1);
        EXPECT_EQ(m["login"].toString(), QString(c.login));
        EXPECT_EQ(m["subject"].toString(), "Hello");
    }
}

TEST(SecureMailTransport, NoneSendsWithoutTlsToALocalServerThatOffersStartTls)
{
    // A local mail server offering STARTTLS with a certificate nobody trusts: None never takes
    // up the offer, STARTTLS does (and verifies the certificate).
    ASSERT_TRUE(Certificates().ok);
    SecureSmtpServer server(Certificates(), "offertls");
    ASSERT_TRUE(server.listening);
    // No login, no password and no CA file: with None, nothing here needs a certificate to be
    // checked.
    const MailResult none =
        MailTransport().send(server.server(), kMessage, {MailSecurity::None, "", "", ""});
    ASSERT_TRUE(none.ok) << none.error.toStdString();
    const MailResult untrusted =
        MailTransport().send(server.server(), kMessage, {MailSecurity::StartTls, "", "", ""});
    // Without a CA file the throw-away certificate cannot be verified, so the result must flag
    // certificateFailed and not only come back with ok false.
    EXPECT_FALSE(untrusted.ok);
    EXPECT_TRUE(untrusted.certificateFailed) << untrusted.error.toStdString();
    const MailResult secured = MailTransport().send(
        server.server(), kMessage, {MailSecurity::StartTls, "", "", Certificates().ca()});
    ASSERT_TRUE(secured.ok) << secured.error.toStdString();
    // Only the first and third sends deliver; the STARTTLS attempt that failed adds no file. That
    // is why the count is exactly two and message 2 is the secured one.
    ASSERT_TRUE(WaitUntil([&] { return server.count() == 2; }));
    EXPECT_FALSE(server.message(1)["tls"].toBool());
    EXPECT_TRUE(server.message(2)["tls"].toBool());
}

// Every case must reach the server (attempted) and fail before QUIT, and neither server may store
// a message. The error text is matched case-insensitively against the expected fragments and must
// never echo either password.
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
        // Held by reference because both servers are declared before the array and outlive it, and
        // SecureSmtpServer holds a QProcess, so it cannot be copied into the array.
        const SecureSmtpServer& server;
        MailAccount account;
        bool loginRefused;
        // Fragments the error must contain. "stage 1 of 4" is what both TLS-on-connect cases
        // expect when the handshake meets a server that greets in plain.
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
        // Bounds each stage to 5000 ms, so a handshake that stalls against a plain server ends the
        // case instead of hanging the test.
        transport.setStageTimeout(5000);
        const MailResult r = transport.send(c.server.server(), kMessage, c.account);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.attempted);
        EXPECT_EQ(r.loginRefused, c.loginRefused);
        EXPECT_NE(r.stage, MailStage::Quit);
        for (const QString& part : c.says)
            EXPECT_TRUE(r.error.contains(part, Qt::CaseInsensitive)) << r.error.toStdString();
        EXPECT_FALSE(r.error.contains("s3cret") || r.error.contains("wr0ng")); // no password shown
        // A refused login is told as that, not as a failing stage.
        if (c.loginRefused) {
            EXPECT_FALSE(r.error.contains("stage")) << r.error.toStdString();
        }
        // Decided by the case name, so any case added under another name expects certificateFailed
        // to be false.
        EXPECT_EQ(r.certificateFailed, QString(c.name) == "untrusted certificate");
    }
    // Checked only after all cases have run: no refusal may let a message through on either
    // server.
    EXPECT_EQ(starttls.count(), 0);
    EXPECT_EQ(plain.count(), 0);
}

// --- the password: asked, kept in memory, asked again when refused ---

class MailAccountTest : public ::testing::Test
{
protected:
    // Each test starts with no remembered password and a starttls server. The settings point the
    // account at that server with login "ann", the test CA and memory-only keeping, then load into
    // t. Items 4 and 5 take the server address and a sender address.
    void SetUp() override
    {
        ASSERT_TRUE(Certificates().ok);
        // Cleared first, because a password kept in memory by an earlier test would be reused and
        // skip the prompts these tests count.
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
    // Cleared again so the password kept in memory does not carry into the next test.
    void TearDown() override { ForgetMailPasswords(); }

    std::unique_ptr<SecureSmtpServer> server;
    std::unique_ptr<FixtureAppDir> appDir;
    TestContext t;
};

// Two inputs are queued: the wrong password, then the right one. The refusal is shown as a message
// between them, which gives three records: input, message, input.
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
    // The refusal message starts with the login-refused text and carries the server's reason
    // naming the login. It must not be worded as a failing stage.
    EXPECT_TRUE(records[1].text.startsWith(t.ctx.LangText(Text::MailLoginRefused)));
    EXPECT_TRUE(records[1].text.contains("refused the login name \"ann\""));
    EXPECT_FALSE(records[1].text.contains("stage 1 of 4")) << records[1].text.toStdString();
    EXPECT_EQ(records[2].kind, ScriptedPrompts::Kind::Input);
    ASSERT_TRUE(WaitUntil([&] { return server->count() == 1; }));
    // Waits a little past the first arrival, so that a duplicate delivery would have time to show
    // before the count is checked again.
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
    // Nothing is queued now, so the password prompt gets no answer. The only record is the
    // no-password message, and the server keeps the two earlier deliveries.
    t.prompts.clear();
    EXPECT_FALSE(SendMailWithAccount(t.ctx, kMessage));
    EXPECT_EQ(t.prompts.messages(), QStringList{t.ctx.LangText(Text::MailNoPassword)});
    EXPECT_EQ(server->count(), 2);
}

// With the server gone, each try fails at stage 1 of 4. The user answers yes once and then no to
// trying again. The password is asked only at the start, so the records are input, message,
// question, message, question: five in all.
TEST_F(MailAccountTest, AFailedSendIsOfferedAgainWithoutAskingThePasswordAgain)
{
    // Destroying the server kills its process, so nothing accepts connections on that port any
    // more.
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

// Settings that cannot work are refused with one message before any password prompt, so the queued
// input is never used and the server receives nothing.
TEST_F(MailAccountTest, SettingsThatCannotWorkAreRefusedBeforeThePasswordIsAsked)
{
    const struct
    {
        const char* security;
        QString server;
        Text says;
    } cases[] = {
        {"None", server->server(), Text::MailNoneWithLogin},
        {"None", "mail.example.org", Text::MailNoneNotLocal},
        {"SSL3", server->server(), Text::MailSecurityInvalid},
    };
    // SetUp's login "ann" stays set in every case. The first None case is refused for having a
    // login, the second for naming a server that is not local, and "SSL3" for being an unknown
    // security name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.security);
        t.ctx.SetConfigItem(Setting::MailSecurity, c.security);
        t.ctx.SetConfigItem(Setting::MailServer, c.server);
        t.prompts.clear();
        t.prompts.setNextInput("s3cret pass");
        EXPECT_FALSE(SendMailWithAccount(t.ctx, kMessage));
        ASSERT_EQ(t.prompts.records().size(), 1u); // no password asked
        EXPECT_EQ(t.prompts.records()[0].kind, ScriptedPrompts::Kind::Message);
        // Only the text before the first '%' placeholder is compared, because the rest is filled
        // in at run time. For example, "Bad %1 here" gives "Bad ".
        EXPECT_TRUE(t.prompts.records()[0].text.startsWith(
            t.ctx.LangText(c.says).section(QLatin1Char('%'), 0, 0)))
            << t.prompts.records()[0].text.toStdString();
    }
    EXPECT_EQ(server->count(), 0);
}

// With the CA setting emptied, the certificate check fails. No try-again question follows, so the
// queued yes goes unused and there are only two records: the password input and the message.
TEST_F(MailAccountTest, AnUntrustedCertificateIsToldOnceWithoutTryAgain)
{
    t.ctx.SetConfigItem(Setting::MailCaFile, "");
    t.prompts.setNextInput("s3cret pass");
    t.prompts.setNextAnswer(true);
    EXPECT_FALSE(SendMailWithAccount(t.ctx, kMessage));
    const auto& records = t.prompts.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, ScriptedPrompts::Kind::Input);
    EXPECT_EQ(records[1].kind, ScriptedPrompts::Kind::Message);
    EXPECT_TRUE(records[1].text.contains("certificate")) << records[1].text.toStdString();
    EXPECT_EQ(server->count(), 0);
}

// --- GO to e-mail as PGP/MIME, for real: pgpcompat on a throw-away GnuPG home ---

class PgpMimeMail : public ::testing::Test
{
public:
    // Runs once for the suite: a GnuPG home is made and named through PGPPATH, and two key pairs
    // sharing one passphrase are created. Every test in the suite uses these keys.
    static void SetUpTestSuite()
    {
        s_home = MakeShortGnupgHome();
        ASSERT_FALSE(s_home.isEmpty());
        // Set before the key pairs are made and before any test runs GO, so the PGP program works
        // on this home; TearDownTestSuite unsets it again.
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
    // Exports s_alice's public key as armoured text into work, and item 16 takes that file's path.
    // Items 4 and 5 take the server address and the sender address.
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
        // The Actions page is built on the context after the settings load. The recipient's key is
        // then added to the key subset under the user ID whose address mail() types as the
        // recipient.
        t.load(*appDir, true);
        page = std::make_unique<ActionsPage>(t.ctx);
        t.ctx.keySubset.append("Bob Tester <bob@example.org>", s_bob);
    }
    void TearDown() override { ForgetMailPasswords(); }

    // Clicks a button of the Actions page by its object name; the name must exist on the page.
    void click(const char* name) { page->findChild<QAbstractButton*>(name)->click(); }
    // GO to e-mail, answering the passphrase window, the subject and the mail password.
    void mail(const QString& input, const QString& subject)
    {
        page->findChild<QLineEdit*>("inputFile")->setText(input);
        page->findChild<QTabWidget*>("outputTabs")->setCurrentIndex(2);
        page->findChild<QComboBox*>("outputto")->setEditText("bob@example.org");
        t.prompts.clear();
        // Inputs are answered in the order they are queued, and GO asks for the subject before the
        // mail password, so the subject must be queued first.
        t.prompts.setNextInput(subject);
        t.prompts.setNextInput("s3cret pass");
        AnswerPasswordWindow("correct horse");
        click("goButton");
    }

    // Shared by every test of the suite: the GnuPG home path and the key identifiers returned by
    // MakeKeyPair.
    static QString s_home, s_alice, s_bob;
    std::unique_ptr<SecureSmtpServer> server;
    // Made when the fixture is constructed, because SetUp writes settings into it without creating
    // it.
    std::unique_ptr<FixtureAppDir> appDir = MakeFixtureAppDir();
    TestContext t;
    std::unique_ptr<ActionsPage> page;
    QTemporaryDir work;
};
// Definitions the static members need outside the class.
QString PgpMimeMail::s_home, PgpMimeMail::s_alice, PgpMimeMail::s_bob;

TEST_F(PgpMimeMail, EncryptedAndSignedThenSignedOnly)
{
    const QString input = work.filePath("plan.txt");
    // The second line starts with "From" and ends in a space, and the last line holds UTF-8
    // letters outside ASCII. The quoted-printable checks below rely on all three.
    const QByteArray text = "Dear Bob,\nFrom the station at noon. \n\xc3\xa9t\xc3\xa9\n";
    ASSERT_TRUE(WriteFile(input, text));
    const QString subject = QString::fromUtf8("Grüße — the plan");

    // Encrypted and signed: multipart/encrypted whose content gpg opens into the text entity
    // with Alice's key attached, signed by Alice.
    click("encrypt");
    click("sign");
    mail(input, subject);
    // GO must end with message 63 as the only message shown.
    ASSERT_EQ(t.prompts.messages(), QStringList{t.ctx.LangText(Text(63))});
    ASSERT_TRUE(WaitUntil([&] { return server->count() == 1; }));
    QJsonObject m = server->message(1);
    EXPECT_EQ(Types(m["tree"].toObject()),
              QStringList({"multipart/encrypted", "application/pgp-encrypted",
                           "application/octet-stream"}));
    EXPECT_EQ(m["tree"].toObject()["params"].toObject()["protocol"].toString(),
              "application/pgp-encrypted");
    EXPECT_EQ(m["subject"].toString(), subject);
    // Defects are those the server's MIME parser reported; the raw message is printed if any
    // appear.
    EXPECT_TRUE(m["defects"].toArray().isEmpty()) << m["data"].toString().toStdString();
    EXPECT_TRUE(m["autocrypt"].toString().startsWith("addr=alice@example.org;"));
    EXPECT_EQ(m["login"].toString(), "ann");
    EXPECT_FALSE(m["data"].toString().contains("noon")); // no plaintext on the wire
    QByteArray decrypted;
    // Status lines go to fd 2 and are searched in the same buffer as the plaintext, which is how
    // GOODSIG is found next to the decrypted entity.
    ASSERT_EQ(RunGpg(s_home,
                     {"--status-fd", "2", "--passphrase", "correct horse", "--decrypt",
                      server->file(1, "asc")},
                     &decrypted),
              0)
        << decrypted.constData();
    EXPECT_TRUE(decrypted.contains("GOODSIG")) << decrypted.constData();
    EXPECT_TRUE(decrypted.contains("Content-Type: multipart/mixed"));
    // Quoted-printable, traced: the F of "From" at a line start becomes =46, the trailing space
    // before the break becomes =20, é becomes =C3=A9, and line breaks are CR LF.
    EXPECT_TRUE(decrypted.contains("=46rom the station at noon.=20\r\n=C3=A9t=C3=A9\r\n"));
    // The text part's last line break stays its own; the next CR LF belongs to the boundary.
    EXPECT_TRUE(decrypted.contains("=C3=A9t=C3=A9\r\n\r\n--=_tolvane_"));
    EXPECT_TRUE(decrypted.contains("Content-Type: application/pgp-keys"));
    // The entity PGP worked on is gone: it held the plaintext.
    EXPECT_FALSE(QFile::exists(QFileInfo(t.ctx.OutputTempFile).dir().filePath("slxmime.tmp")));

    // Signed only: multipart/signed; gpg verifies the signature over the received entity, and
    // one changed byte makes it fail.
    click("encrypt");
    // The second click on encrypt turns it off while sign stays on, so this GO only signs.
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
    // One word changed in the signed entity must make gpg's verification exit non-zero.
    QByteArray signedBytes = ReadFile(server->file(2, "signed"));
    signedBytes.replace("noon", "nine");
    ASSERT_TRUE(WriteFile(server->file(2, "signed"), signedBytes));
    EXPECT_NE(RunGpg(s_home, {"--verify", server->file(2, "sig"), server->file(2, "signed")}), 0);
}

TEST_F(PgpMimeMail, WithoutAMailServerGoRefusesBeforePgpRuns)
{
    const QString input = work.filePath("secret.txt");
    ASSERT_TRUE(WriteFile(input, "not to be left lying around\n"));
    t.ctx.SetConfigItem(Setting::MailServer, "");
    // Removed first, so its absence afterwards shows that PGP wrote no output for this GO.
    QFile::remove(t.ctx.OutputTempFile);
    click("encrypt");
    mail(input, "never asked");
    // One message, saying why and that PGP did not run; no subject asked, no PGP output, no
    // plaintext entity left behind.
    EXPECT_EQ(t.prompts.messages(), QStringList{t.ctx.LangText(Text::NoMailServer) + "\r\n\r\n" +
                                                t.ctx.LangText(Text::MailNotSetUpNoPgp)});
    EXPECT_EQ(t.prompts.records().size(), 1u);
    EXPECT_FALSE(QFile::exists(t.ctx.OutputTempFile));
    const QDir scratch = QFileInfo(t.ctx.OutputTempFile).dir();
    // No scratch entity whose name starts with slxmime may remain in the output temp folder.
    EXPECT_TRUE(scratch.entryList({"slxmime*"}, QDir::Files).isEmpty());
    EXPECT_EQ(server->count(), 0);
}

TEST_F(PgpMimeMail, AutocryptCarriesTheMinimalKey)
{
    // Carol's key has a second user ID, a newer second encryption subkey, a signing subkey and
    // Bob's certification: Autocrypt takes her key, the user ID of her address with its
    // self-signature and the newest encryption subkey with its binding, nothing more.
    const QString carolUid = "Carol Tester <carol@example.org>";
    ASSERT_FALSE(MakeKeyPair(s_home, carolUid, "correct horse").isEmpty());
    QByteArray listing;
    // Takes field 9 of the first "fpr:" line in gpg's colon listing, which is the primary key's
    // fingerprint; later fpr lines belong to subkeys. The 40-character check stops the test if
    // none was found.
    RunGpg(s_home, {"--with-colons", "--list-keys", carolUid}, &listing);
    QString carol;
    for (const QByteArray& line : listing.split('\n'))
        if (carol.isEmpty() && line.startsWith("fpr:"))
            carol = QString::fromLatin1(line.split(':').value(9));
    ASSERT_EQ(carol.size(), 40) << listing.constData();
    const QStringList pass{"--passphrase", "correct horse"};
    // Adds, in order, a second user ID at another domain, an encryption subkey, a signing subkey,
    // and a certification made by s_bob's key. All use the shared passphrase.
    ASSERT_EQ(RunGpg(s_home, pass + QStringList{"--quick-add-uid", carol,
                                                "Carol Elsewhere <carol@elsewhere.test>"}),
              0);
    ASSERT_EQ(RunGpg(s_home, pass + QStringList{"--quick-add-key", carol, "cv25519", "encr", "0"}),
              0);
    ASSERT_EQ(RunGpg(s_home, pass + QStringList{"--quick-add-key", carol, "ed25519", "sign", "0"}),
              0);
    ASSERT_EQ(RunGpg(s_home, pass + QStringList{"-u", s_bob, "--quick-sign-key", carol}), 0);
    listing.clear();
    RunGpg(s_home, {"--with-colons", "--list-keys", carol}, &listing);
    QString newestEncryption;
    // Each subkey line whose capability field (11) holds 'e' overwrites the last, so the key ID
    // (field 4) that remains belongs to the last encryption subkey listed, the one just added.
    for (const QByteArray& line : listing.split('\n'))
        if (line.startsWith("sub:") && line.split(':').value(11).contains('e'))
            newestEncryption = QString::fromLatin1(line.split(':').value(4));
    const QString key = work.filePath("carol.asc");
    ASSERT_EQ(RunGpg(s_home, {"--armor", "-o", key, "--export", carol}), 0);
    // Items 5 and 16 switch to the new address and the exported key, so the Autocrypt header is
    // built from them.
    t.ctx.SetConfigItem(5, "carol@example.org");
    t.ctx.SetConfigItem(16, key);

    const QString input = work.filePath("note.txt");
    ASSERT_TRUE(WriteFile(input, "hello\n"));
    click("encrypt");
    mail(input, "key inside");
    ASSERT_EQ(t.prompts.messages(), QStringList{t.ctx.LangText(Text(63))});
    ASSERT_TRUE(WaitUntil([&] { return server->count() == 1; }));
    QString header = server->message(1)["autocrypt"].toString();
    ASSERT_TRUE(header.startsWith("addr=carol@example.org;")) << header.toStdString();
    // Keeps what follows "keydata=" (8 characters) and strips all whitespace, so folded header
    // lines decode as one base64 block.
    header = header.mid(header.indexOf("keydata=") + 8).remove(QRegularExpression("\\s"));
    const QString keydata = work.filePath("autocrypt.pgp");
    ASSERT_TRUE(WriteFile(keydata, QByteArray::fromBase64(header.toLatin1())));

    // What gpg reads in it.
    QByteArray packets;
    ASSERT_EQ(RunGpg(s_home, {"--list-packets", keydata}, &packets), 0) << packets.constData();
    const QString text = QString::fromLatin1(packets);
    // Exactly one primary key, one user ID (the example.org one), one subkey (the newest
    // encryption one) and two signatures, both made by the key itself: the user ID's
    // self-signature and the subkey's binding. The key ID is the fingerprint's last 16 characters.
    // The second user ID, the signing subkey and s_bob's certification must all be left out.
    EXPECT_EQ(text.count(":public key packet:"), 1);
    EXPECT_EQ(text.count(":user ID packet:"), 1);
    EXPECT_TRUE(text.contains("<carol@example.org>"));
    EXPECT_FALSE(text.contains("elsewhere"));
    EXPECT_EQ(text.count(":public sub key packet:"), 1);
    EXPECT_TRUE(text.contains("keyid: " + newestEncryption)) << text.toStdString();
    EXPECT_EQ(text.count(":signature packet:"), 2);
    EXPECT_EQ(text.count("keyid " + carol.right(16)), 2) << text.toStdString();

    // A fresh home takes it and can encrypt to the address with it.
    QTemporaryDir fresh;
    // A home holding nothing but the Autocrypt data must be able to encrypt to the address.
    // --trust-model always lets gpg use the imported key without certifying it first.
    ASSERT_EQ(RunGpg(fresh.path(), {"--import", keydata}), 0);
    ASSERT_TRUE(WriteFile(work.filePath("reply.txt"), "reply\n"));
    EXPECT_EQ(RunGpg(fresh.path(), {"--trust-model", "always", "-r", "carol@example.org", "-o",
                                    work.filePath("reply.gpg"), "-e", work.filePath("reply.txt")}),
              0);
}

// --- the desktop's secret store: a real Secret Service on a private session bus ---

TEST_F(MailAccountTest, SecretServiceKeepsThePasswordAcrossRuns)
{
    if (qEnvironmentVariable("TOLVANE_TEST_SECRET_SERVICE") != "1")
        GTEST_SKIP() << "runs inside run_with_keyring.sh (ctest mail.secret_service)";
    QString why;
    // The net module gives direct access to the secret store to check what SendMailWithAccount
    // kept. It must start with no entry for this server and login.
    NetModule* net = LoadNetModule(&why);
    ASSERT_TRUE(net) << why.toStdString();
    QString found;
    ASSERT_EQ(net->lookupMailPassword(server->server(), "ann", &found), SecretStatus::NotFound);

    // Set to the context's yes text, so the password typed next is kept in the store, as the
    // look-up after the send shows.
    t.ctx.SetConfigItem(Setting::MailKeepPassword, t.ctx.YesText());
    t.prompts.setNextInput("s3cret pass");
    ASSERT_TRUE(SendMailWithAccount(t.ctx, kMessage));
    ASSERT_EQ(net->lookupMailPassword(server->server(), "ann", &found), SecretStatus::Found);
    EXPECT_EQ(found, "s3cret pass");

    // A new run (nothing in memory) takes it from the store and asks nothing.
    ForgetMailPasswords();
    // Memory is cleared but the store is not, so this send must take the password from the store
    // and record no prompt.
    t.prompts.clear();
    ASSERT_TRUE(SendMailWithAccount(t.ctx, kMessage));
    EXPECT_TRUE(t.prompts.records().empty());

    // A stored password the server refuses is dropped from the store and asked again.
    ForgetMailPasswords();
    // A wrong password is placed in the store. The send tries it and is refused, shows the
    // login-refused message, asks once and stores the new password: two records, and the store
    // holds the right one.
    ASSERT_TRUE(net->storeMailPassword(server->server(), "ann", "outdated"));
    t.prompts.clear();
    t.prompts.setNextInput("s3cret pass");
    ASSERT_TRUE(SendMailWithAccount(t.ctx, kMessage));
    ASSERT_EQ(t.prompts.records().size(), 2u);
    EXPECT_TRUE(t.prompts.records()[0].text.startsWith(t.ctx.LangText(Text::MailLoginRefused)));
    ASSERT_EQ(net->lookupMailPassword(server->server(), "ann", &found), SecretStatus::Found);
    EXPECT_EQ(found, "s3cret pass");
    ASSERT_TRUE(WaitUntil([&] { return server->count() == 3; }));
    // Removed so that later runs on the same keyring start again from NotFound.
    net->clearMailPassword(server->server(), "ann");
    EXPECT_EQ(net->lookupMailPassword(server->server(), "ann", &found), SecretStatus::NotFound);
}

TEST_F(MailAccountTest, SecretServiceThatHangsLeavesTheWindowResponsive)
{
    if (qEnvironmentVariable("TOLVANE_TEST_SECRET_SERVICE") != "1")
        GTEST_SKIP() << "runs inside run_with_keyring.sh (ctest mail.secret_service)";
    // The Secret Service stops answering, as one waiting on a prompt does: the keyring daemon
    // owning the bus name is stopped.
    QProcess ask;
    // Asks the session bus which process owns the Secret Service name. The reply's last
    // space-separated word is that process ID.
    ask.start("dbus-send",
              {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
               "org.freedesktop.DBus.GetConnectionUnixProcessID",
               "string:org.freedesktop.secrets"});
    ASSERT_TRUE(ask.waitForFinished(30000));
    const QByteArray reply = ask.readAllStandardOutput().trimmed();
    // toInt gives 0 for anything that is not a number, and the check that the result exceeds 1
    // stops the test before kill could signal process 0 (the whole process group) or init.
    const pid_t daemon = reply.mid(reply.lastIndexOf(' ') + 1).toInt();
    ASSERT_GT(daemon, 1) << reply.constData();
    ASSERT_EQ(kill(daemon, SIGSTOP), 0);
    const auto resume = qScopeGuard([&] { kill(daemon, SIGCONT); });

    // A 1.5-second bound for store calls, which the slow-store message shows as "1.5". The guard
    // restores 60000 ms however the test ends.
    SetSecretStoreTimeout(1500);
    const auto restore = qScopeGuard([] { SetSecretStoreTimeout(60000); });
    t.ctx.SetConfigItem(Setting::MailKeepPassword, t.ctx.YesText());
    t.prompts.setNextInput("s3cret pass");
    int ticks = 0;
    // A 50 ms timer counts event-loop turns during the send. At least three ticks show the loop
    // kept running while the frozen store did not answer.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(SendMailWithAccount(t.ctx, kMessage));
    // The look-up ran out of time while the window's loop went on; the password was asked, the
    // mail went out, and keeping the password did not wait on the store again.
    EXPECT_GE(ticks, 3);
    // Even with the store frozen, the whole send must finish within 30 seconds.
    EXPECT_LT(clock.elapsed(), 30000);
    const auto& records = t.prompts.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, t.ctx.LangText(Text::MailSecretStoreSlow).arg("1.5"));
    EXPECT_EQ(records[1].kind, ScriptedPrompts::Kind::Input);
    ASSERT_TRUE(WaitUntil([&] { return server->count() == 1; }));
}
