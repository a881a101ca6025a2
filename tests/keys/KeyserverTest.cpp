// The keyserver tab: pages from a local HTTP server, the add-key button, Reset Page, the HKP
// search field, and the key added through the real PGP stand-in.

#include "KeyTestSupport.h"
#include "PacketWriter.h"
#include "TestSupport.h"
#include "base/ResultFacts.h"
#include "base/Text.h"
#include "keys/KeysPage.h"
#include "platform/HtmlViewer.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

const QByteArray FakeBlock = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmDMEZ\n=abcd\n"
                             "-----END PGP PUBLIC KEY BLOCK-----\n";

QByteArray Html(const QByteArray& body)
{
    return "<html><head><title>Keyserver</title></head><body><h1>Key</h1>" + body +
           "<p><a href=\"index.html\">back</a></p></body></html>\n";
}

struct KeyserverFixture
{
    QTemporaryDir site;
    std::unique_ptr<LocalServer> http;
    std::unique_ptr<FixtureAppDir> dir = MakeFixtureAppDir();
    TestContext t;
    std::unique_ptr<KeysPage> page;

    explicit KeyserverFixture(const QByteArray& realBlock = FakeBlock, bool realProcesses = false)
    {
        const QString root = site.path() + "/";
        WriteFile(root + "index.html",
                  Html("<form action=\"/pks/lookup\"><input name=\"search\">"
                       "<input type=\"hidden\" name=\"op\" value=\"index\"></form>"));
        WriteFile(root + "one.html", Html("<pre>\n" + realBlock + "</pre>"));
        WriteFile(root + "two.html",
                  Html("<pre>\n" + FakeBlock + "</pre><pre>\n" + FakeBlock + "</pre>"));
        WriteFile(root + "none.html", Html("<p>No key here.</p>"));
        WriteFile(root + "lower.html", Html("<pre>-----begin pgp public key block-----\nabc\n"
                                            "-----end pgp public key block-----</pre>"));
        WriteFile(root + "begin.html", Html("<pre>-----BEGIN PGP PUBLIC KEY BLOCK-----</pre>"));
        WriteFile(root + "end.html", Html("<pre>-----END PGP PUBLIC KEY BLOCK-----</pre>"));
        WriteFile(root + "key.asc", realBlock);
        // The server answers every query of /pks/lookup with this index.
        WriteFile(root + "pks/lookup", Html("<pre>\n" + realBlock + "</pre>"));
        http = std::make_unique<LocalServer>("/usr/bin/python3",
                                             QStringList{"-m", "http.server", "{port}", "--bind",
                                                         "127.0.0.1", "--directory", site.path()},
                                             site.path());
        t.load(*dir, realProcesses);
        page = std::make_unique<KeysPage>(t.ctx);
        page->resize(900, 600);
        page->show();
    }
    QString url(const QString& file) const
    {
        return QString("http://127.0.0.1:%1/%2").arg(http->port()).arg(file);
    }
    HtmlViewer* viewer() { return page->viewer(); }
    QPushButton* addShownKeyButton() { return page->findChild<QPushButton*>("addShownKeyButton"); }
    QTabWidget* tabs() { return page->findChild<QTabWidget*>("keyTabs"); }
    // Runs one user action that loads a page and waits until the load has ended either way.
    bool loadBy(const std::function<void()>& action)
    {
        QSignalSpy done(viewer(), &HtmlViewer::notified);
        QSignalSpy failed(viewer(), &HtmlViewer::loadError);
        action();
        return WaitUntil([&] { return done.count() + failed.count() > 0; }, 30000);
    }
    bool reset(const QString& address)
    {
        t.ctx.SetConfigItem(18, address);
        return loadBy([this] {
            QTest::mouseClick(page->findChild<QPushButton*>("resetPageButton"), Qt::LeftButton);
        });
    }
};

} // namespace

TEST(Keyserver, AddKeyButtonFollowsTheMarkersOfThePageShown)
{
    KeyserverFixture f;
    ASSERT_TRUE(f.http->started());
    EXPECT_FALSE(f.addShownKeyButton()->isEnabled());
    const struct
    {
        const char* page;
        bool enabled;
    } cases[] = {
        {"one.html", true},    {"none.html", false}, {"two.html", true},  {"lower.html", false},
        {"begin.html", false}, {"one.html", true},   {"end.html", false}, {"key.asc", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        ASSERT_TRUE(f.reset(f.url(c.page)));
        EXPECT_TRUE(f.t.prompts.messages().isEmpty());
        EXPECT_EQ(f.addShownKeyButton()->isEnabled(), c.enabled);
        EXPECT_EQ(f.viewer()->tag, "done");
    }
}

TEST(Keyserver, FirstVisitLoadsLaterVisitsKeepThePageAndErrorsAreTold)
{
    KeyserverFixture f;
    ASSERT_TRUE(f.http->started());
    f.t.ctx.SetConfigItem(18, f.url("index.html"));
    ASSERT_TRUE(f.loadBy([&] { f.tabs()->setCurrentIndex(1); }));
    EXPECT_EQ(f.viewer()->url(), QUrl(f.url("index.html")));
    EXPECT_EQ(f.viewer()->tag, "done");

    // A changed address is not loaded by later visits, only by Reset Page.
    f.t.ctx.SetConfigItem(18, f.url("one.html"));
    f.tabs()->setCurrentIndex(0);
    f.tabs()->setCurrentIndex(1);
    QTest::qWait(300);
    EXPECT_EQ(f.viewer()->url(), QUrl(f.url("index.html")));
    EXPECT_FALSE(f.addShownKeyButton()->isEnabled());
    ASSERT_TRUE(f.reset(f.url("one.html")));
    EXPECT_TRUE(f.addShownKeyButton()->isEnabled());

    // A server that does not answer: said in the page with the reason, no message box to
    // click away; nothing to add; the next visit loads again.
    QString closed;
    {
        LocalServer gone("/usr/bin/python3", {"-m", "http.server", "{port}", "--bind", "127.0.0.1"},
                         QDir::tempPath());
        closed = QString("http://127.0.0.1:%1/").arg(gone.port());
    }
    f.t.prompts.clear();
    ASSERT_TRUE(f.reset(closed));
    EXPECT_TRUE(f.t.prompts.records().empty()) << f.t.prompts.texts().join("|").toStdString();
    const QString shown = f.viewer()->browser()->toPlainText();
    EXPECT_TRUE(shown.startsWith(f.t.ctx.LangText(Text::KeyserverPageUnreachable) + "\n\n"))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("127.0.0.1")) << shown.toStdString();
    EXPECT_EQ(f.viewer()->tag, "");
    EXPECT_FALSE(f.addShownKeyButton()->isEnabled());

    f.t.ctx.SetConfigItem(18, f.url("none.html"));
    f.tabs()->setCurrentIndex(0);
    ASSERT_TRUE(f.loadBy([&] { f.tabs()->setCurrentIndex(1); }));
    EXPECT_EQ(f.viewer()->url(), QUrl(f.url("none.html")));
    EXPECT_FALSE(f.addShownKeyButton()->isEnabled());

    // Only web addresses are opened on this page.
    f.t.prompts.clear();
    ASSERT_TRUE(f.reset("file:///etc/passwd"));
    EXPECT_TRUE(f.viewer()->browser()->toPlainText().startsWith(
        f.t.ctx.LangText(Text::KeyserverPageUnreachable)));
    EXPECT_FALSE(f.viewer()->pageText().contains("root:"));
    EXPECT_FALSE(f.viewer()->browser()->toPlainText().contains("root:"));
}

TEST(Keyserver, SearchFieldSendsTheStandardQuery)
{
    KeyserverFixture f;
    ASSERT_TRUE(f.http->started());
    f.t.ctx.SetConfigItem(18, f.url("index.html"));
    EXPECT_EQ(f.page->KeyserverSearchUrl(" alice@example.org ").toString(QUrl::FullyEncoded),
              QString("http://127.0.0.1:%1/pks/lookup?search=alice%40example.org&op=index")
                  .arg(f.http->port()));
    EXPECT_EQ(f.page->KeyserverSearchUrl("a&b=c d#e").toString(QUrl::FullyEncoded),
              QString("http://127.0.0.1:%1/pks/lookup?search=a%26b%3Dc%20d%23e&op=index")
                  .arg(f.http->port()));

    auto* field = f.page->findChild<QLineEdit*>("keySearchText");
    field->setText("Alice Example");
    ASSERT_TRUE(f.loadBy([&] {
        QTest::mouseClick(f.page->findChild<QPushButton*>("keySearchButton"), Qt::LeftButton);
    }));
    EXPECT_EQ(f.viewer()->url().path(), "/pks/lookup");
    EXPECT_EQ(QUrlQuery(f.viewer()->url()).queryItemValue("search"), "Alice Example");
    EXPECT_TRUE(f.addShownKeyButton()->isEnabled());
}

TEST(Keyserver, AddsTheKeyOfAPageWithMarkupAroundIt)
{
    GnuPgHome source;
    const QString fpr = source.makeKey("Carol Example <carol@example.org>");
    GnuPgHome home;
    home.makeKey("Dave Example <dave@example.org>");
    qputenv("PGPPATH", home.path().toLocal8Bit());
    KeyserverFixture f(source.armoredKey(fpr).toLatin1(), true);
    ASSERT_TRUE(f.http->started());
    ASSERT_TRUE(f.reset(f.url("one.html")));
    ASSERT_TRUE(f.addShownKeyButton()->isEnabled());
    f.t.prompts.setNextAnswer(true);
    QTest::mouseClick(f.addShownKeyButton(), Qt::LeftButton);
    // The key is named before it is added; only its block goes to PGP, no markup.
    ASSERT_EQ(f.t.prompts.texts().size(), 1);
    EXPECT_TRUE(f.t.prompts.texts()[0].contains("Carol Example <carol@example.org>"));
    EXPECT_TRUE(f.t.prompts.texts()[0].contains(GroupedFingerprint(fpr)))
        << f.t.prompts.texts()[0].toStdString();
    EXPECT_FALSE(ReadFile(f.t.ctx.OutputTempFile).contains("<h1>"));
    EXPECT_TRUE(WaitUntil([&] { return home.shortIds().contains(fpr.right(8)); }, 120000));
    qunsetenv("PGPPATH");
}

// Keys a page hides where GnuPG would find them (inside a compressed packet, behind a blank in
// the armour) are neither offered nor added; the key shown is, through the real PGP stand-in.
TEST(Keyserver, KeysHiddenFromTheReaderNeverReachTheKeyring)
{
    using namespace packetwriter;
    GnuPgHome source;
    const QString carol = source.makeKey("Carol Example <carol@example.org>");
    const QString mallory = source.makeKey("Mallory Hidden <carol@example.org>");
    const std::string carolPackets = source.gpg({"--export", carol}).toStdString();
    const std::string mallorySecret = source.gpg({"--export-secret-keys", mallory}).toStdString();
    const std::string malloryPublic = source.gpg({"--export", mallory}).toStdString();
    ASSERT_FALSE(carolPackets.empty() || mallorySecret.empty());
    GnuPgHome home;
    const QString dave = home.makeKey("Dave Example <dave@example.org>");
    qputenv("PGPPATH", home.path().toLocal8Bit());
    KeyserverFixture f({}, true);
    ASSERT_TRUE(f.http->started());

    const QByteArray shown = QByteArray::fromStdString(Armor(carolPackets));
    const struct
    {
        const char* name;
        std::string blocks; // shown after Carol's own block
        Text note;          // why it was left out
    } cases[] = {
        {"a secret key zipped behind a public key", Armor(carolPackets + Compressed(mallorySecret)),
         Text::UnreadableBlocksLeftOut},
        {"an impostor zipped behind a public key", Armor(carolPackets + Compressed(malloryPublic)),
         Text::UnreadableBlocksLeftOut},
        {"a secret key with a blank in its base64", Armor(mallorySecret, "PUBLIC", " "),
         Text::UnreadableBlocksLeftOut},
        // A page's CR breaks the line where it stands: the view shows two lines of base64.
        {"a secret key with a CR in its base64", Armor(mallorySecret, "PUBLIC", "\r"),
         Text::SecretKeysLeftOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home.gpg({"--yes", "--delete-keys", carol});
        WriteFile(f.site.path() + "/hidden.html",
                  Html("<pre>\n" + shown + "</pre><pre>\n" + QByteArray::fromStdString(c.blocks) +
                       "</pre>"));
        ASSERT_TRUE(f.reset(f.url("hidden.html")));
        ASSERT_TRUE(f.addShownKeyButton()->isEnabled());
        f.t.prompts.clear();
        f.t.prompts.setNextAnswer(true);
        QTest::mouseClick(f.addShownKeyButton(), Qt::LeftButton);
        const QStringList texts = f.t.prompts.texts();
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts[0].contains(GroupedFingerprint(carol))) << texts[0].toStdString();
        EXPECT_FALSE(texts[0].contains(GroupedFingerprint(mallory))) << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains(f.t.ctx.LangText(c.note) + " 1")) << texts[0].toStdString();
        ASSERT_TRUE(WaitUntil([&] { return home.fingerprints().contains(carol); }, 120000));
        QStringList expected{carol, dave};
        expected.sort();
        EXPECT_EQ(home.fingerprints(), expected);
        EXPECT_EQ(home.fingerprints(true), QStringList{dave});
    }
    qunsetenv("PGPPATH");
}

TEST(Keyserver, OnlyTheKeysShownAreOfferedAndNoOtherHostIsAsked)
{
    GnuPgHome source;
    const QString carol = source.makeKey("Carol Example <carol@example.org>");
    const QString mallory = source.makeKey("Mallory Hidden <mallory@example.org>");
    const QByteArray shown = source.armoredKey(carol).toLatin1();
    const QByteArray hidden = source.armoredKey(mallory).toLatin1();
    KeyserverFixture f;
    ASSERT_TRUE(f.http->started());
    // A second server that only counts what is asked of it.
    QTemporaryDir otherSite;
    WriteFile(otherSite.path() + "/spy.png", "not really");
    LocalServer other(
        "/usr/bin/python3",
        {"-m", "http.server", "{port}", "--bind", "127.0.0.1", "--directory", otherSite.path()},
        otherSite.path());
    ASSERT_TRUE(other.started());
    const QByteArray spy = QString("http://127.0.0.1:%1/spy.png").arg(other.port()).toLatin1();

    // The page is on screen, so its pictures are asked for.
    f.t.ctx.SetConfigItem(18, f.url("none.html"));
    ASSERT_TRUE(f.loadBy([&] { f.tabs()->setCurrentIndex(1); }));
    const QString root = f.site.path() + "/";
    const struct
    {
        const char* page;
        QByteArray body;
        QStringList offered; // user IDs named in the question; empty: nothing to add
        bool secretNote;
    } cases[] = {
        {"script.html",
         "<script>var k = `" + hidden + "`;</script><pre>" + shown + "</pre>",
         {"Carol Example <carol@example.org>"},
         false},
        {"style.html",
         "<style>/*\n" + hidden + "*/</style><pre>" + shown + "</pre>",
         {"Carol Example <carol@example.org>"},
         false},
        {"comment.html",
         "<!--\n" + hidden + "\n--><pre>" + shown + "</pre>",
         {"Carol Example <carol@example.org>"},
         false},
        {"attribute.html",
         "<a title=\"" + hidden + "\" href=\"#\">x</a><pre>" + shown + "</pre>",
         {"Carol Example <carol@example.org>"},
         false},
        {"two.html",
         "<pre>" + shown + "</pre><pre>" + hidden + "</pre>",
         {"Carol Example <carol@example.org>", "Mallory Hidden <mallory@example.org>"},
         false},
        {"onlycomment.html", "<!--\n" + hidden + "\n-->", {}, false},
        {"secret.html",
         "<pre>" + shown +
             "</pre><pre>-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlFgEZ\n=abcd\n"
             "-----END PGP PRIVATE KEY BLOCK-----</pre>",
         {"Carol Example <carol@example.org>"},
         true},
        {"images.html",
         "<img src=\"" + spy + "\"><img src=\"file:///usr/share/pixmaps/debian-logo.png\"><pre>" +
             shown + "</pre><img src=\"/spy.png\">",
         {"Carol Example <carol@example.org>"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        WriteFile(root + c.page, Html(c.body));
        ASSERT_TRUE(f.reset(f.url(c.page)));
        QTest::qWait(300); // pictures are asked for while the page is laid out
        f.t.prompts.clear();
        f.t.recorder.requests.clear();
        QFile::remove(f.t.ctx.OutputTempFile);
        if (c.offered.isEmpty()) {
            // The source holds a block, the view does not: nothing to add.
            EXPECT_FALSE(f.addShownKeyButton()->isEnabled());
            continue;
        }
        ASSERT_TRUE(f.addShownKeyButton()->isEnabled());
        f.t.prompts.setNextAnswer(true);
        QTest::mouseClick(f.addShownKeyButton(), Qt::LeftButton);
        const QStringList texts = f.t.prompts.texts();
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts[0].startsWith(f.t.ctx.LangText(Text(176)))) << texts[0].toStdString();
        EXPECT_EQ(texts[0].contains(f.t.ctx.LangText(Text(178))), c.secretNote);
        const QByteArray written = ReadFile(f.t.ctx.OutputTempFile);
        for (const QString& who : {QString("Carol Example <carol@example.org>"),
                                   QString("Mallory Hidden <mallory@example.org>")}) {
            const bool offered = c.offered.contains(who);
            EXPECT_EQ(texts[0].contains(who), offered) << who.toStdString();
            const QByteArray& block = who.startsWith("Carol") ? shown : hidden;
            // The packets read, armoured anew: the same base64 as gpg's armour.
            EXPECT_EQ(QByteArray(written).replace("\r\n", "\n").contains(block.mid(40, 200)),
                      offered)
                << who.toStdString();
        }
        EXPECT_FALSE(written.contains("PRIVATE"));
        ASSERT_EQ(f.t.recorder.requests.size(), 1u);
        EXPECT_EQ(f.t.recorder.requests[0].arguments.mid(0, 2),
                  (QStringList{"-ka", f.t.ctx.OutputTempFile}));
    }
    // A scratch file that cannot be written is reported with the reason, and PGP is not started
    // on what an earlier add left there.
    QTemporaryDir blockerDir;
    const QString blocker = blockerDir.filePath("a file");
    ASSERT_TRUE(WriteFile(blocker, "not a folder"));
    f.t.ctx.OutputTempFile = blocker + "/slx.out";
    f.t.prompts.clear();
    f.t.recorder.requests.clear();
    ASSERT_TRUE(f.addShownKeyButton()->isEnabled());
    f.t.prompts.setNextAnswer(true);
    QTest::mouseClick(f.addShownKeyButton(), Qt::LeftButton);
    const QString head = f.t.ctx.LangText(Text(56)) + "\r\n\r\n" + f.t.ctx.OutputTempFile + "\r\n";
    ASSERT_EQ(f.t.prompts.messages().size(), 1);
    EXPECT_TRUE(f.t.prompts.messages()[0].startsWith(head))
        << f.t.prompts.messages()[0].toStdString();
    EXPECT_GT(f.t.prompts.messages()[0].size(), head.size());
    EXPECT_TRUE(f.t.recorder.requests.empty());

    // No page made the viewer ask the other host for anything.
    QTest::qWait(300);
    EXPECT_FALSE(other.output().contains("GET")) << other.output().toStdString();
    // The page's own server was asked for its picture.
    EXPECT_TRUE(f.http->output().contains("GET /spy.png")) << f.http->output().toStdString();
}

TEST(Keyserver, AHugePageIsCutOffAndOffersNothing)
{
    KeyserverFixture f;
    ASSERT_TRUE(f.http->started());
    QByteArray body = "<pre>" + FakeBlock + "</pre>";
    body += QByteArray(50 * 1024 * 1024, 'x');
    WriteFile(f.site.path() + "/huge.html", Html(body));
    ASSERT_TRUE(f.reset(f.url("huge.html")));
    EXPECT_FALSE(f.addShownKeyButton()->isEnabled());
    // Said in the page, with the reason.
    EXPECT_TRUE(f.t.prompts.messages().isEmpty());
    const QString shown = f.viewer()->browser()->toPlainText();
    EXPECT_TRUE(shown.startsWith(f.t.ctx.LangText(Text::KeyserverPageUnreachable)))
        << shown.left(300).toStdString();
    EXPECT_LT(shown.size(), 2000);
}
