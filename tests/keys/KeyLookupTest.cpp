// Finding keys by e-mail address or key id: the Web Key Directory, the verifying keyserver and
// HKP, answered by a real web server on 127.0.0.1, and the key found added through the real PGP
// stand-in.

#include "pgp/KeyLookup.h"
#include "KeyTestSupport.h"
#include "PacketWriter.h"
#include "TestSupport.h"
#include "base/Text.h"
#include "keys/KeyFinder.h"
#include "keys/KeysPage.h"
#include "platform/HtmlViewer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <map>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Answers the paths of routes.json (see key_directory.py).
struct KeyDirectory
{
    // Holds routes.json and the answer files; its path is handed to the server script.
    QTemporaryDir dir;
    std::unique_ptr<LocalServer> http;

    KeyDirectory()
    {
        // Written before the server starts so routes.json already exists, with no path routed.
        routes({});
        http = std::make_unique<LocalServer>(
            "/usr/bin/python3",
            QStringList{TOLVANE_SOURCE_DIR "/tests/keys/key_directory.py", "{port}", dir.path()},
            dir.path());
    }
    // Uses the port the LocalServer reports, so each KeyDirectory has its own base.
    QString base() const { return QString("http://127.0.0.1:%1").arg(http->port()); }
    // Path → file content, or one of the server's "@" answers.
    void routes(const std::map<QString, QByteArray>& answers)
    {
        QJsonObject json;
        int n = 0;
        // Each call rewrites routes.json whole, which drops routes from an earlier call. Answer
        // files are numbered again from 1 and overwritten.
        for (const auto& [path, body] : answers) {
            // Bodies starting with "@" are orders to the server rather than file content, such as
            // "@slow", "@huge" or "@redirect <url>" in the cases below, and are stored as the
            // route's value.
            if (body.startsWith('@')) {
                json[path] = QString::fromUtf8(body);
                continue;
            }
            const QString file = QString("answer%1").arg(++n);
            WriteFile(dir.path() + "/" + file, body);
            json[path] = file;
        }
        WriteFile(dir.path() + "/routes.json", QJsonDocument(json).toJson());
    }
};

// held is the set of fingerprints counted as already held, which decides whether a key without
// user ids is taken. stepTimeoutMs bounds each source asked.
KeyLookupResult RunLookup(const QString& text, const QString& keyserver,
                          const QSet<QString>& held = {}, int stepTimeoutMs = 5000)
{
    KeyFinder finder;
    finder.setStepTimeout(stepTimeoutMs);
    std::optional<KeyLookupResult> result;
    QObject::connect(&finder, &KeyFinder::finished, [&](const KeyLookupResult& r) { result = r; });
    EXPECT_TRUE(finder.start(text, keyserver, held));
    // finished must arrive later from the event loop, never from inside start.
    EXPECT_FALSE(result) << "finished() came from within start()";
    // Waits up to 60 seconds. If no result came, an empty one is returned so the caller's checks
    // fail instead of value() throwing.
    EXPECT_TRUE(WaitUntil([&] { return result.has_value(); }, 60000));
    return result.value_or(KeyLookupResult{});
}

// Turns the std::string built by the packetwriter helpers into the QByteArray the routes take.
QByteArray Q(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes);
}

QString Plain(const QString& fingerprint)
{
    // Drops blanks and upper-cases, so a fingerprint as the result shows it compares with the
    // strings makeKey returns.
    return QString(fingerprint).remove(' ').toUpper();
}

// Alice's and Bob's keys, made once for all the tests here.
struct Keys
{
    GnuPgHome home;
    QString alice, bob;
    QByteArray aliceBinary, aliceArmored, bobBinary, aliceWithoutIds;
    std::string impostorPublic, impostorSecret; // a key that claims Alice's address
    Keys()
    {
        alice = home.makeKey("Alice Example <Alice@Example.org>");
        bob = home.makeKey("Bob Example <bob@example.org>");
        const QString impostor = home.makeKey("Mallory <alice@example.org>");
        impostorPublic = home.gpg({"--export", impostor}).toStdString();
        impostorSecret = home.gpg({"--export-secret-keys", impostor}).toStdString();
        aliceBinary = home.gpg({"--export", alice});
        aliceArmored = home.armoredKey(alice).toLatin1();
        bobBinary = home.gpg({"--export", bob});
        // The export filter keeps only user ids equal to "nobody", which none is, so Alice's key
        // is exported with no user id.
        aliceWithoutIds = home.gpg({"--export", "--export-filter", "keep-uid=uid=nobody", alice});
    }
};

Keys& SharedKeys()
{
    // Made on first use and kept for the run, so the keys are generated once for all tests here.
    static Keys keys;
    return keys;
}

const QString kHash = WkdHash("alice");
const QString kAdvanced = "/.well-known/openpgpkey/example.org/hu/" + kHash;
const QString kDirect = "/.well-known/openpgpkey/hu/" + kHash;
const QString kVks = "/vks/v1/by-email/alice%40example.org";
const QString kHkp = "/pks/lookup";

} // namespace

TEST(KeyLookup, AddressesAndNames)
{
    // The Web Key Directory's own example, and the local part is lowered for the hash only.
    EXPECT_EQ(WkdHash("Joe.Doe"), "iy9q119eutrkn8s1mk4r39qejnbu3n5q");
    // The address is trimmed. The domain is lowered in the directory hosts but kept as typed in
    // the keyserver paths, l= keeps the local part's case, and the keyserver's own path is dropped
    // while its port stays.
    const QList<KeyLookupStep> steps =
        KeyLookupSteps(" Joe.Doe@Example.ORG ", "https://keys.example.net:8443/some/page");
    QStringList urls;
    for (const KeyLookupStep& step : steps)
        urls << step.url.toString(QUrl::FullyEncoded);
    EXPECT_EQ(urls.join('\n').toStdString(),
              QStringList({"https://openpgpkey.example.org/.well-known/openpgpkey/example.org/hu/"
                           "iy9q119eutrkn8s1mk4r39qejnbu3n5q?l=Joe.Doe",
                           "https://example.org/.well-known/openpgpkey/hu/"
                           "iy9q119eutrkn8s1mk4r39qejnbu3n5q?l=Joe.Doe",
                           "https://keys.example.net:8443/vks/v1/by-email/Joe.Doe%40Example.ORG",
                           "https://keys.example.net:8443/pks/"
                           "lookup?op=get&options=mr&search=Joe.Doe%40Example.ORG"})
                  .join('\n')
                  .toStdString());

    // Key ids and fingerprints go to the keyserver alone; other text is no lookup.
    const struct
    {
        // A 16-digit key id or a 40-digit fingerprint loses its 0x, is upper-cased, and goes to
        // by-keyid or by-fingerprint and then to HKP with 0x put back. A bare name, a missing
        // domain, angle brackets, a path, a blank, a line break or 15 digits give no step.
        const char* text;
        QStringList urls;
    } cases[] = {
        {"0x0123456789abcdef",
         {"http://ks.test/vks/v1/by-keyid/0123456789ABCDEF",
          "http://ks.test/pks/lookup?op=get&options=mr&search=0x0123456789ABCDEF"}},
        {"0123456789ABCDEF0123456789ABCDEF01234567",
         {"http://ks.test/vks/v1/by-fingerprint/0123456789ABCDEF0123456789ABCDEF01234567",
          "http://ks.test/pks/"
          "lookup?op=get&options=mr&search=0x0123456789ABCDEF0123456789ABCDEF01234567"}},
        {"Alice Example", {}},
        {"alice@", {}},
        {"<alice@example.org>", {}},
        {"alice@example.org/../x", {}},
        {"a b@example.org", {}},
        {"alice\n@example.org", {}},
        {"0123456789ABCDE", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QStringList got;
        for (const KeyLookupStep& step : KeyLookupSteps(c.text, "http://ks.test/"))
            got << step.url.toString(QUrl::FullyEncoded);
        EXPECT_EQ(got.join('\n').toStdString(), c.urls.join('\n').toStdString());
    }
    // Without a keyserver an address still asks its own domain.
    EXPECT_EQ(KeyLookupSteps("alice@example.org", "").size(), 2);
    EXPECT_TRUE(KeyLookupSteps("0123456789ABCDEF", "ftp://ks.test/").isEmpty());

    // The loopback test server takes the Web Key Directory's place; another host does not.
    qputenv("TOLVANE_WKD_BASE", "http://127.0.0.1:9");
    EXPECT_EQ(KeyLookupSteps("alice@example.org", "").first().url.toString(QUrl::FullyEncoded),
              "http://127.0.0.1:9" + kAdvanced + "?l=alice");
    qputenv("TOLVANE_WKD_BASE", "http://wkd.attacker.test");
    EXPECT_EQ(KeyLookupSteps("alice@example.org", "").first().url.host(), "openpgpkey.example.org");
    qunsetenv("TOLVANE_WKD_BASE");
}

TEST(KeyLookup, TheOrderOfSourcesAndWhatEachAnswerGives)
{
    using namespace packetwriter;
    Keys& keys = SharedKeys();
    // Every case sets new routes on this one server. The cases expect a path with no route to
    // count as LookupMiss::Nothing.
    KeyDirectory server;
    ASSERT_TRUE(server.http->started());
    // Points the directory steps at the local server so kAdvanced and kDirect are asked there.
    qputenv("TOLVANE_WKD_BASE", server.base().toLatin1());
    const QByteArray html = "<html><body><h1>Welcome to example.org</h1></body></html>";
    // misses lists each source passed over, in asking order, so its length shows how far the
    // lookup went; one miss means the second source gave the key. When nothing is found, HKP is
    // the last miss.
    const struct Case
    {
        const char* name;
        std::map<QString, QByteArray> routes;
        bool found;
        KeySource source;
        std::vector<LookupMiss> misses;
    } cases[] = {
        {"advanced method, binary key",
         {{kAdvanced, keys.aliceBinary}},
         true,
         KeySource::WkdAdvanced,
         {}},
        {"direct method after a miss",
         {{kDirect, keys.aliceBinary}},
         true,
         KeySource::WkdDirect,
         {LookupMiss::Nothing}},
        {"verifying keyserver after the directory",
         {{kVks, keys.aliceArmored}},
         true,
         KeySource::Vks,
         {LookupMiss::Nothing, LookupMiss::Nothing}},
        {"HKP last",
         {{kHkp, keys.aliceArmored}},
         true,
         KeySource::Hkp,
         {LookupMiss::Nothing, LookupMiss::Nothing, LookupMiss::Nothing}},
        {"an HTML page is no key",
         {{kAdvanced, html}, {kDirect, html}, {kVks, keys.aliceArmored}},
         true,
         KeySource::Vks,
         {LookupMiss::NoKey, LookupMiss::NoKey}},
        {"a slow directory is given up",
         {{kAdvanced, "@slow"}, {kDirect, keys.aliceBinary}},
         true,
         KeySource::WkdDirect,
         {LookupMiss::TimedOut}},
        {"a 50 MB answer is cut off",
         {{kAdvanced, "@huge"}, {kDirect, keys.aliceBinary}},
         true,
         KeySource::WkdDirect,
         {LookupMiss::TooLarge}},
        {"a key for another address is refused everywhere",
         {{kAdvanced, keys.bobBinary},
          {kDirect, keys.bobBinary + keys.aliceBinary},
          {kVks, keys.home.armoredKey(keys.bob).toLatin1()}},
         false,
         KeySource::Hkp,
         {LookupMiss::OtherAddress, LookupMiss::OtherAddress, LookupMiss::OtherAddress,
          LookupMiss::Nothing}},
        {"no redirect to another server",
         {{kAdvanced, "@redirect http://localhost:1/x"}, {kDirect, keys.aliceBinary}},
         true,
         KeySource::WkdDirect,
         {LookupMiss::Redirected}},
        {"keys zipped behind the key asked for are refused",
         {{kAdvanced, Q(keys.aliceBinary.toStdString() + Compressed(keys.impostorSecret))},
          {kDirect, Q(Armor(keys.aliceBinary.toStdString() + Compressed(keys.impostorPublic)))},
          {kVks, keys.aliceArmored}},
         true,
         KeySource::Vks,
         {LookupMiss::Unreadable, LookupMiss::Unreadable}},
        {"a blank inside the armour is refused",
         {{kVks, Q(Armor(keys.aliceBinary.toStdString(), "PUBLIC", " "))},
          {kHkp, keys.aliceArmored}},
         true,
         KeySource::Hkp,
         {LookupMiss::Nothing, LookupMiss::Nothing, LookupMiss::Unreadable}},
        {"a key without user IDs that is not held",
         {{kVks, keys.aliceWithoutIds}},
         false,
         KeySource::Hkp,
         {LookupMiss::Nothing, LookupMiss::Nothing, LookupMiss::UnknownNoIds, LookupMiss::Nothing}},
    };
    // The cases expect an answer holding any key for another address to be refused, even with
    // Alice's key beside it. Keys compressed after hers, or a blank inside the armour, make the
    // answer unreadable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.routes(c.routes);
        QElapsedTimer clock;
        clock.start();
        // A 2-second step timeout lets "@slow" end as TimedOut well inside the 15 seconds checked
        // next.
        const KeyLookupResult result = RunLookup("alice@example.org", server.base(), {}, 2000);
        EXPECT_LT(clock.elapsed(), 15000);
        ASSERT_EQ(result.found, c.found);
        std::vector<LookupMiss> misses;
        // Each miss pairs the address asked with its reason, and only the reasons are compared
        // here.
        for (const auto& miss : result.misses)
            misses.push_back(miss.second);
        EXPECT_EQ(misses, c.misses);
        if (!c.found) {
            // A lookup that finds nothing gives no armoured text to add.
            EXPECT_TRUE(result.armored.isEmpty());
            continue;
        }
        EXPECT_EQ(result.source, c.source);
        ASSERT_EQ(result.keys.size(), 1);
        EXPECT_EQ(Plain(result.keys[0].fingerprint), keys.alice);
        // The block found is one PGP reads back as the same key.
        const ShownKeyBlocks shown = FindShownKeyBlocks(result.armored);
        ASSERT_EQ(shown.keys.size(), 1);
        EXPECT_EQ(shown.keys[0].fingerprint, result.keys[0].fingerprint);
        // The user id keeps its capitals as published, though the lookup asked for the lower-case
        // address.
        EXPECT_EQ(shown.keys[0].userIds, QStringList{"Alice Example <Alice@Example.org>"});
    }
    qunsetenv("TOLVANE_WKD_BASE");
}

TEST(KeyLookup, KeyIdsGoToTheKeyserverAndKeysWithoutIdsUpdateHeldKeys)
{
    Keys& keys = SharedKeys();
    KeyDirectory server;
    ASSERT_TRUE(server.http->started());
    // Only the fingerprint path is routed, and it answers with Alice's key stripped of user ids.
    server.routes({{"/vks/v1/by-fingerprint/" + keys.alice, keys.aliceWithoutIds}});
    // Not held: refused, and HKP has nothing.
    KeyLookupResult result = RunLookup("0x" + keys.alice.toLower(), server.base());
    EXPECT_FALSE(result.found);
    ASSERT_EQ(result.misses.size(), 2);
    EXPECT_EQ(result.misses[0].second, LookupMiss::UnknownNoIds);
    // Held: taken as an update of the key.
    result = RunLookup(keys.alice, server.base(), {keys.alice});
    ASSERT_TRUE(result.found);
    EXPECT_EQ(result.source, KeySource::Vks);
    EXPECT_TRUE(result.keys[0].userIds.isEmpty());
    // The server's output names no well-known path, so no directory was asked for the key id.
    EXPECT_FALSE(server.http->output().contains("well-known")) << "a key id asked a directory";
}

// Offline is not "no key": a server that cannot be reached is said to be so, with the reason;
// a server that answers without the key says there is none.
TEST(KeyLookup, AnUnreachableServerIsNotAMissingKey)
{
    QString closed;
    {
        // Started and destroyed inside this block, so its port is closed when the lookup runs.
        KeyDirectory gone;
        ASSERT_TRUE(gone.http->started());
        closed = gone.base();
    }
    std::unique_ptr<FixtureAppDir> dir = MakeFixtureAppDir();
    TestContext t;
    // Loaded so t.ctx can give the language texts compared below.
    t.load(*dir);
    // The directory steps go to the closed port as well, so every step fails to connect, not only
    // the keyserver's.
    qputenv("TOLVANE_WKD_BASE", closed.toLatin1());
    KeyLookupResult result = RunLookup("carol@example.org", closed + "/");
    qunsetenv("TOLVANE_WKD_BASE");
    ASSERT_FALSE(result.misses.isEmpty());
    for (const auto& miss : result.misses)
        EXPECT_EQ(miss.second, LookupMiss::Unreachable) << miss.first.toString().toStdString();
    QString text = DescribeKeyLookup(t.ctx, result);
    // The description leads with the unreachable text and the address, never the no-key text, and
    // gives the refusal reason with the host.
    EXPECT_TRUE(text.startsWith(t.ctx.LangText(Text::ServerUnreachableFor) + " carol@example.org"))
        << text.toStdString();
    EXPECT_FALSE(text.contains(t.ctx.LangText(Text::NoKeyFoundFor)));
    EXPECT_TRUE(text.contains(t.ctx.LangText(Text::LookupUnreachable) + " " +
                              t.ctx.LangText(Text::WebRefused).arg("127.0.0.1")))
        << text.toStdString();

    // A server that answers but has no route for the key id gives the no-key text instead.
    KeyDirectory empty; // answers, but has nothing
    ASSERT_TRUE(empty.http->started());
    result = RunLookup("0x0123456789ABCDEF", empty.base());
    text = DescribeKeyLookup(t.ctx, result);
    EXPECT_TRUE(text.startsWith(t.ctx.LangText(Text::NoKeyFoundFor))) << text.toStdString();
}

TEST(KeyLookupWithPgp, SearchFieldShowsWhereTheKeyCameFromAndAddsIt)
{
    Keys& keys = SharedKeys();
    KeyDirectory server;
    ASSERT_TRUE(server.http->started());
    server.routes({{kDirect, keys.aliceBinary}});
    qputenv("TOLVANE_WKD_BASE", server.base().toLatin1());
    GnuPgHome mine;
    // PGPPATH sends the key the page adds into this home, which is checked after the click.
    qputenv("PGPPATH", mine.path().toLocal8Bit());
    std::unique_ptr<FixtureAppDir> dir = MakeFixtureAppDir();
    TestContext t;
    t.load(*dir, true);
    t.ctx.SetConfigItem(18, server.base() + "/");
    KeysPage page(t.ctx);
    page.resize(900, 600);
    page.show();
    page.findChild<QTabWidget*>("keyTabs")->setCurrentIndex(1);
    auto* search = page.findChild<QLineEdit*>("keySearchText");
    auto* add = page.findChild<QPushButton*>("addShownKeyButton");
    auto* view = page.viewer()->browser();

    search->setText("alice@example.org");
    // Return in the search field starts the lookup. The text checked next shows the lookup does
    // not block the page.
    QTest::keyClick(search, Qt::Key_Return);
    // The page stays usable while the lookup runs.
    EXPECT_TRUE(view->toPlainText().startsWith(t.ctx.LangText(Text::LookingUp)));
    // The add button is enabled only once a key is found.
    ASSERT_TRUE(WaitUntil([&] { return add->isEnabled(); }, 30000))
        << view->toPlainText().toStdString();
    const QString shown = view->toPlainText();
    // The view names the source and then the address asked, with l= holding the local part.
    EXPECT_TRUE(shown.startsWith(t.ctx.LangText(Text::FoundByWkdDirect) + "\n" + server.base() +
                                 kDirect + "?l=alice"))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("Alice Example <Alice@Example.org>"));
    page.grab().save(QDir::tempPath() + "/tolvane-key-lookup.png");

    // The next prompt is answered yes, so adding goes ahead.
    t.prompts.setNextAnswer(true);
    QTest::mouseClick(add, Qt::LeftButton);
    // Adding runs PGP, so the test waits until the fingerprint shows in this home's key list.
    ASSERT_TRUE(WaitUntil([&] { return mine.gpg({"--list-keys"}).contains(keys.alice.toLatin1()); },
                          60000));

    // An address nobody publishes: every place asked is named, nothing is added.
    server.routes({{kAdvanced, keys.bobBinary}});
    search->setText("carol@example.org");
    QTest::mouseClick(page.findChild<QPushButton*>("keySearchButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil(
        [&] { return view->toPlainText().startsWith(t.ctx.LangText(Text::NoKeyFoundFor)); },
        30000));
    // With nothing found, the add button stays off.
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(view->toPlainText().count(t.ctx.LangText(Text::LookupNothing)), 4)
        << view->toPlainText().toStdString();
    qunsetenv("TOLVANE_WKD_BASE");
    qunsetenv("PGPPATH");
}

TEST(ResultFacts, KeyLookupAddress)
{
    const QString fpr = "0123456789abcdef0123456789abcdef01234567";
    // KeyLookupUrl builds the HKP get address on the server's scheme, host and port, drops its
    // path and query, and upper-cases the key behind 0x.
    EXPECT_EQ(KeyLookupUrl("https://keys.openpgp.org/", fpr).toString(),
              "https://keys.openpgp.org/pks/lookup?op=get&options=mr&search=0x"
              "0123456789ABCDEF0123456789ABCDEF01234567");
    EXPECT_EQ(KeyLookupUrl("http://127.0.0.1:8080/some/page?x=1", "0123456789ABCDEF").toString(),
              "http://127.0.0.1:8080/pks/lookup?op=get&options=mr&search=0x0123456789ABCDEF");
    // An empty or non-web server, an eight-digit id, or a key with anything but hex digits gives
    // an invalid URL, so nothing can be appended to the query.
    for (const auto& [server, key] : std::initializer_list<std::pair<const char*, QString>>{
             {"", fpr},
             {"ftp://host/", fpr},
             {"file:///etc/passwd", fpr},
             {"https://keys.openpgp.org/", "ABCD1234"},
             {"https://keys.openpgp.org/", "0123456789ABCDEF&op=index"},
         }) {
        SCOPED_TRACE(server);
        EXPECT_FALSE(KeyLookupUrl(server, key).isValid());
    }
}
