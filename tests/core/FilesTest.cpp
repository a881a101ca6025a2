// The seeding of the program's folder: every failure comes back with its reason, and nothing
// half-written passes for a success. The file helpers themselves: tests/base/FilesTest.cpp.
#include "base/Files.h"
#include "TestSupport.h"
#include "base/AppContext.h"
#include "shell/MainWindow.h"
#include "shell/Startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Sets an environment variable for one scope.
struct ScopedEnv
{
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

// First start fills the program's folder; a failure names the path and the reason and leaves
// no settings file, so the next start seeds again.
TEST(Files, SeedingTheProgramFolder)
{
    QTemporaryDir root;
    const QString home = root.filePath("home");
    QDir().mkpath(home);
    ScopedEnv homeEnv("HOME", home.toLocal8Bit());
    const QString data = SourceDataDir();
    const QString blocker = root.filePath("a file");
    ASSERT_TRUE(WriteFile(blocker, "not a folder"));

    const QString app = root.filePath("app") + "/";
    QString error;
    const mode_t oldMask = umask(022);
    ASSERT_TRUE(SeedAppDir(app, data, &error)) << error.toStdString();
    umask(oldMask);
    EXPECT_TRUE(QFileInfo(app + "tmp").isDir());
    EXPECT_TRUE(QFileInfo(home + "/Tolvane Packages").isDir());
    EXPECT_TRUE(QFileInfo::exists(app + "english.lng"));
    // The settings hold the mail login and addresses; attachments and plaintext pass through
    // the folders: everything the program makes is its owner's alone, whatever the umask.
    for (const QString& made : {app, app + "tmp", home + "/Tolvane Packages", app + "slx.ini",
                                app + "english.lng", app + "tagline.txt"}) {
        SCOPED_TRACE(made.toStdString());
        ASSERT_TRUE(QFileInfo::exists(made));
        EXPECT_EQ(QFileInfo(made).permissions() & GroupOrOther, QFileDevice::Permissions());
    }
    // Settings saved again are so, also those an older version made readable to all.
    QFile::setPermissions(app + "slx.ini", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther);
    ASSERT_TRUE(SaveFileAtomically(app + "slx.ini", ReadFile(app + "slx.ini"), &error, true));
    EXPECT_EQ(QFileInfo(app + "slx.ini").permissions() & GroupOrOther, QFileDevice::Permissions());
    const QByteArray seeded = ReadFile(app + "slx.ini");
    EXPECT_TRUE(seeded.contains(app.toUtf8()));
    EXPECT_FALSE(seeded.contains("{APPDIR}"));
    // A second start keeps the user's settings.
    ASSERT_TRUE(WriteFile(app + "slx.ini", "mine"));
    ASSERT_TRUE(SeedAppDir(app, data, &error)) << error.toStdString();
    EXPECT_EQ(ReadFile(app + "slx.ini"), "mine");

    const struct
    {
        const char* name;
        QString dir;
        QString dataDir;
        QString home;
        QString failedPath; // the start of the report
    } cases[] = {
        {"folder below a file", blocker + "/app/", data, home, blocker + "/app/"},
        {"scratch folder is a file", root.filePath("t") + "/", data, home, root.filePath("t/tmp")},
        {"packages folder below a file", root.filePath("p") + "/", data, blocker,
         blocker + "/Tolvane Packages"},
        {"no shipped settings", root.filePath("s") + "/", root.filePath("nodata") + "/", home,
         root.filePath("nodata/slx.ini")},
    };
    ASSERT_TRUE(WriteFile(root.filePath("t/tmp"), "a file where the scratch folder goes"));
    for (const auto& c : cases) {
        ScopedEnv caseHome("HOME", c.home.toLocal8Bit());
        error.clear();
        EXPECT_FALSE(SeedAppDir(c.dir, c.dataDir, &error)) << c.name;
        EXPECT_TRUE(error.startsWith(c.failedPath + "\r\n"))
            << c.name << ": " << error.toStdString();
        EXPECT_GT(error.size(), c.failedPath.size() + 2) << c.name;
        EXPECT_FALSE(QFileInfo::exists(c.dir + "slx.ini")) << c.name;
    }
}

// A program folder that cannot be made ends start-up with the reason, before any settings are
// looked for elsewhere.
TEST(Files, StartupReportsAnUnmadeProgramFolder)
{
    QTemporaryDir root;
    const QString blocker = root.filePath("a file");
    ASSERT_TRUE(WriteFile(blocker, "not a folder"));
    ScopedEnv noHome("TOLVANE_HOME", "");
    ScopedEnv dataHome("XDG_DATA_HOME", (blocker + "/share").toLocal8Bit());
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
    EXPECT_TRUE(msg.contains("\r\n\r\n" + blocker + "/share")) << msg.toStdString();
}
