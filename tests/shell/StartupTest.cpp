/*
 * Runs StartupSequence against fixture program folders and checks what start-up leaves behind: tab
 * and list captions taken from the language table, derived work and package paths, the choice of
 * PGP's home, and the messages or questions recorded by the test context's scripted prompts. Each
 * test makes a fresh folder and sets item values or environment variables before the run, then
 * inspects the window's child widgets and the context afterwards. StartupRun bundles loading, the
 * PGPPATH setup and window construction into one call. The GnuPG test does these steps by hand
 * because it needs an empty AppDir, a preset answer and a changed umask around start-up.
 */
#include "shell/Startup.h"
#include "GpgSupport.h"
#include "TestSupport.h"
#include "actions/ActionsPage.h"
#include "actions/InputBrowser.h"
#include "base/AppContext.h"
#include "base/Tables.h"
#include "pgp/PgpLaunch.h"
#include "shell/MainWindow.h"

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Runs start-up on a fixture program directory with scripted prompts.
struct StartupRun
{
    // Declared before window, so the context and the prompt record are destroyed after the window.
    TestContext t;
    std::unique_ptr<MainWindow> window;
    // Start-up's result; the missing-table tests expect false together with exactly one message.
    bool ok = false;
    void run(const FixtureAppDir& appDir, const QString& pgpPath)
    {
        t.load(appDir);
        // AppDir is pointed at the fixture folder after loading, so derived paths such as WorkFile
        // resolve under it, e.g. appDir + "slx.tmp".
        t.ctx.AppDir = appDir.path();
        // A null path unsets PGPPATH altogether, which differs from setting it empty; tests pass
        // QString() to reach the ~/.pgp fallback.
        if (pgpPath.isNull())
            qunsetenv("PGPPATH");
        else
            qputenv("PGPPATH", pgpPath.toLocal8Bit());
        // The window exists before start-up runs because start-up fills its pages and lists.
        window = std::make_unique<MainWindow>(t.ctx);
        ok = StartupSequence(t.ctx, *window, {});
    }
};

} // namespace

TEST(CoreStartup, LabelsHintsAndDerivedPaths)
{
    auto appDir = MakeFixtureAppDir();
    QTemporaryDir pgp;
    // Mixed CRLF and LF endings, a comment and a blank line; the PGP settings list later shows all
    // four lines, blank included.
    WriteFile(pgp.path() + "/config.txt", "# comment\r\nArmor=on\r\n\r\nMyName = \"x\"\n");
    StartupRun s;
    s.run(*appDir, pgp.path());
    ASSERT_TRUE(s.ok);
    // With a readable config.txt and existing folders, start-up raises no prompt at all; on
    // failure the streamed texts show what it asked or said.
    EXPECT_TRUE(s.t.prompts.records().empty()) << s.t.prompts.texts().join("|").toStdString();

    auto* tabs = s.window->findChild<QTabWidget*>("pageTabs");
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->tabText(1), "Key Mgmt.");
    EXPECT_EQ(tabs->tabText(4), "Assistance");

    // The pages behind the first are built on first use, with start-up's captions and lists.
    for (int page = MainWindow::Keys; page < MainWindow::PageCount; ++page)
        EXPECT_FALSE(s.window->isPageBuilt(page)) << page;
    // Asking for the page builds it; the second call must hand back the same widget, not a rebuilt
    // one.
    QWidget* configure = s.window->page(MainWindow::Configure);
    ASSERT_TRUE(configure);
    EXPECT_TRUE(s.window->isPageBuilt(MainWindow::Configure));
    EXPECT_EQ(s.window->page(MainWindow::Configure), configure);
    // A missing button yields "(none)", so a failed lookup shows up as a caption mismatch instead
    // of a null dereference.
    const auto caption = [&](const char* name) {
        auto* b = s.window->findChild<QAbstractButton*>(name);
        return b ? b->text() : QStringLiteral("(none)");
    };
    EXPECT_EQ(caption("wizardButton"), s.t.ctx.LangText(Text(150)));        // first group
    EXPECT_EQ(caption("savePgpSettingButton"), s.t.ctx.LangText(Text(47))); // second group
    EXPECT_EQ(caption("goButton"), s.t.ctx.LangText(Text(31))); // on the page built at once

    auto* settingsList = s.window->findChild<QListWidget*>("settingsList");
    ASSERT_TRUE(settingsList);
    ASSERT_EQ(settingsList->count(), 35); // row n - 1 is item n, through PGP's home
    EXPECT_EQ(settingsList->item(34)->text(), s.t.ctx.LangText(Text::LabelPgpHome));
    EXPECT_EQ(settingsList->item(27)->text(), s.t.ctx.LangText(Text(285)));
    // Yes/No items get a suffix of three spaces and "(Yes/No)"; rows 27 and 0 have none. Row 32 is
    // item 33, text 290 plus the suffix.
    EXPECT_EQ(settingsList->item(32)->text(), s.t.ctx.LangText(Text(290)) + "   (Yes/No)");
    EXPECT_EQ(settingsList->item(33)->text(), s.t.ctx.LangText(Text(557)) + "   (Yes/No)");
    EXPECT_EQ(settingsList->item(8)->text(), s.t.ctx.LangText(Text(72)) + "   (Yes/No)");
    EXPECT_EQ(settingsList->item(0)->text(), s.t.ctx.LangText(Text(64)));

    auto* pgpSettingsList = s.window->findChild<QListWidget*>("pgpSettingsList");
    ASSERT_TRUE(pgpSettingsList);
    ASSERT_EQ(pgpSettingsList->count(), 4);
    // The blank line of config.txt stays as an empty row at index 2, and the spaces and quotes
    // around = are kept as written.
    EXPECT_EQ(pgpSettingsList->item(2)->text(), "");
    EXPECT_EQ(pgpSettingsList->item(3)->text(), "MyName = \"x\"");

    EXPECT_EQ(s.t.ctx.PgpConfigPath, pgp.path() + "/config.txt");
    // The fixture path ends in a slash, so the file names are appended without one.
    EXPECT_EQ(s.t.ctx.OutputTempFile, appDir->path() + "tmp/slxout.tmp");
    EXPECT_EQ(s.t.ctx.WorkFile, appDir->path() + "slx.tmp");
    EXPECT_TRUE(s.t.ctx.PackageDir.endsWith("/Tolvane Packages/"));
}

TEST(CoreStartup, MessagesForMissingDirectories)
{
    QTemporaryDir home;
    // HOME is moved into a temporary folder so the ~/.pgp fallback is predictable; ScopedEnv
    // restores it afterwards.
    ScopedEnv homeEnv("HOME", home.path().toLocal8Bit());
    auto appDir = MakeFixtureAppDir();
    // Outside the scratch folder: not made again, but told.
    appDir->setItem(15, home.path() + "/no/such-tmp");
    // Emptied, this item leads to PackageDir "/" below.
    appDir->setItem(17, "");
    StartupRun s;
    s.run(*appDir, QString());
    ASSERT_TRUE(s.ok);
    // No PGPPATH is no problem: PGP's home is ~/.pgp, handed to PGP by the program.
    EXPECT_EQ(PgpHome(), home.path() + "/.pgp");
    const QStringList messages = s.t.prompts.messages();
    ASSERT_EQ(messages.size(), 1) << messages.join("|").toStdString();
    // The only message is text 95, a blank line, then the fixture folder; OutputTempFile then sits
    // directly in that folder rather than under tmp/.
    EXPECT_EQ(messages[0], s.t.ctx.LangText(Text(95)) + "\r\n\r\n" + appDir->path());
    // An empty package directory item names the root, which exists: no message 96.
    EXPECT_EQ(s.t.ctx.OutputTempFile, appDir->path() + "slxout.tmp");
    EXPECT_EQ(s.t.ctx.PackageDir, "/");
}

// PGP's home: Setting::PgpHome, else PGPPATH, else ~/.pgp; told about only when it cannot be used.
// The browser never starts in it.
TEST(CoreStartup, PgpHomeIsChosenByTheProgram)
{
    QTemporaryDir home;
    ScopedEnv homeEnv("HOME", home.path().toLocal8Bit());
    const QString file = home.path() + "/a file";
    WriteFile(file, "x");
    const QString keys = home.path() + "/keys";
    QDir().mkpath(keys);
    // Per case: the value for item 35, PGPPATH (null unsets it), the home expected, and whether a
    // message is expected.
    const struct
    {
        const char* name;
        QString item35, pgpPath, expected;
        bool told;
    } cases[] = {
        {"nothing set", "", QString(), home.path() + "/.pgp", false},
        {"PGPPATH", "", keys + "/", keys, false},
        {"item 35 before PGPPATH", "~/other", keys, home.path() + "/other", false},
        {"a file", file, QString(), file, true},
        {"below a file", "", file + "/pgp", file + "/pgp", true},
    };
    // Trace of the third case: item 35 "~/other" wins over PGPPATH=keys and the tilde expands
    // against the scoped HOME, giving home/other. In the second case PGPPATH's trailing slash is
    // dropped, so the result equals keys.
    for (const auto& c : cases) {
        auto appDir = MakeFixtureAppDir();
        appDir->setItem(35, c.item35);
        // The browser's start folder inside PGP's home is not taken.
        appDir->setItem(2, c.expected + "/");
        StartupRun s;
        s.run(*appDir, c.pgpPath);
        ASSERT_TRUE(s.ok) << c.name;
        // Even when unusable, the chosen path is kept, so PgpHome and PgpConfigPath still name it.
        EXPECT_EQ(PgpHome(), c.expected) << c.name;
        EXPECT_EQ(s.t.ctx.PgpConfigPath, c.expected + "/config.txt") << c.name;
        const QStringList messages = s.t.prompts.messages();
        if (c.told) {
            ASSERT_EQ(messages.size(), 1) << c.name;
            // Only the start is checked: the unusable text, a blank line, the path and a line
            // break; whatever follows is free.
            EXPECT_TRUE(messages[0].startsWith(s.t.ctx.LangText(Text::PgpHomeUnusable) +
                                               "\r\n\r\n" + c.expected + "\r\n"))
                << c.name << messages[0].toStdString();
        } else {
            EXPECT_TRUE(messages.isEmpty()) << c.name << messages.join("|").toStdString();
        }
        auto* actions = s.window->findChild<ActionsPage*>();
        ASSERT_TRUE(actions);
        // QDir comparison ignores trailing slashes; in every case the browser opens in the scoped
        // home instead of item 2's folder.
        EXPECT_EQ(QDir(actions->browser()->directory()), QDir(home.path())) << c.name;
    }
}

TEST(CoreStartup, FatalMessagesForMissingTables)
{
    {
        auto appDir = MakeFixtureAppDir();
        QFile::remove(appDir->path() + "slx.ini");
        StartupRun s;
        // PGPPATH is set to an existing folder so PGP's home plays no part in these failures.
        s.run(*appDir, "/tmp");
        EXPECT_FALSE(s.ok);
        ASSERT_EQ(s.t.prompts.messages().size(), 1);
        // Fixed English text; after the blank line comes the open error, checked only by its first
        // words.
        EXPECT_TRUE(s.t.prompts.messages()[0].startsWith(
            "Error loading configuration from file " + appDir->path() +
            "slx.ini. This is a necessary configuration file and loading cannot "
            "continue without it.\r\n\r\nNo such file"));
    }
    {
        // A binary settings file is blamed itself, not a language file of a garbage name.
        auto appDir = MakeFixtureAppDir();
        // Ten bytes: the literal is split so the hex escape does not swallow the following
        // letters, and the explicit length keeps the embedded zero bytes.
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
        // Item 19 names the language; its value plus ".lng" in the fixture folder is looked up,
        // and a missing file is fatal.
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
    // Root ignores file modes, so the open would succeed and the case cannot be produced.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    auto appDir = MakeFixtureAppDir();
    QTemporaryDir pgp;
    WriteFile(pgp.path() + "/config.txt", "Armor=on\r\n");
    // All permission bits cleared; start-up still succeeds and only reports text 174, a space and
    // the path.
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
    // Each non-blank line not starting with ';' must begin with its own count among such lines, so
    // lang[n - 1] is string n.
    const QByteArray raw = ReadFile(SourceDataDir() + "english.lng");
    const QStringList lang = ParseLanguage(raw);
    // Every string line carries its own position as its number, unused numbers included.
    int number = 0;
    for (QByteArray line : raw.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        ++number;
        // left(indexOf(' ')) takes the text before the first space; a line without one gives -1,
        // and left(-1) returns the whole line.
        EXPECT_EQ(line.left(line.indexOf(' ')).toInt(), number) << line.constData();
    }
    ASSERT_GE(lang.size(), 174);
    // ParseLanguage must give one entry per counted line, so no numbered line is skipped or split.
    ASSERT_EQ(lang.size(), number);
    EXPECT_EQ(lang[50], "Yes");
    EXPECT_EQ(lang[173], "PGP's config.txt could not be read:");
    EXPECT_EQ(lang[224], "Result"); // string 225
    EXPECT_EQ(lang[51], "No");
    EXPECT_EQ(lang[30], "GO");
    const QStringList settings = ParseSettings(ReadFile(SourceDataDir() + "slx.ini"));
    EXPECT_EQ(settings.size(), 34);
    EXPECT_EQ(settings[33], "Yes"); // own key too, on by default
}

// A first start on a fresh account whose GnuPG home holds keys, in German: the folders follow
// the XDG variables, nothing is made for packages yet, and the offer to use GnuPG's keys says
// what it means; Yes is kept and handed to PGP.
TEST(CoreStartup, FirstStartOffersGnupgKeys)
{
    // One GnuPG home with a real key pair serves both answers; it is made once and removed after
    // the loop.
    const QString gnupg = MakeShortGnupgHome();
    ASSERT_FALSE(gnupg.isEmpty());
    ASSERT_FALSE(MakeKeyPair(gnupg, "Jane Doe <jane@example.org>", "pw").isEmpty());
    // Each answer runs in a fresh HOME with the XDG and locale variables cleared, so defaults
    // apply and LANG alone selects German.
    for (const bool yes : {true, false}) {
        QTemporaryDir home;
        ScopedEnv homeEnv("HOME", home.path().toLocal8Bit());
        // An empty literal is a non-null QByteArray, so ScopedEnv sets these variables to empty
        // rather than unsetting them.
        ScopedEnv noHome("TOLVANE_HOME", "");
        ScopedEnv config("XDG_CONFIG_HOME", "");
        ScopedEnv data("XDG_DATA_HOME", "");
        ScopedEnv runtime("XDG_RUNTIME_DIR", (home.path() + "/run").toLocal8Bit());
        ScopedEnv gnupgHome("GNUPGHOME", gnupg.toLocal8Bit());
        ScopedEnv all("LC_ALL", "");
        ScopedEnv messages("LC_MESSAGES", "");
        ScopedEnv lang("LANG", "de_DE.UTF-8");
        qunsetenv("PGPPATH");
        QDir().mkpath(home.path() + "/run");

        TestContext t;
        auto appDir = MakeFixtureAppDir();
        t.load(*appDir);
        // With AppDir cleared, start-up places its folders under HOME and the runtime folder
        // instead of the fixture.
        t.ctx.AppDir.clear();
        // The single question start-up asks is answered with this pass's value.
        t.prompts.setNextAnswer(yes);
        MainWindow window(t.ctx);
        // A umask that gives everything to everyone: what the program makes stays its owner's.
        const mode_t oldMask = umask(0);
        const bool started = StartupSequence(t.ctx, window, {});
        umask(oldMask);
        ASSERT_TRUE(started) << t.prompts.texts().join("|").toStdString();
        for (const QString& folder :
             {t.ctx.DataDir, home.path() + "/.config/tolvane/", home.path() + "/run/tolvane/"}) {
            QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            QStringList open;
            // The walk starts on the folder itself, then steps through the iterator; an empty
            // QFileInfo has an empty path and ends it. Execute bits are not checked.
            for (QFileInfo entry(folder); !entry.filePath().isEmpty();
                 entry = it.hasNext() ? QFileInfo(it.next()) : QFileInfo())
                if (entry.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                           QFileDevice::ReadOther | QFileDevice::WriteOther))
                    open << entry.filePath();
            EXPECT_TRUE(open.isEmpty()) << open.join(" ").toStdString();
        }

        const QString conf = home.path() + "/.config/tolvane/";
        EXPECT_EQ(t.ctx.ConfigFilePath, conf + "slx.ini");
        EXPECT_EQ(t.ctx.AppDir, home.path() + "/run/tolvane/");
        EXPECT_EQ(t.ctx.WorkFile, home.path() + "/run/tolvane/slx.tmp");
        EXPECT_EQ(t.ctx.OutputTempFile, home.path() + "/run/tolvane/tmp/slxout.tmp");
        EXPECT_EQ(t.ctx.DataDir, home.path() + "/.local/share/tolvane/");
        EXPECT_EQ(t.ctx.PackageDir, home.path() + "/Tolvane Packages/");
        // The package folder is only named, not created.
        EXPECT_FALSE(QFileInfo::exists(home.path() + "/Tolvane Packages"));
        EXPECT_EQ(t.ctx.ConfigItem(Setting::Language), "german");
        EXPECT_EQ(t.ctx.LangText(Text::TabActions), "Aktionen");

        // One question, in German, naming both folders and both meanings.
        const QStringList texts = t.prompts.texts();
        ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
        // The question starts with the GnuPG-home text filled with that path and contains both
        // answer explanations, the No one naming ~/.pgp under the scoped home.
        EXPECT_TRUE(texts[0].startsWith(t.ctx.LangText(Text::UseGnupgHome).arg(gnupg)));
        EXPECT_TRUE(texts[0].contains(t.ctx.LangText(Text::UseGnupgHomeYes)));
        EXPECT_TRUE(
            texts[0].contains(t.ctx.LangText(Text::UseGnupgHomeNo).arg(home.path() + "/.pgp")));
        EXPECT_TRUE(texts[0].contains("GnuPG")) << "the German text";

        const QStringList saved = ParseSettings(ReadFile(conf + "slx.ini"));
        // Saved index 34 is item 35; it holds the GnuPG home only after Yes.
        EXPECT_EQ(saved.value(34), yes ? gnupg : QString());
        EXPECT_EQ(PgpHome(), yes ? gnupg : home.path() + "/.pgp");
        // The user's GnuPG home got nothing of ours.
        EXPECT_FALSE(QFileInfo::exists(gnupg + "/config.txt"));
        // Clears PGPPATH in case handing the home to PGP set it in this process, so the next pass
        // starts clean.
        qunsetenv("PGPPATH");
    }
    RemoveGnupgHome(gnupg);
}
