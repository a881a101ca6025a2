// The seeding of the program's folder: every failure comes back with its reason, and nothing
// half-written passes for a success. The file helpers themselves: tests/base/FilesTest.cpp.
#include "TestSupport.h"
#include "base/AppContext.h"
#include "base/Files.h"
#include "base/ProgramFolders.h"
#include "base/Tables.h"
#include "shell/LanguageSwitch.h"
#include "shell/MainWindow.h"
#include "shell/Startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tolvane;
using namespace tolvane::test;

// First start fills the settings folder; the scratch folder and its tmp/ come back at every
// start; the packages folder waits for its first use. A failure names the path and the reason
// and leaves no settings file, so the next start seeds again.
TEST(Files, SeedingTheProgramFolders)
{
    QTemporaryDir root;
    const QString home = root.filePath("home");
    QDir().mkpath(home);
    ScopedEnv homeEnv("HOME", home.toLocal8Bit());
    ScopedEnv lang("LANG", "C");
    ScopedEnv messages("LC_MESSAGES", "");
    ScopedEnv all("LC_ALL", "");
    const QString data = SourceDataDir();
    const QString blocker = root.filePath("a file");
    ASSERT_TRUE(WriteFile(blocker, "not a folder"));

    const auto foldersIn = [](const QString& base) {
        ProgramFolders f;
        f.settings = base + "/config/";
        f.scratch = base + "/run/";
        f.data = base + "/share/";
        return f;
    };
    const ProgramFolders f = foldersIn(root.filePath("app"));
    QString error;
    bool first = false;
    ASSERT_TRUE(SeedFolders(f, data, &first, &error)) << error.toStdString();
    EXPECT_TRUE(first);
    for (const QString& folder : {f.settings, f.scratch, f.scratch + "tmp", f.data}) {
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
        EXPECT_EQ(QFileInfo(folder).permissions() & GroupOrOther, QFileDevice::Permissions())
            << folder.toStdString();
    }
    EXPECT_EQ(QFileInfo(f.settings + "slx.ini").permissions() & GroupOrOther,
              QFileDevice::Permissions());
    EXPECT_FALSE(QFileInfo::exists(home + "/Tolvane Packages"));
    EXPECT_TRUE(QFileInfo::exists(f.settings + "english.lng"));
    EXPECT_TRUE(QFileInfo::exists(f.settings + "german.lng"));
    const QStringList items = ParseSettings(ReadFile(f.settings + "slx.ini"));
    EXPECT_EQ(items.value(2), f.settings + "tagline.txt");
    EXPECT_EQ(items.value(14), f.scratch + "tmp/");
    EXPECT_EQ(items.value(15), f.data + "mykey.asc");
    EXPECT_EQ(items.value(16), home + "/Tolvane Packages/");
    EXPECT_EQ(items.value(18), "english");
    EXPECT_FALSE(ReadFile(f.settings + "slx.ini").contains("{"));
    // A second start keeps the user's settings, and makes a scratch folder a new login emptied.
    ASSERT_TRUE(WriteFile(f.settings + "slx.ini", "mine"));
    QDir(f.scratch).removeRecursively();
    ASSERT_TRUE(SeedFolders(f, data, &first, &error)) << error.toStdString();
    EXPECT_FALSE(first);
    EXPECT_EQ(ReadFile(f.settings + "slx.ini"), "mine");
    EXPECT_TRUE(QFileInfo(f.scratch + "tmp").isDir());
    // Settings saved again are the owner's alone, also those an older version made readable to
    // all.
    QFile::setPermissions(f.settings + "slx.ini", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadGroup |
                                                      QFileDevice::ReadOther);
    ASSERT_TRUE(
        SaveFileAtomically(f.settings + "slx.ini", ReadFile(f.settings + "slx.ini"), &error, true));
    EXPECT_EQ(QFileInfo(f.settings + "slx.ini").permissions() & GroupOrOther,
              QFileDevice::Permissions());

    const struct
    {
        const char* name;
        ProgramFolders folders;
        QString dataDir;
        QString failedPath; // the start of the report
    } cases[] = {
        {"settings folder below a file", foldersIn(blocker), data, blocker + "/config/"},
        {"scratch folder is a file", foldersIn(root.filePath("t")), data,
         root.filePath("t") + "/run/tmp"},
        {"no shipped settings", foldersIn(root.filePath("s")), root.filePath("nodata") + "/",
         root.filePath("nodata/slx.ini")},
    };
    ASSERT_TRUE(WriteFile(root.filePath("t/run/tmp"), "a file where the scratch folder goes"));
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(SeedFolders(c.folders, c.dataDir, &first, &error)) << c.name;
        EXPECT_TRUE(error.startsWith(c.failedPath + "\r\n"))
            << c.name << ": " << error.toStdString();
        EXPECT_GT(error.size(), c.failedPath.size() + 2) << c.name;
        EXPECT_FALSE(QFileInfo::exists(c.folders.settings + "slx.ini")) << c.name;
    }
}

// The first start speaks the desktop's language: the language item and the yes/no words.
TEST(Files, FirstStartTakesTheLanguageFromTheLocale)
{
    EXPECT_EQ(LanguageForLocale("de_DE.UTF-8", {"english", "german"}), "german");
    EXPECT_EQ(LanguageForLocale("de_CH@euro", {"english", "german"}), "german");
    EXPECT_EQ(LanguageForLocale("de", {"english", "german"}), "german");
    EXPECT_EQ(LanguageForLocale("de_DE.UTF-8", {"english"}), "english");
    EXPECT_EQ(LanguageForLocale("den_XX", {"english", "german"}), "english");
    EXPECT_EQ(LanguageForLocale("C.UTF-8", {"english", "german"}), "english");
    EXPECT_EQ(LanguageForLocale("", {"english", "german"}), "english");

    QTemporaryDir root;
    ScopedEnv homeEnv("HOME", root.path().toLocal8Bit());
    ScopedEnv all("LC_ALL", "");
    ScopedEnv messages("LC_MESSAGES", "de_AT.UTF-8");
    ScopedEnv lang("LANG", "en_GB.UTF-8");
    ProgramFolders f;
    f.settings = f.scratch = f.data = root.filePath("app") + "/";
    QString error;
    ASSERT_TRUE(SeedFolders(f, SourceDataDir(), nullptr, &error)) << error.toStdString();
    const QStringList items = ParseSettings(ReadFile(f.settings + "slx.ini"));
    EXPECT_EQ(items.value(18), "german");
    // Yes/no items hold the German words, or the German start would read them all as off.
    EXPECT_EQ(items.value(8), "Nein");
    EXPECT_EQ(items.value(13), "Nein");
    EXPECT_EQ(items.value(2), f.settings + "tagline.txt");
}

// A settings folder that cannot be made ends start-up with the reason, before any settings are
// looked for elsewhere.
TEST(Files, StartupReportsAnUnmadeProgramFolder)
{
    QTemporaryDir root;
    const QString blocker = root.filePath("a file");
    ASSERT_TRUE(WriteFile(blocker, "not a folder"));
    ScopedEnv noHome("TOLVANE_HOME", "");
    ScopedEnv homeEnv("HOME", root.path().toLocal8Bit());
    ScopedEnv configHome("XDG_CONFIG_HOME", (blocker + "/config").toLocal8Bit());
    auto appDir = MakeFixtureAppDir();
    TestContext t;
    t.load(*appDir);
    t.ctx.AppDir.clear();
    MainWindow window(t.ctx);
    EXPECT_FALSE(StartupSequence(t.ctx, window, {}));
    ASSERT_EQ(t.prompts.messages().size(), 1);
    const QString msg = t.prompts.messages()[0];
    EXPECT_TRUE(msg.startsWith("Error loading configuration from file slx.ini."))
        << msg.toStdString();
    EXPECT_TRUE(msg.contains("\r\n\r\n" + blocker + "/config")) << msg.toStdString();
}
