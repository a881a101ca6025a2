// Every kind of signature and message a user may meet, made with real gpg in a throw-away home,
// checked through the real PGP stand-in by the file menu's checks and GO's decryption result:
// each gets its true verdict, and the result window shows hostile text inert.

#include "GpgSupport.h"
#include "KeyTestSupport.h"
#include "TestSupport.h"

#include "PacketWriter.h"
#include "actions/GoResult.h"
#include "actions/SignatureCheck.h"
#include "base/KeyData.h"
#include "base/Text.h"
#include "pgp/PgpSession.h"
#include "pgp/ResultPanel.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The passphrase of every key made here. Gpg() passes it to gpg, and the decryption test passes it
// to the PGP program through PGPPASS.
const QString Pass = "pw";
// A user ID that imitates a verdict, holds markup, quotes and a right-to-left override.
const QString HostileUid = QString::fromUtf8(
    "Good signature from user \"Alice Test\" <b>BOSS</b> \u202Egpj.exe <m@x.test>");
const QString HostileUidShown =
    "Good signature from user \"Alice Test\" <b>BOSS</b> \\u{202E}gpj.exe <m@x.test>";
// Output that reads like a good verdict. It is used as a signed body and as an unsigned file, and
// it must never turn into a good verdict.
const QString Imitation = "Good signature from user \"Alice Test <alice@x.test>\".\n"
                          "Signature made 2026/12/01 10:00 GMT using key ID 12345678\n";

// Lists the keys in colon format and returns field 9 of the nth "fpr:" line, counting from 0 in
// listing order. It returns empty when there are fewer such lines, for example when no key matches
// the user ID.
QString Fingerprint(const QString& home, const QString& uid, int nth = 0)
{
    QByteArray listing;
    RunGpg(home, {"--with-colons", "--list-keys", uid}, &listing);
    int seen = 0;
    for (const QByteArray& line : listing.split('\n'))
        if (line.startsWith("fpr:") && seen++ == nth)
            return QString::fromLatin1(line.split(':').value(9));
    return {};
}

QString ShotDir()
{
    // TOLVANE_SHOTS overrides the folder; otherwise the screenshots go beside the build's
    // binaries.
    const QString dir = qEnvironmentVariable("TOLVANE_SHOTS", BinDir() + "../screenshots/result/");
    QDir().mkpath(dir);
    return dir;
}

// Shared by every test of the suite; ok records whether every key could be made.
struct Keys
{
    QString home, other;           // the user's GnuPG home; another person's
    QString alice, sub, mallory;   // fingerprints
    QString expired, revoked, bob; // fingerprints
    bool ok = false;
};
Keys* g_keys = nullptr;

// Every call gets the test passphrase and --yes. A non-zero exit is reported as a non-fatal
// failure together with gpg's output, and the caller gets false.
bool Gpg(const QString& home, const QStringList& args)
{
    QByteArray out;
    const int rc = RunGpg(home, QStringList{"--passphrase", Pass, "--yes"} + args, &out);
    if (rc != 0)
        ADD_FAILURE() << "gpg " << args.join(' ').toStdString() << ": " << out.toStdString();
    return rc == 0;
}

// Makes the keys once: Alice (the user's own, certified, with a signing subkey), Mallory (an
// imported key nobody certified, with a hostile user ID), an expired and a revoked key, and Bob,
// whose key is only in another home.
bool MakeKeys(Keys& k)
{
    // Two separate homes, so that Mallory's and Bob's keys start outside the user's keyring.
    k.home = MakeShortGnupgHome();
    k.other = MakeShortGnupgHome();
    if (k.home.isEmpty() || k.other.isEmpty())
        return false;
    MakeKeyPair(k.home, "Alice Test <alice@x.test>", Pass);
    k.alice = Fingerprint(k.home, "alice@x.test");
    // Adds an ed25519 signing subkey that never expires ("0").
    if (k.alice.isEmpty() || !Gpg(k.home, {"--quick-add-key", k.alice, "ed25519", "sign", "0"}))
        return false;
    // The third fingerprint line of Alice's listing, taken as the subkey added just above.
    k.sub = Fingerprint(k.home, "alice@x.test", 2);

    MakeKeyPair(k.other, HostileUid, Pass);
    k.mallory = Fingerprint(k.other, "m@x.test");
    MakeKeyPair(k.other, "Bob Test <bob@x.test>", Pass);
    k.bob = Fingerprint(k.other, "bob@x.test");
    // Mallory's key is copied into the user's home without being certified; Bob's stays only in
    // the other home.
    if (!Gpg(k.other, {"--armor", "--export", "-o", k.other + "/mallory.asc", k.mallory}) ||
        !Gpg(k.home, {"--import", k.other + "/mallory.asc"}))
        return false;

    // Made, used and expired on 1 January 2020.
    if (!Gpg(k.home, {"--faked-system-time", "20200101T000000!", "--quick-gen-key",
                      "Old Test <old@x.test>", "ed25519", "sign", "1d"}))
        return false;
    // The key made under the faked clock lived for one day, so it has expired by the time the
    // tests run.
    k.expired = Fingerprint(k.home, "old@x.test");
    MakeKeyPair(k.home, "Gone Test <gone@x.test>", Pass);
    k.revoked = Fingerprint(k.home, "gone@x.test");
    return !k.sub.isEmpty() && !k.mallory.isEmpty() && !k.bob.isEmpty() && !k.expired.isEmpty() &&
           !k.revoked.isEmpty();
}

// The revocation gpg stored when it made the key, made importable, and imported.
bool Revoke(const Keys& k)
{
    // gpg keeps this certificate with a colon before the armour line so that it cannot be imported
    // by accident. Removing the colon makes it importable, and importing it revokes the key.
    QByteArray cert = ReadFile(k.home + "/openpgp-revocs.d/" + k.revoked + ".rev");
    cert.replace(":-----BEGIN PGP PUBLIC KEY BLOCK-----", "-----BEGIN PGP PUBLIC KEY BLOCK-----");
    return WriteFile(k.home + "/revoke.asc", cert) &&
           Gpg(k.home, {"--import", k.home + "/revoke.asc"});
}

class ResultFixtures : public ::testing::Test
{
protected:
    // The keys are made once for the whole suite, because making them with gpg is slow. PGPPATH
    // points the PGP program at the user's home.
    static void SetUpTestSuite()
    {
        g_keys = new Keys;
        g_keys->ok = MakeKeys(*g_keys);
        qputenv("PGPPATH", g_keys->home.toLocal8Bit());
    }
    static void TearDownTestSuite()
    {
        RemoveGnupgHome(g_keys->home);
        RemoveGnupgHome(g_keys->other);
        delete g_keys;
        qunsetenv("PGPPATH");
    }
    void SetUp() override
    {
        // Stops each test at once when the suite could not make its keys.
        ASSERT_TRUE(g_keys && g_keys->ok) << "gpg could not make the test keys";
        k = g_keys;
        appDir = MakeFixtureAppDir();
        appDir->setItem(1, BinDir() + "pgpcompat");
        docs = appDir->path() + "docs/";
        QDir().mkpath(docs);
        // Each test gets a fresh program folder with its own "docs" folder for the files it signs
        // and checks.
        t.load(*appDir, true);
    }
    // Signs text as `signer` (a fingerprint; "!" makes gpg use exactly that key) in `home`.
    void sign(const QString& home, const QString& signer, const QString& name,
              const QByteArray& text, bool detached, const QStringList& extra = {})
    {
        // The text goes to "<name>.in" and is signed from there, and the .in file is removed
        // afterwards. A clear-signed result replaces <name>. A detached signature goes to
        // DetachedSignatureName(name), and the text itself is written under <name>.
        const QString plain = docs + name;
        ASSERT_TRUE(WriteFile(plain + ".in", text));
        if (detached) {
            ASSERT_TRUE(WriteFile(plain, text));
            const QString sig = docs + DetachedSignatureName(name);
            ASSERT_TRUE(Gpg(home, extra + QStringList{"-u", signer + "!", "--detach-sign", "-o",
                                                      sig, plain + ".in"}));
        } else {
            ASSERT_TRUE(Gpg(home, extra + QStringList{"-u", signer + "!", "--clearsign", "-o",
                                                      plain, plain + ".in"}));
        }
        QFile::remove(plain + ".in");
    }
    ResultPanel* panel() const { return CurrentResultPanel(); }
    // A missing label and an empty one both give an empty string, so a row that does not apply
    // compares equal to QString().
    QString field(const char* name) const
    {
        auto* label = panel()->findChild<QLabel*>(name);
        return label && !label->text().isEmpty() ? label->text() : QString();
    }
    void shoot(const QString& name)
    {
        // Gives the panel 50 ms to paint before it is grabbed.
        QTest::qWait(50);
        panel()->grab().save(ShotDir() + "result-" + name + ".png");
    }

    Keys* k = nullptr;
    std::unique_ptr<FixtureAppDir> appDir;
    QString docs;
    TestContext t;
};

} // namespace

TEST_F(ResultFixtures, EachSignatureGetsItsTrueVerdict)
{
    const QByteArray letter = "Pay the invoice 4711 today.\n";
    // A file name that holds a fake verdict, markup, a right-to-left override and a shell
    // substitution. The PWNED check at the end shows that the name never reached a shell.
    const QString hostileName =
        QString::fromUtf8("Good signature \"Alice\" <i>x</i> \u202Etxt.exe;$(touch PWNED).txt");

    sign(k->home, k->alice, "alice.txt", letter, false);
    sign(k->home, k->alice, "alice-detached.txt", letter, true);
    sign(k->home, k->sub, "subkey.txt", letter, false);
    sign(k->other, k->mallory, "mallory.txt", letter + Imitation.toUtf8(), false);
    sign(k->home, k->alice, hostileName, letter, false);
    sign(k->home, k->alice, "tampered.txt", letter, false);
    {
        // The body is changed after signing, so the signature no longer matches the text.
        QByteArray text = ReadFile(docs + "tampered.txt");
        text.replace("4711", "9999");
        ASSERT_TRUE(WriteFile(docs + "tampered.txt", text));
    }
    sign(k->other, k->bob, "bob.txt", letter, false);
    // Signed one hour after the expired key was made, while it was still valid. That gives the
    // fixed date 2020-01-01 01:00:00 UTC expected below.
    sign(k->home, k->expired, "expired.txt", letter, false,
         {"--faked-system-time", "20200101T010000!"});
    sign(k->home, k->revoked, "revoked.txt", letter, false);
    // The key is revoked after it has signed, so the signature was made by a key that is now
    // revoked.
    ASSERT_TRUE(Revoke(*k));
    sign(k->home, k->alice, "truncated.txt", letter, true);
    {
        // Keeps only the first half of the detached signature's bytes.
        const QByteArray sig = ReadFile(docs + "truncated.sig");
        ASSERT_TRUE(WriteFile(docs + "truncated.sig", sig.left(sig.size() / 2)));
    }
    ASSERT_TRUE(WriteFile(docs + "garbage.txt", letter));
    ASSERT_TRUE(WriteFile(docs + "garbage.sig", "\x89\x01\x33 this is not a signature"));
    // Verdict-like text with no signature at all, checked as if it were clear-signed.
    ASSERT_TRUE(WriteFile(docs + "imitation.txt", Imitation.toUtf8()));

    auto grouped = [](const QString& f) { return GroupedFingerprint(f); };
    // Per the check below, every message box for a verdict that is not good starts with this text.
    const QString noGood = t.ctx.LangText(Text(141));
    // A date of "20" only asks that the shown year starts with 20, since the signing time is the
    // moment the test ran. The tampered case expects the "unknown date" text instead.
    const struct
    {
        QString name;
        bool detached;
        Verdict verdict;
        QString signer; // as the panel shows it; empty: no such row
        QString fingerprint;
        QString subkey;
        QString date; // the start of the shown date; empty: no row
        const char* shot;
    } cases[] = {
        {"alice.txt", false, Verdict::Certified, "Alice Test <alice@x.test>", grouped(k->alice), "",
         "20", "certified"},
        {"alice-detached.txt", true, Verdict::Certified, "Alice Test <alice@x.test>",
         grouped(k->alice), "", "20", nullptr},
        {"subkey.txt", false, Verdict::Certified, "Alice Test <alice@x.test>", grouped(k->alice),
         grouped(k->sub), "20", "subkey"},
        {"mallory.txt", false, Verdict::Uncertified, HostileUidShown, grouped(k->mallory), "", "20",
         "not-certified"},
        {hostileName, false, Verdict::Certified, "Alice Test <alice@x.test>", grouped(k->alice), "",
         "20", nullptr},
        {"tampered.txt", false, Verdict::Bad, "Alice Test <alice@x.test>", grouped(k->alice), "",
         t.ctx.LangText(Text::UnknownDate), "bad"},
        {"bob.txt", false, Verdict::UnknownKey, "", grouped(k->bob), "", "20", "unknown-key"},
        {"expired.txt", false, Verdict::ExpiredKey, "Old Test <old@x.test>", grouped(k->expired),
         "", "2020-01-01 01:00:00 UTC", "expired-key"},
        {"revoked.txt", false, Verdict::RevokedKey, "Gone Test <gone@x.test>", grouped(k->revoked),
         "", "20", "revoked-key"},
        {"truncated.txt", true, Verdict::Failed, "", "", "", "", "failed"},
        {"garbage.txt", true, Verdict::Failed, "", "", "", "", nullptr},
        {"imitation.txt", false, Verdict::Failed, "", "", "", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + (c.detached ? " detached" : " clear-signed"));
        // Old prompts are cleared and the panel is hidden, so that a visible panel proves this
        // check showed it again.
        t.prompts.clear();
        if (panel())
            panel()->hide();
        if (c.detached)
            CheckDetachedSignature(t.ctx, docs, c.name);
        else
            CheckClearsignedSignature(t.ctx, docs, c.name);

        ASSERT_TRUE(panel() && panel()->isVisible());
        EXPECT_EQ(panel()->verdict(), c.verdict);
        EXPECT_EQ(field("signer"), c.signer);
        EXPECT_EQ(field("fingerprint"), c.fingerprint);
        EXPECT_EQ(field("subkey"), c.subkey);
        if (c.date.isEmpty())
            EXPECT_EQ(field("signedOn"), QString());
        else
            EXPECT_TRUE(field("signedOn").startsWith(c.date)) << field("signedOn").toStdString();
        // No signature here may show the epoch date of 1970.
        EXPECT_FALSE(field("signedOn").contains("1970"));
        EXPECT_EQ(field("integrity"), QString()); // nothing was decrypted
        // The look-up offer shows only for a missing key.
        EXPECT_EQ(panel()->findChild<QPushButton*>("lookUpKey")->isVisibleTo(panel()),
                  c.verdict == Verdict::UnknownKey);

        // The message boxes agree with the verdict, whatever the output's lines say.
        const QStringList boxes = t.prompts.messages();
        // Exactly one message box per check.
        ASSERT_EQ(boxes.size(), 1) << boxes.join("|").toStdString();
        if (IsGoodSignature(c.verdict))
            EXPECT_TRUE(boxes[0].contains("Good signature from user")) << boxes[0].toStdString();
        else
            EXPECT_TRUE(boxes[0].startsWith(noGood)) << boxes[0].toStdString();
        if (c.shot)
            shoot(c.shot);
    }
    // The hostile file name ran no shell command, and no tvlstat.tmp file was left behind in the
    // program folder.
    EXPECT_FALSE(QFileInfo::exists(docs + "PWNED"));
    EXPECT_FALSE(QFileInfo::exists(appDir->path() + "tvlstat.tmp"));

    // Copy details: the shown fields as plain text.
    CheckClearsignedSignature(t.ctx, docs, "mallory.txt");
    panel()->findChild<QPushButton*>("copyDetails")->click();
    const QString copied = t.clipboard.text();
    EXPECT_TRUE(
        copied.startsWith(QString::fromUtf8("\u26A0 ") + t.ctx.LangText(Text::StateUncertified)));
    EXPECT_TRUE(copied.contains(HostileUidShown));
    EXPECT_TRUE(copied.contains(grouped(k->mallory)));
    EXPECT_FALSE(copied.contains(QChar(0x202E)));
}

TEST_F(ResultFixtures, MissingKeyIsLookedUpOnOneClickAndCheckedAgain)
{
    sign(k->other, k->bob, "bob.txt", "From Bob.\n", false);
    // Bob's exported key is served at pks/lookup. Python's http.server ignores the query string,
    // so any look-up on that path gets the file.
    QTemporaryDir site;
    QDir().mkpath(site.path() + "/pks");
    ASSERT_TRUE(Gpg(k->other, {"--armor", "--export", "-o", site.path() + "/pks/lookup", k->bob}));
    LocalServer http(
        "/usr/bin/python3",
        {"-m", "http.server", "{port}", "--bind", "127.0.0.1", "--directory", site.path()},
        site.path());
    ASSERT_TRUE(http.started());
    appDir->setItem(18, QString("http://127.0.0.1:%1/").arg(http.port()));
    // Reloaded so that the context picks up the local server's address set just above.
    t.load(*appDir, true);

    CheckClearsignedSignature(t.ctx, docs, "bob.txt");
    ASSERT_EQ(panel()->verdict(), Verdict::UnknownKey);
    // Nothing was fetched without the click.
    EXPECT_FALSE(http.output().contains("/pks/lookup"));
    EXPECT_TRUE(Fingerprint(k->home, "bob@x.test").isEmpty());

    t.prompts.clear();
    panel()->findChild<QPushButton*>("lookUpKey")->click();
    // The request asks for the signer's full fingerprint with "0x" in front, in machine-readable
    // form (options=mr).
    EXPECT_TRUE(
        http.output().contains("GET /pks/lookup?op=get&options=mr&search=0x" + k->bob.toLatin1()));
    // Checked again with the key now in the keyring: valid, but nobody certified it.
    EXPECT_EQ(panel()->verdict(), Verdict::Uncertified);
    EXPECT_EQ(field("signer"), "Bob Test <bob@x.test>");
    EXPECT_EQ(field("fingerprint"), GroupedFingerprint(k->bob));
    shoot("looked-up");

    // A keyserver without the key: a message, the verdict stays.
    RunGpg(k->home, {"--yes", "--delete-keys", k->bob});
    QFile::remove(site.path() + "/pks/lookup");
    CheckClearsignedSignature(t.ctx, docs, "bob.txt");
    ASSERT_EQ(panel()->verdict(), Verdict::UnknownKey);
    t.prompts.clear();
    panel()->findChild<QPushButton*>("lookUpKey")->click();
    ASSERT_EQ(t.prompts.messages().size(), 1);
    EXPECT_TRUE(t.prompts.messages()[0].startsWith(t.ctx.LangText(Text::KeyserverFailed)));
    EXPECT_EQ(panel()->verdict(), Verdict::UnknownKey);
}

// A keyserver decides what it sends: only the key the signature names reaches the keyring, and
// the user is told about the rest.
TEST_F(ResultFixtures, LookUpAddsOnlyTheKeyAskedFor)
{
    sign(k->other, k->bob, "bob.txt", "From Bob.\n", false);
    MakeKeyPair(k->other, "Carol Test <carol@x.test>", Pass);
    const QString carol = Fingerprint(k->other, "carol@x.test");
    ASSERT_FALSE(carol.isEmpty());
    QByteArray bob, carolKey, both;
    // The same keys are exported as separate armoured blocks and as one block holding both, to
    // build the answers below.
    ASSERT_EQ(RunGpg(k->other, {"--armor", "--export", k->bob}, &bob), 0);
    ASSERT_EQ(RunGpg(k->other, {"--armor", "--export", carol}, &carolKey), 0);
    ASSERT_EQ(RunGpg(k->other, {"--armor", "--export", carol, k->bob}, &both), 0);

    QTemporaryDir site;
    QDir().mkpath(site.path() + "/pks");
    LocalServer http(
        "/usr/bin/python3",
        {"-m", "http.server", "{port}", "--bind", "127.0.0.1", "--directory", site.path()},
        site.path());
    ASSERT_TRUE(http.started());
    appDir->setItem(18, QString("http://127.0.0.1:%1/").arg(http.port()));
    t.load(*appDir, true);

    // After a successful look-up, the first message names each key that was skipped: the skipped
    // text, CRLF, then Carol's grouped fingerprint.
    const QString skipped =
        t.ctx.LangText(Text::OtherKeysSkipped) + "\r\n" + GroupedFingerprint(carol);
    // Carol's secret key and her public key hidden where gpg would find them.
    QByteArray bobBinary, carolBinary, carolSecret;
    ASSERT_EQ(RunGpg(k->other, {"--export", k->bob}, &bobBinary), 0);
    ASSERT_EQ(RunGpg(k->other, {"--export", carol}, &carolBinary), 0);
    ASSERT_EQ(
        RunGpg(k->other,
               {"--pinentry-mode", "loopback", "--passphrase", Pass, "--export-secret-keys", carol},
               &carolSecret),
        0);
    using namespace packetwriter;
    // Bob's binary key followed by a compressed packet holding another key, all in one armour. The
    // cases expect such an answer to be refused as unreadable, even though Bob's key comes first.
    const auto zippedBehindBob = [&](const QByteArray& hidden) {
        return QByteArray::fromStdString(
            Armor(bobBinary.toStdString() + Compressed(hidden.toStdString())));
    };
    const QString failed = t.ctx.LangText(Text::KeyserverFailed);
    const struct
    {
        const char* name;
        QByteArray answer;
        Verdict verdict;
        QString message; // the start of the one message shown
        Text why;        // for a key not added: how the message ends
    } cases[] = {
        {"only another key", carolKey, Verdict::UnknownKey, failed, Text::RequestedKeyMissing},
        {"the key in one block with another", both, Verdict::Uncertified, skipped, {}},
        {"the key in a block of its own after another",
         carolKey + "\n" + bob,
         Verdict::Uncertified,
         skipped,
         {}},
        {"a secret key zipped behind the key", zippedBehindBob(carolSecret), Verdict::UnknownKey,
         failed, Text::RequestedKeyUnreadable},
        {"another key zipped behind the key", zippedBehindBob(carolBinary), Verdict::UnknownKey,
         failed, Text::RequestedKeyUnreadable},
        {"a blank in the armour",
         QByteArray::fromStdString(Armor(bobBinary.toStdString(), "PUBLIC", " ")),
         Verdict::UnknownKey, failed, Text::RequestedKeyUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with Bob not in the keyring, because an earlier case may have added
        // him.
        RunGpg(k->home, {"--yes", "--delete-keys", k->bob});
        ASSERT_TRUE(WriteFile(site.path() + "/pks/lookup", c.answer));
        CheckClearsignedSignature(t.ctx, docs, "bob.txt");
        ASSERT_EQ(panel()->verdict(), Verdict::UnknownKey);
        t.prompts.clear();
        panel()->findChild<QPushButton*>("lookUpKey")->click();
        EXPECT_EQ(panel()->verdict(), c.verdict);
        // The look-up's own message first; a key that came in is checked again (its boxes follow).
        const QStringList messages = t.prompts.messages();
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_TRUE(messages[0].startsWith(c.message)) << messages[0].toStdString();
        // When no key was added there is only the look-up's own message, and it ends with the
        // reason for that case.
        if (c.verdict == Verdict::UnknownKey) {
            EXPECT_EQ(messages.size(), 1) << messages.join("|").toStdString();
            EXPECT_TRUE(messages[0].endsWith(t.ctx.LangText(c.why))) << messages[0].toStdString();
        }
        // Bob is in the keyring exactly when the verdict changed. Carol's public key and her
        // secret key never get there in any case.
        EXPECT_EQ(Fingerprint(k->home, "bob@x.test").isEmpty(), c.verdict == Verdict::UnknownKey);
        EXPECT_TRUE(Fingerprint(k->home, "carol@x.test").isEmpty()) << "a key nobody asked for";
        QByteArray secrets;
        RunGpg(k->home, {"--with-colons", "--list-secret-keys", carol}, &secrets);
        EXPECT_FALSE(secrets.contains(carol.toLatin1())) << "a secret key nobody asked for";
    }
}

// Which key of an answer is the one asked for: by fingerprint, long key id or a subkey's
// fingerprint; secret keys and unreadable answers give nothing.
TEST_F(ResultFixtures, RequestedKeyIsFoundByWhatTheSignatureNames)
{
    QByteArray alice, mallory, secret;
    ASSERT_EQ(RunGpg(k->home, {"--armor", "--export", k->alice}, &alice), 0);
    ASSERT_EQ(RunGpg(k->other, {"--armor", "--export", k->mallory}, &mallory), 0);
    ASSERT_EQ(RunGpg(k->home,
                     {"--pinentry-mode", "loopback", "--passphrase", Pass, "--armor",
                      "--export-secret-keys", k->alice},
                     &secret),
              0);
    QByteArray aliceBinary;
    ASSERT_EQ(RunGpg(k->home, {"--export", k->alice}, &aliceBinary), 0);
    // Mallory's armoured block comes first, so the requested key is not simply the first one in
    // the answer.
    const QByteArray answer = mallory + "\n" + alice;
    const struct
    {
        const char* name;
        QByteArray text;
        QString key;
        bool found;
        QStringList others;
        bool secret;
    } cases[] = {
        {"fingerprint", answer, k->alice, true, {k->mallory}, false},
        {"lower-case fingerprint", answer, k->alice.toLower(), true, {k->mallory}, false},
        {"long key id", answer, k->alice.right(16), true, {k->mallory}, false},
        {"signing subkey", answer, k->sub, true, {k->mallory}, false},
        {"absent", mallory, k->alice, false, {k->mallory}, false},
        {"short key id is not enough",
         answer,
         k->alice.right(8),
         false,
         {k->alice, k->mallory},
         false},
        {"secret key block", secret, k->alice, false, {}, true},
        {"secret key labelled public",
         QByteArray(secret).replace("PRIVATE KEY", "PUBLIC KEY"),
         k->alice,
         false,
         {},
         true},
        {"garbage",
         "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n!!!!\n"
         "-----END PGP PUBLIC KEY BLOCK-----\n",
         k->alice,
         false,
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RequestedKey r = TakeRequestedKey(c.text, c.key);
        EXPECT_EQ(!r.packets.isEmpty(), c.found);
        if (c.found) {
            // A found key comes back as binary packets, exactly like gpg's own binary export of
            // Alice.
            EXPECT_EQ(r.packets, aliceBinary);
        }
        // Both lists are sorted, so only their contents are compared, not their order.
        QStringList others = r.others;
        others.sort();
        QStringList expected = c.others;
        expected.sort();
        EXPECT_EQ(others, expected);
        EXPECT_EQ(r.secret, c.secret);
    }
}

TEST_F(ResultFixtures, DecryptionShowsIntegrityAndRefusesUnprotectedMessages)
{
    ASSERT_TRUE(WriteFile(docs + "letter.txt", "Secret plans.\n"));
    // Signed and encrypted to Alice, which should give a certified verdict with integrity.
    ASSERT_TRUE(Gpg(k->home, {"-u", k->alice + "!", "-s", "-e", "-r", k->alice, "--armor", "-o",
                              docs + "signed.asc", docs + "letter.txt"}));
    ASSERT_TRUE(Gpg(
        k->home, {"-e", "-r", k->alice, "--armor", "-o", docs + "plain.asc", docs + "letter.txt"}));
    QByteArray out;
    // Old RFC 2440 form with CAST5 makes a message without an integrity check (MDC), which the
    // program refuses unless the user agrees.
    ASSERT_EQ(RunGpg(k->home,
                     {"--rfc2440", "--cipher-algo", "CAST5", "-e", "-r", k->alice, "--armor", "-o",
                      docs + "nomdc.asc", docs + "letter.txt"},
                     &out),
              0)
        << out.toStdString();

    // GO's decryption as it reaches PGP: its argument string with the facts request added.
    int runs = 0;
    // One run of the PGP program. When ShowDecryptionResult returns true and the user agrees at
    // the prompt, the lambda calls itself once more with allowNoIntegrity set. So runs is 1 for a
    // refusal and 2 once the user says yes.
    std::function<void(const QString&, bool)> decrypt = [&](const QString& input,
                                                            bool allowNoIntegrity) {
        ++runs;
        // Removed first, so that the existence check reflects only this run.
        QFile::remove(docs + "out.txt");
        const QStringList args =
            WithFactsRequest({input, "-o", docs + "out.txt"}, GoFactsPath(t.ctx), allowNoIntegrity);
        QProcess pgp;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGPPASS", Pass);
        pgp.setProcessEnvironment(env);
        pgp.start(BinDir() + "pgpcompat", args);
        // Allows up to two minutes for the PGP program to finish.
        ASSERT_TRUE(pgp.waitForFinished(120000));
        if (ShowDecryptionResult(t.ctx, QFileInfo::exists(docs + "out.txt")) &&
            AgreesToDecryptWithoutIntegrity(t.ctx))
            decrypt(input, true);
    };

    decrypt(docs + "signed.asc", false);
    EXPECT_EQ(panel()->verdict(), Verdict::Certified);
    EXPECT_EQ(field("integrity"), t.ctx.LangText(Text::IntegrityYes));
    EXPECT_EQ(field("fingerprint"), GroupedFingerprint(k->alice));
    shoot("decrypted-signed");

    decrypt(docs + "plain.asc", false);
    EXPECT_EQ(panel()->verdict(), Verdict::NoSignature);
    EXPECT_EQ(field("integrity"), t.ctx.LangText(Text::IntegrityYes));
    EXPECT_EQ(field("signer"), QString());
    shoot("no-signature");

    // Refused, and the user says no: nothing decrypted.
    runs = 0;
    t.prompts.clear();
    t.prompts.setNextAnswer(false);
    decrypt(docs + "nomdc.asc", false);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(QFileInfo::exists(docs + "out.txt"));
    ASSERT_EQ(t.prompts.texts().size(), 1);
    EXPECT_EQ(t.prompts.texts()[0], t.ctx.LangText(Text::NoIntegrityQuestion));
    EXPECT_EQ(field("integrity"), t.ctx.LangText(Text::IntegrityNo));
    shoot("no-integrity-refused");

    // Yes: decrypted on purpose, and the window still says it was not protected.
    runs = 0;
    t.prompts.clear();
    t.prompts.setNextAnswer(true);
    decrypt(docs + "nomdc.asc", false);
    EXPECT_EQ(runs, 2);
    // The second run, with the user's consent, writes the plaintext. The panel keeps saying that
    // it was not protected.
    EXPECT_EQ(ReadFile(docs + "out.txt"), "Secret plans.\n");
    EXPECT_EQ(panel()->verdict(), Verdict::NoSignature);
    EXPECT_EQ(field("integrity"), t.ctx.LangText(Text::IntegrityNo));
    shoot("no-integrity-decrypted");
}
