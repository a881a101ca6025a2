// The wizard's edit of ~/.profile, as a pure function and on disk.
#include "base/StartupFile.h"
#include "FileSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

const QDate kDate(2026, 3, 7);
const QByteArray kHead = "# PGPPATH line added by Tolvane for PGP JumpStart Wizard 07/03/26\n"
                         "# Backup of .profile stored as .profile.tvg\n"
                         "export PGPPATH='/home/jane/.pgp'\n";

// What a POSIX shell makes of the file: the value PGPPATH is exported with.
QString ShellValue(const QByteArray& profile)
{
    QTemporaryDir dir;
    WriteFile(dir.path() + "/p", profile);
    QProcess sh;
    sh.start("/bin/sh",
             {"-c", ". \"$1\" >/dev/null 2>&1; printf %s \"$PGPPATH\"", "sh", dir.path() + "/p"});
    sh.waitForFinished(10000);
    return QString::fromUtf8(sh.readAllStandardOutput());
}

} // namespace

TEST(WizardStartupFile, AddsThreeLinesOnTopAndKeepsEveryOldLine)
{
    struct Case
    {
        const char* name;
        QByteArray old;
        QByteArray tail;
    };
    const Case cases[] = {
        {"missing or empty", "", ""},
        {"lines with breaks", "PATH=$HOME/bin:$PATH\n\n# mine\n",
         "PATH=$HOME/bin:$PATH\n\n# mine\n"},
        {"last line without a break", "umask 022\nexport EDITOR=vi",
         "umask 022\nexport EDITOR=vi\n"},
        {"CR LF lines stay as they are", "a=1\r\nb=2\r\n", "a=1\r\nb=2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AddPgpPathLines(c.old, "/home/jane/.pgp", kDate, ".profile.tvg"), kHead + c.tail);
    }
}

TEST(WizardStartupFile, QuotesThePathForTheShell)
{
    const QString odd = "/tmp/it's $HOME `x` \"q\" \\ dir";
    EXPECT_EQ(ShellSingleQuote("it's"), "'it'\\''s'");
    const QByteArray content = AddPgpPathLines("", odd, kDate, ".profile.tvg");
    EXPECT_EQ(ShellValue(content), odd);
}

// Run twice (and a third time): one set of lines, the newest value, the user's own lines kept,
// and the backup stays the user's original file.
TEST(WizardStartupFile, EditsOnDiskTwiceReplacesItsLinesAndKeepsTheOriginalBackup)
{
    QTemporaryDir home;
    const QString profile = home.path() + "/.profile";
    const QByteArray original = "# mine\r\nexport EDITOR=vi\r\n";
    WriteFile(profile, original);
    QString error;

    ASSERT_TRUE(EditStartupFile(profile, "/p1", kDate, &error)) << error.toStdString();
    EXPECT_EQ(ReadFile(StartupBackupPath(profile)), original);
    const QByteArray first = ReadFile(profile);
    EXPECT_EQ(ShellValue(first), "/p1");

    // The user adds a line below; the wizard runs again, then once more.
    WriteFile(profile, first + "alias ll='ls -l'");
    ASSERT_TRUE(EditStartupFile(profile, "/p2", kDate, &error)) << error.toStdString();
    ASSERT_TRUE(EditStartupFile(profile, "/p3", kDate, &error)) << error.toStdString();
    const QByteArray third = ReadFile(profile);
    EXPECT_EQ(third.count("export PGPPATH="), 1) << third.data();
    EXPECT_EQ(third.count("# PGPPATH line added"), 1);
    EXPECT_EQ(ShellValue(third), "/p3");
    EXPECT_TRUE(third.endsWith(original + "alias ll='ls -l'\n")) << third.data();
    EXPECT_EQ(ReadFile(StartupBackupPath(profile)), original);

    // A file the first edit created (none before): no backup of the wizard's own lines.
    const QString fresh = home.path() + "/fresh";
    ASSERT_TRUE(EditStartupFile(fresh, "/p1", kDate, &error));
    EXPECT_FALSE(QFile::exists(StartupBackupPath(fresh)));
    ASSERT_TRUE(EditStartupFile(fresh, "/p2", kDate, &error));
    EXPECT_EQ(ReadFile(StartupBackupPath(fresh)), QByteArray());
    EXPECT_EQ(ShellValue(ReadFile(fresh)), "/p2");
    EXPECT_TRUE(QFile::permissions(profile) & QFileDevice::ReadOwner);
}

TEST(WizardStartupFile, AFailedWriteLeavesTheFileWhole)
{
    QTemporaryDir home;
    const QString profile = home.path() + "/.profile";
    WriteFile(profile, "export LANG=C\n");
    QString error;
    {
        // A full disk, for root too: no file may grow beyond a few bytes.
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 4;
        setrlimit(RLIMIT_FSIZE, &small);
        EXPECT_FALSE(EditStartupFile(profile, "/p", kDate, &error));
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, handler);
    }
    EXPECT_EQ(ReadFile(profile), "export LANG=C\n");
    EXPECT_TRUE(error.contains(".profile")) << error.toStdString();

    // A start-up file in a folder that does not exist.
    error.clear();
    EXPECT_FALSE(EditStartupFile(home.path() + "/none/.profile", "/p", kDate, &error));
    EXPECT_FALSE(error.isEmpty());
}
