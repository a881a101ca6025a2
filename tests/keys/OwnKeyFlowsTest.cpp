// Extending and revoking an own key, and publishing it: the real PGP stand-in and gpg, a real
// keyserver on 127.0.0.1 that takes uploads and serves them back, and the real windows.

#include "keys/OwnKeyFlows.h"
#include "../mail/SecureSmtpServer.h"
#include "KeyTestSupport.h"
#include "TestSupport.h"
#include "base/Text.h"
#include "keys/ExpiryReminder.h"
#include "keys/KeyPublish.h"
#include "mail/MailAccountSend.h"
#include "pgp/KeyLookup.h"
#include "pgp/PgpSession.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// A keyserver on 127.0.0.1 (key_directory.py): takes uploads, then serves the key uploaded.
struct Keyserver
{
    // Destroyed after http because members are destroyed in reverse order, so the server stops
    // before its directory goes; the tests also read verify.json and uploaded.asc from this
    // directory.
    QTemporaryDir dir;
    std::unique_ptr<LocalServer> http;
    // The routes are written as one JSON object keyed by request path, e.g. {"/pks/add": "@status
    // 403"}; with no routes routes.json holds an empty object.
    explicit Keyserver(const std::map<QString, QString>& routes = {})
    {
        QJsonObject json;
        for (const auto& [path, answer] : routes)
            json[path] = answer;
        WriteFile(dir.path() + "/routes.json", QJsonDocument(json).toJson());
        // The literal "{port}" argument is handed to LocalServer as is; base() later gets the
        // actual port through http->port().
        http = std::make_unique<LocalServer>(
            "/usr/bin/python3",
            QStringList{TOLVANE_SOURCE_DIR "/tests/keys/key_directory.py", "{port}", dir.path()},
            dir.path());
    }
    // No trailing slash: callers append "/" or "/vks/", and that suffix is what KeyUploadRequest
    // uses to pick the HKP or VKS form.
    QString base() const { return QString("http://127.0.0.1:%1").arg(http->port()); }
};

// In gpg's colon listing the pub record's second field is the validity, and "r" marks a revoked
// primary key; subkeys are not looked at.
bool Revoked(const GnuPgHome& home, const QString& fpr)
{
    return home.gpg({"--with-colons", "--list-keys", fpr}).contains("pub:r:");
}

// Takes the entry with exactly this fingerprint from the PGP tool's detailed listing; when none
// matches it records a non-fatal failure and returns a default KeyDetails so the test keeps
// running.
KeyDetails DetailsOf(const GnuPgHome& home, const QString& fpr)
{
    for (const KeyDetails& key : ParseKeyDetails(home.pgp({"-kv", "+details"})))
        if (key.fingerprint == fpr)
            return key;
    ADD_FAILURE() << "no details for " << fpr.toStdString();
    return {};
}

// The first call sets the primary key's expiry and the second, with "*", sets every subkey, which
// is why expiries(fpr) later yields two values.
void SetExpiry(const GnuPgHome& home, const QString& fpr, const QString& when)
{
    home.gpg({"--quick-set-expire", fpr, when});
    home.gpg({"--quick-set-expire", fpr, when, "*"});
}

// Acts on the next window of type W once it is shown.
template <typename W> void WhenShown(std::function<void(W*)> act)
{
    // Polls through zero-delay timers: while the active modal widget is not a W it reschedules
    // itself without limit, so it must be armed before the call that opens the window, and act
    // then runs inside that window's event loop.
    QTimer::singleShot(0, [act] {
        auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!window) {
            WhenShown<W>(act);
            return;
        }
        act(window);
    });
}

// Only 2 selects the two-year option; any other value selects one year.
void ChooseYears(int years)
{
    WhenShown<ExtendKeyWindow>([years](ExtendKeyWindow* w) {
        w->findChild<QRadioButton*>(years == 2 ? "extendTwoYears" : "extendOneYear")->click();
        w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
}

// PGP's home for one test.
struct PgpEnvironment
{
    // Points PGPPATH at the GnuPG home so the PGP tool uses the same keyring as gpg; the
    // destructor removes PGPPATH whatever it held before.
    explicit PgpEnvironment(const GnuPgHome& home)
    {
        qputenv("PGPPATH", home.path().toLocal8Bit());
    }
    ~PgpEnvironment() { qunsetenv("PGPPATH"); }
};

} // namespace

TEST(KeyPublish, UploadGoesWhereTheSettingSaysInItsForm)
{
    // The armour holds '+', '/', '=' and newlines, each of which changes under form encoding, so
    // the round trip below really tests the percent-encoding.
    const QByteArray key = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmQ+/=\n-----END";
    const struct
    {
        const char* setting;
        const char* url; // empty: no upload
        UploadForm form;
    } cases[] = {
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/pks/add", UploadForm::Hkp},
        {" https://keys.example.net/search?q=x ", "https://keys.example.net/pks/add",
         UploadForm::Hkp},
        {"hkp://keys.example.net", "http://keys.example.net:11371/pks/add", UploadForm::Hkp},
        {"hkps://keys.example.net", "https://keys.example.net/pks/add", UploadForm::Hkp},
        {"https://keys.openpgp.org/", "https://keys.openpgp.org/vks/v1/upload", UploadForm::Vks},
        {"http://127.0.0.1:9/vks/", "http://127.0.0.1:9/vks/v1/upload", UploadForm::Vks},
        {"", "", UploadForm::Hkp},
        {"ftp://keys.example.net/", "", UploadForm::Hkp},
        {"keys.example.net", "", UploadForm::Hkp},
    };
    // For cases with an empty expected url only the url is checked; their form field is never
    // compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const KeyUpload upload = KeyUploadRequest(c.setting, key);
        EXPECT_EQ(upload.url.toString(), QString(c.url));
        if (!*c.url)
            continue;
        EXPECT_EQ(upload.form, c.form);
        if (c.form == UploadForm::Hkp) {
            EXPECT_EQ(upload.contentType, "application/x-www-form-urlencoded");
            // The armour's "+", "/", "=" and line ends survive the form encoding.
            ASSERT_TRUE(upload.body.startsWith("keytext="));
            // mid(8) skips the eight characters of "keytext=" before decoding.
            EXPECT_EQ(QByteArray::fromPercentEncoding(upload.body.mid(8)), key);
        } else {
            EXPECT_EQ(upload.contentType, "application/json");
            EXPECT_EQ(QJsonDocument::fromJson(upload.body)["keytext"].toString().toLatin1(), key);
        }
    }
}

TEST(KeyPublish, TheServersAnswerIsOneBoundedPlainLine)
{
    // Runs of spaces, CR, LF and tab collapse to one space and the ends are trimmed; the escape
    // byte is dropped while its "[31m" text stays, and the bytes before "!" become a single
    // separating space.
    EXPECT_EQ(ServerAnswerLine("  Key\r\n\tadded \x1b[31m\xe2\x80\xae!  "), "Key added [31m !");
    // 100000 characters are cut to exactly kMaxAnswerChars, the last of which is the ellipsis.
    const QString huge = ServerAnswerLine(QByteArray(100000, 'x'));
    EXPECT_EQ(huge.size(), kMaxAnswerChars);
    EXPECT_TRUE(huge.endsWith(QChar(0x2026)));
    EXPECT_EQ(ServerAnswerLine(""), "");
}

// Extended by two years from the reminder's window, uploaded to the HKP server, which then
// serves the key with the new expiry; mailed to the subset's contacts, one message each.
TEST(OwnKeyFlowsWithPgp, ExtendedKeyIsPublishedAndServedWithItsNewExpiryAndMailed)
{
    GnuPgHome home;
    const QString fpr = home.makeKey("Erin Extend <erin@example.org>");
    // Ten days ahead puts the key inside the reminder's window, so RemindOfExpiringKeys offers the
    // extension.
    SetExpiry(home, fpr, "10d");
    PgpEnvironment pgp(home);
    Keyserver server;
    ASSERT_TRUE(server.http->started());
    TestCertificates certs;
    ASSERT_TRUE(certs.ok);
    SecureSmtpServer smtp(certs, "starttls");
    ASSERT_TRUE(smtp.listening);
    // Cleared here and at the end so the login prompt is really asked and no password is left for
    // other tests.
    ForgetMailPasswords();

    std::unique_ptr<FixtureAppDir> dir = MakeFixtureAppDir();
    TestContext t;
    t.load(*dir, true);
    // Seeded before the flow; the later test re-seeds it because it is forgotten after each use.
    Pgp(t.ctx).CachedPassphrase = GnuPgHome::Passphrase;
    t.ctx.SetConfigItem(Setting::KeyserverPage, server.base() + "/");
    t.ctx.SetConfigItem(4, smtp.server());
    t.ctx.SetConfigItem(5, "erin@example.org");
    t.ctx.SetConfigItem(Setting::MailSecurity, "STARTTLS");
    t.ctx.SetConfigItem(Setting::MailLogin, "ann");
    t.ctx.SetConfigItem(Setting::MailCaFile, certs.ca());
    t.ctx.SetConfigItem(Setting::MailKeepPassword, "No");
    t.ctx.keySubset.append("Frank <frank@example.org>", "11111111");
    // Her own entry has an upper-case address and the last eight characters of her fingerprint; it
    // must still be left out of the offered recipients, so that exclusion ignores case.
    t.ctx.keySubset.append("Erin Extend <ERIN@example.org>", fpr.right(8)); // her own
    t.ctx.keySubset.append("Gina <gina@example.net>", "22222222");
    const QString details = t.ctx.AppDir + "keys.dtl";
    WriteFile(details, home.pgp({"-kv", "+details"}));

    // Scripted replies are consumed in order: yes to publishing, the recipient list, then the mail
    // login password.
    t.prompts.setNextAnswer(true);                                 // publish
    t.prompts.setNextInput("frank@example.org, gina@example.net"); // mail to
    t.prompts.setNextInput("s3cret pass");                         // the mail login
    // Armed before RemindOfExpiringKeys so the handler is waiting when the extend window opens.
    ChooseYears(2);
    RemindOfExpiringKeys(t.ctx, details);

    // 2 * 365 * 86400 = 63,072,000 seconds; leap days are ignored and the 300-second tolerance
    // covers the run time.
    const qint64 twoYears = QDateTime::currentSecsSinceEpoch() + 2 * 365LL * 86400;
    const QList<qint64> extended = home.expiries(fpr);
    ASSERT_EQ(extended.size(), 2);
    for (const qint64 expiry : extended)
        EXPECT_NEAR(double(expiry), double(twoYears), 300.0);

    // Records come in flow order: 0 the extension question, 1 the published message, 2 the
    // recipient input.
    ASSERT_GE(t.prompts.records().size(), 4u);
    const auto& offer = t.prompts.records()[0];
    EXPECT_EQ(offer.kind, ScriptedPrompts::Kind::Question);
    EXPECT_TRUE(offer.text.startsWith(t.ctx.LangText(Text::Extended))) << offer.text.toStdString();
    const QString published = t.prompts.records()[1].text;
    EXPECT_TRUE(published.startsWith(t.ctx.LangText(Text::Published))) << published.toStdString();
    const auto& mailTo = t.prompts.records()[2];
    EXPECT_EQ(mailTo.kind, ScriptedPrompts::Kind::Input);
    EXPECT_EQ(mailTo.defaultValue, "frank@example.org, gina@example.net") << "not her own address";
    EXPECT_EQ(t.prompts.messages().last(),
              t.ctx.LangText(Text::KeySentTo) + " frank@example.org, gina@example.net");

    // The server serves the key it took, with the new expiry.
    ASSERT_TRUE(server.http->output().contains("POST /pks/add"));
    // A fresh, empty home becomes PGPPATH, so finding two expiries near the new date after the
    // lookup proves the key came back from the server with the extension.
    GnuPgHome other;
    qputenv("PGPPATH", other.path().toLocal8Bit());
    QString error;
    ASSERT_TRUE(LookUpAndAddKey(t.ctx, fpr, &error)) << error.toStdString();
    const QList<qint64> served = other.expiries(fpr);
    ASSERT_EQ(served.size(), 2);
    for (const qint64 expiry : served)
        EXPECT_NEAR(double(expiry), double(twoYears), 300.0);

    // One message per contact: two contacts give two messages, each with a single recipient.
    ASSERT_EQ(smtp.count(), 2);
    for (int n : {1, 2}) {
        const QJsonObject mail = smtp.message(n);
        EXPECT_EQ(mail["rcpt_tos"].toArray().size(), 1) << "contacts do not see each other";
        EXPECT_TRUE(mail["data"].toString().contains("END PGP PUBLIC KEY BLOCK"));
    }
    ForgetMailPasswords();
}

// A refused or unreachable upload is told as such, with the server's status and its answer as
// one plain line, never as success; an expired key is extended the same way.
TEST(OwnKeyFlowsWithPgp, RefusedUploadsAreToldTruthfully)
{
    GnuPgHome home;
    const QString fpr = home.makeKey("Ivo Expired <ivo@example.org>");
    // After one second the key has expired; the wait below lets the clock pass that point before
    // the flows run.
    SetExpiry(home, fpr, "seconds=1");
    ASSERT_TRUE(WaitUntil(
        [&] { return home.expiries(fpr).first() < QDateTime::currentSecsSinceEpoch(); }, 10000));
    PgpEnvironment pgp(home);
    std::unique_ptr<FixtureAppDir> dir = MakeFixtureAppDir();
    TestContext t;
    t.load(*dir, true);
    Pgp(t.ctx).CachedPassphrase = GnuPgHome::Passphrase;

    // Listening on port 0 gets a free port; leaving the block destroys the QTcpServer, so
    // connections to that port are expected to be refused.
    int closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    Keyserver refusing(std::map<QString, QString>{{"/pks/add", "@status 403"}});
    Keyserver failing(std::map<QString, QString>{{"/pks/add", "@status 500"}});
    ASSERT_TRUE(refusing.http->started() && failing.http->started());
    // For the closed port there is no HTTP status, so the report is expected to name the port
    // instead.
    const struct
    {
        QString server;
        QString says; // in the report
    } cases[] = {
        {refusing.base(), "403"},
        {failing.base(), "500"},
        {QString("http://127.0.0.1:%1").arg(closedPort), QString::number(closedPort)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server.toStdString());
        t.ctx.SetConfigItem(Setting::KeyserverPage, c.server);
        QString report;
        EXPECT_FALSE(PublishKey(t.ctx, fpr, &report));
        EXPECT_TRUE(report.startsWith(t.ctx.LangText(Text::PublishFailed))) << report.toStdString();
        EXPECT_TRUE(report.contains(c.says)) << report.toStdString();
        EXPECT_FALSE(report.contains('\x1b'));
        // Only the two answering servers have a body to report; it must appear as one line after
        // the server-answer label.
        if (c.says != QString::number(closedPort)) {
            EXPECT_TRUE(report.contains(t.ctx.LangText(Text::ServerAnswer) +
                                        " <html><body><h1>Refused</h1> <a href='http://evil'>"))
                << report.toStdString();
        }
    }

    // The expired key: extended by a year, the refusal told after the new date.
    ASSERT_TRUE(DetailsOf(home, fpr).expired);
    // Extending by one year publishes to the refusing server; the scripted yes accepts the publish
    // offer, and the failure is reported after the new date.
    t.ctx.SetConfigItem(Setting::KeyserverPage, refusing.base());
    t.prompts.setNextAnswer(true);
    ASSERT_TRUE(ExtendOwnKey(t.ctx, DetailsOf(home, fpr), 1));
    EXPECT_NEAR(double(home.expiries(fpr).first()),
                double(QDateTime::currentSecsSinceEpoch() + 365LL * 86400), 300.0);
    ASSERT_FALSE(t.prompts.messages().isEmpty());
    EXPECT_TRUE(t.prompts.messages().first().startsWith(t.ctx.LangText(Text::PublishFailed)));

    // No keyserver: said so after the new date, nothing asked.
    t.prompts.clear();
    // An empty setting gives no upload url, so the flow reports the missing keyserver instead of
    // offering to publish.
    t.ctx.SetConfigItem(Setting::KeyserverPage, "");
    Pgp(t.ctx).CachedPassphrase = GnuPgHome::Passphrase; // forgotten after each use
    ASSERT_TRUE(ExtendOwnKey(t.ctx, DetailsOf(home, fpr), 2));
    // Two records: the message ending in NoKeyserverSet, then the recipient input, which has no
    // scripted answer.
    ASSERT_EQ(t.prompts.records().size(), 2u); // the message, the mail addresses (cancelled)
    EXPECT_TRUE(t.prompts.records()[0].text.endsWith(t.ctx.LangText(Text::NoKeyserverSet)));
}

// A verifying keyserver: JSON upload, then the confirmation link asked for the addresses it
// left unpublished, and the user told that it comes by mail.
TEST(OwnKeyFlowsWithPgp, VerifyingKeyserverMailsAConfirmationLink)
{
    GnuPgHome home;
    const QString fpr = home.makeKey("Vera Verify <vera@example.org>");
    PgpEnvironment pgp(home);
    Keyserver server(std::map<QString, QString>{{"/vks/v1/upload", "@vks vera@example.org"}});
    ASSERT_TRUE(server.http->started());
    std::unique_ptr<FixtureAppDir> dir = MakeFixtureAppDir();
    TestContext t;
    t.load(*dir, true);
    Pgp(t.ctx).CachedPassphrase = GnuPgHome::Passphrase;
    t.ctx.SetConfigItem(Setting::KeyserverPage, server.base() + "/vks/");
    QString report;
    ASSERT_TRUE(PublishKey(t.ctx, fpr, &report)) << report.toStdString();
    EXPECT_TRUE(report.endsWith(t.ctx.LangText(Text::PublishConfirmByMail)))
        << report.toStdString();
    const QJsonObject verify =
        QJsonDocument::fromJson(ReadFile(server.dir.path() + "/verify.json")).object();
    EXPECT_EQ(verify["token"].toString(), "t0ken");
    EXPECT_EQ(verify["addresses"].toArray().toVariantList(), QVariantList{"vera@example.org"});
    EXPECT_TRUE(ReadFile(server.dir.path() + "/uploaded.asc").contains("PUBLIC KEY BLOCK"));
}

// Revoking asks twice, in the window (its Revoke works only once the box is ticked) and a last
// question; a "no" at either changes nothing. Then PGP revokes it and publishing is offered.
TEST(OwnKeyFlowsWithPgp, RevokeAsksTwiceAndNoChangesNothing)
{
    GnuPgHome home;
    const QString fpr = home.makeKey("Rita Revoke <rita@example.org>");
    PgpEnvironment pgp(home);
    std::unique_ptr<FixtureAppDir> dir = MakeFixtureAppDir();
    TestContext t;
    t.load(*dir, true);
    Pgp(t.ctx).CachedPassphrase = GnuPgHome::Passphrase;
    const KeyDetails key = DetailsOf(home, fpr);
    int changed = 0;

    // Cancelled in the window, after a look at what it shows.
    bool buttonWorkedUnticked = true;
    // The user id is wrapped in the Unicode isolate marks U+2068 and U+2069, and the fingerprint
    // is shown in groups separated by spaces.
    WhenShown<RevokeKeyWindow>([&](RevokeKeyWindow* w) {
        EXPECT_EQ(w->findChild<QLabel*>("revokeUserId")->text(),
                  QChar(0x2068) + QString("Rita Revoke <rita@example.org>") + QChar(0x2069));
        EXPECT_EQ(w->findChild<QLabel*>("revokeFingerprint")->text().remove(' '), fpr);
        auto* revoke = w->findChild<QPushButton*>("revokeButton");
        buttonWorkedUnticked = revoke->isEnabled();
        revoke->click(); // disabled: nothing
        w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    // The last callback counts only real changes, so changed stays 0 after a cancel or a no.
    RevokeOwnKey(t.ctx, key, nullptr, [&] { ++changed; });
    EXPECT_FALSE(buttonWorkedUnticked);
    EXPECT_TRUE(t.prompts.records().empty());

    // Ticking the box first is what enables Revoke; without it the click has no effect.
    const auto tickAndRevoke = [] {
        WhenShown<RevokeKeyWindow>([](RevokeKeyWindow* w) {
            w->findChild<QCheckBox*>("revokeUnderstood")->click();
            w->findChild<QPushButton*>("revokeButton")->click();
        });
    };
    // Through the window, "no" at the last question.
    tickAndRevoke();
    t.prompts.setNextAnswer(false);
    RevokeOwnKey(t.ctx, key, nullptr, [&] { ++changed; });
    ASSERT_EQ(t.prompts.records().size(), 1u);
    EXPECT_TRUE(t.prompts.records()[0].text.startsWith(t.ctx.LangText(Text::RevokeLastQuestion)));
    EXPECT_FALSE(Revoked(home, fpr));
    EXPECT_EQ(changed, 0);

    // Yes twice: revoked with the kept certificate; publishing offered, declined.
    t.prompts.clear();
    // An unreachable keyserver is set so an accepted upload could not succeed; the second scripted
    // answer declines publishing anyway.
    t.ctx.SetConfigItem(Setting::KeyserverPage, "http://127.0.0.1:1/");
    tickAndRevoke();
    t.prompts.setNextAnswer(true);
    t.prompts.setNextAnswer(false);
    RevokeOwnKey(t.ctx, key, nullptr, [&] { ++changed; });
    EXPECT_TRUE(Revoked(home, fpr));
    EXPECT_EQ(changed, 1);
    // Two records: the last question, then the revoked notice joined to the publish offer by a
    // blank line.
    ASSERT_EQ(t.prompts.records().size(), 2u);
    EXPECT_TRUE(t.prompts.records()[1].text.startsWith(
        t.ctx.LangText(Text::KeyRevoked) + "\r\n\r\n" + t.ctx.LangText(Text::PublishOffer)));
}
