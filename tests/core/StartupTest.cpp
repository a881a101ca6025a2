/*
 * Runs the start-up sequence on fixture program folders, with scripted prompts that record every
 * message shown. It checks the labels, captions and lists this builds and the paths it derives. It
 * also checks the messages for a missing PGPPATH, missing folders and unreadable or missing
 * tables, and which of those end start-up. StartupRun takes care of the order each run needs: load
 * the fixture, point AppDir at it, set or clear PGPPATH, build the window on the context, then
 * start.
 */
#include "shell/Startup.h"
#include "TestSupport.h"
#include "base/AppContext.h"
#include "shell/MainWindow.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Runs start-up on a fixture program directory with scripted prompts.
struct StartupRun
{
    // Declared before the window, so it is destroyed after the window that was built on its
    // context.
    TestContext t;
    std::unique_ptr<MainWindow> window;
    bool ok = false;
    void run(const FixtureAppDir& appDir, const QString& pgpPath)
    {
        t.load(appDir);
        t.ctx.AppDir = appDir.path();
        // A null path clears PGPPATH entirely; an empty one would set it to empty.
        if (pgpPath.isNull())
            qunsetenv("PGPPATH");
        else
            qputenv("PGPPATH", pgpPath.toLocal8Bit());
        window = std::make_unique<MainWindow>(t.ctx);
        ok = StartupSequence(t.ctx, *window, {});
    }
};

} // namespace

TEST(CoreStartup, LabelsHintsAndDerivedPaths)
{
    auto appDir = MakeFixtureAppDir();
    QTemporaryDir pgp;
    // A comment, a CR LF line, a blank line and an LF line. List13 must show all four lines in
    // order, the blank one included, with line ends stripped.
    WriteFile(pgp.path() + "/config.txt", "# comment\r\nArmor=on\r\n\r\nMyName = \"x\"\n");
    StartupRun s;
    s.run(*appDir, pgp.path());
    ASSERT_TRUE(s.ok);
    // A normal start prompts nothing; any prompt texts are printed on failure.
    EXPECT_TRUE(s.t.prompts.records().empty()) << s.t.prompts.texts().join("|").toStdString();

    auto* tabs = s.window->findChild<QTabWidget*>("SSTab1");
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->tabText(1), "Key Mgmt.");
    EXPECT_EQ(tabs->tabText(4), "Assistance");

    // The pages behind the first are built on first use, with start-up's captions and lists.
    for (int page = MainWindow::Keys; page < MainWindow::PageCount; ++page)
        EXPECT_FALSE(s.window->isPageBuilt(page)) << page;
    QWidget* configure = s.window->page(MainWindow::Configure);
    ASSERT_TRUE(configure);
    EXPECT_TRUE(s.window->isPageBuilt(MainWindow::Configure));
    EXPECT_EQ(s.window->page(MainWindow::Configure), configure);
    const auto caption = [&](const char* name) {
        auto* b = s.window->findChild<QAbstractButton*>(name);
        return b ? b->text() : QStringLiteral("(none)");
    };
    EXPECT_EQ(caption("Command14"), s.t.ctx.LangText(Text(150))); // first group
    EXPECT_EQ(caption("Command13"), s.t.ctx.LangText(Text(47)));  // second group
    EXPECT_EQ(caption("Command3"), s.t.ctx.LangText(Text(31)));   // on the page built at once

    auto* list10 = s.window->findChild<QListWidget*>("List10");
    ASSERT_TRUE(list10);
    // Row n - 1 is settings item n, so 34 rows match the 34 shipped settings lines. Yes/no items
    // carry the "   (Yes/No)" suffix, plain items do not.
    ASSERT_EQ(list10->count(), 34); // row n - 1 is item n, through encrypting to one's own key
    EXPECT_EQ(list10->item(27)->text(), s.t.ctx.LangText(Text(285)));
    EXPECT_EQ(list10->item(32)->text(), s.t.ctx.LangText(Text(290)) + "   (Yes/No)");
    EXPECT_EQ(list10->item(33)->text(), s.t.ctx.LangText(Text(557)) + "   (Yes/No)");
    EXPECT_EQ(list10->item(8)->text(), s.t.ctx.LangText(Text(72)) + "   (Yes/No)");
    EXPECT_EQ(list10->item(0)->text(), s.t.ctx.LangText(Text(64)));

    auto* list13 = s.window->findChild<QListWidget*>("List13");
    ASSERT_TRUE(list13);
    ASSERT_EQ(list13->count(), 4);
    EXPECT_EQ(list13->item(2)->text(), "");
    EXPECT_EQ(list13->item(3)->text(), "MyName = \"x\"");

    // config.txt is looked for under PGPPATH, and the temporary files sit in the fixture folder.
    EXPECT_EQ(s.t.ctx.PgpConfigPath, pgp.path() + "/config.txt");
    EXPECT_EQ(s.t.ctx.OutputTempFile, appDir->path() + "tmp/slxout.tmp");
    EXPECT_EQ(s.t.ctx.WorkFile, appDir->path() + "slx.tmp");
    EXPECT_TRUE(s.t.ctx.PackageDir.endsWith("/Tolvane Packages/"));
}

TEST(CoreStartup, MessagesForMissingPgpPathAndDirectories)
{
    auto appDir = MakeFixtureAppDir();
    // Item 15 names a folder that does not exist and item 17 is empty.
    appDir->setItem(15, appDir->path() + "no-such-tmp");
    appDir->setItem(17, "");
    StartupRun s;
    // PGPPATH is unset, which brings Text(131) first; Text(95) with the program folder follows.
    s.run(*appDir, QString());
    ASSERT_TRUE(s.ok);
    const QStringList messages = s.t.prompts.messages();
    ASSERT_EQ(messages.size(), 2) << messages.join("|").toStdString();
    EXPECT_EQ(messages[0], s.t.ctx.LangText(Text(131)));
    EXPECT_EQ(messages[1], s.t.ctx.LangText(Text(95)) + "\r\n\r\n" + appDir->path());
    // An empty package directory item names the root, which exists: no message 96.
    EXPECT_EQ(s.t.ctx.OutputTempFile, appDir->path() + "slxout.tmp");
    EXPECT_EQ(s.t.ctx.PackageDir, "/");
}

TEST(CoreStartup, FatalMessagesForMissingTables)
{
    {
        auto appDir = MakeFixtureAppDir();
        // Without slx.ini nothing else can load: start-up fails with exactly one message, the
        // file's path and then the reason after a blank line.
        QFile::remove(appDir->path() + "slx.ini");
        StartupRun s;
        s.run(*appDir, "/tmp");
        EXPECT_FALSE(s.ok);
        ASSERT_EQ(s.t.prompts.messages().size(), 1);
        EXPECT_TRUE(s.t.prompts.messages()[0].startsWith(
            "Error loading configuration from file " + appDir->path() +
            "slx.ini. This is a necessary configuration file and loading cannot "
            "continue without it.\r\n\r\nNo such file"));
    }
    {
        // A binary settings file is blamed itself, not a language file of a garbage name.
        auto appDir = MakeFixtureAppDir();
        // The settings file holds NUL bytes. The load must stop there, so the message names
        // slx.ini and no language file built from a garbage item.
        WriteFile(appDir->path() + "slx.ini", QByteArray("\x7f"
                                                         "ELF\0\x01\x02\nxx\0",
                                                         10));
        StartupRun s;
        s.run(*appDir, "/tmp");
        EXPECT_FALSE(s.ok);
        ASSERT_EQ(s.t.prompts.messages().size(), 1);
        EXPECT_TRUE(s.t.prompts.messages()[0].contains(appDir->path() + "slx.ini"));
        EXPECT_TRUE(s.t.prompts.messages()[0].contains("not a text file"));
        EXPECT_FALSE(s.t.prompts.messages()[0].contains("language"));
    }
    {
        auto appDir = MakeFixtureAppDir();
        // Item 19 names the language file, so an unknown name makes "<name>.lng" missing, which is
        // fatal.
        appDir->setItem(19, "klingon");
        StartupRun s;
        s.run(*appDir, "/tmp");
        EXPECT_FALSE(s.ok);
        ASSERT_EQ(s.t.prompts.messages().size(), 1);
        EXPECT_TRUE(s.t.prompts.messages()[0].startsWith(
            "Error loading from language file " + appDir->path() +
            "klingon.lng. This is a necessary configuration file and loading cannot "
            "continue without it."));
    }
}

TEST(CoreStartup, UnreadableConfigTxtIsReported)
{
    // Root reads a file whatever its permissions, so the failure this test needs cannot happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    auto appDir = MakeFixtureAppDir();
    QTemporaryDir pgp;
    WriteFile(pgp.path() + "/config.txt", "Armor=on\r\n");
    // No permissions at all. Start-up still succeeds, with one message giving Text(174) and the
    // path.
    QFile::setPermissions(pgp.path() + "/config.txt", QFileDevice::Permissions());
    StartupRun s;
    s.run(*appDir, pgp.path());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.t.prompts.messages().size(), 1);
    EXPECT_EQ(s.t.prompts.messages()[0],
              s.t.ctx.LangText(Text(174)) + " " + pgp.path() + "/config.txt");
}

TEST(CoreStartup, ShippedLanguageFileHasEveryNumber)
{
    const QByteArray raw = ReadFile(SourceDataDir() + "english.lng");
    const QStringList lang = ParseLanguage(raw);
    // Every string line carries its own position as its number, unused numbers included.
    int number = 0;
    for (QByteArray line : raw.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        ++number;
        EXPECT_EQ(line.left(line.indexOf(' ')).toInt(), number) << line.constData();
    }
    // lang[i] is string i + 1, so lang[50] is string 51. Equal counts mean ParseLanguage dropped
    // no numbered line.
    ASSERT_GE(lang.size(), 174);
    ASSERT_EQ(lang.size(), number);
    EXPECT_EQ(lang[50], "Yes");
    EXPECT_EQ(lang[173], "PGP's config.txt could not be read:");
    EXPECT_EQ(lang[224], "Result"); // string 225
    EXPECT_EQ(lang[51], "No");
    EXPECT_EQ(lang[30], "GO");
    const QStringList settings = ParseSettings(ReadFile(SourceDataDir() + "slx.ini"));
    EXPECT_EQ(settings.size(), 34);
    // The last item, index 33 (item 34), ships as "Yes".
    EXPECT_EQ(settings[33], "Yes"); // own key too, on by default
}
