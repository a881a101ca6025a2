// Where the program keeps its files (the XDG base directories, or one folder), the move of an
// earlier install's files, PGP's home, and the folders offered for picking files.
#include "base/ProgramFolders.h"
#include "FileSupport.h"
#include "base/PackageFormat.h"
#include "base/Tables.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

TEST(ProgramFolders, FollowTheXdgVariablesOrOneFolder)
{
    const QString home = "/home/jane";
    const struct
    {
        const char* name;
        QHash<QString, QString> env;
        QString settings, scratch, data;
    } cases[] = {
        {"nothing set",
         {},
         "/home/jane/.config/tolvane/",
         "/home/jane/.cache/tolvane/",
         "/home/jane/.local/share/tolvane/"},
        {"runtime folder before the cache",
         {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"XDG_CACHE_HOME", "/c"}},
         "/home/jane/.config/tolvane/",
         "/run/user/1000/tolvane/",
         "/home/jane/.local/share/tolvane/"},
        {"each variable",
         {{"XDG_CONFIG_HOME", "/x/conf/"},
          {"XDG_CACHE_HOME", "/x/cache"},
          {"XDG_DATA_HOME", "/x/data"}},
         "/x/conf/tolvane/",
         "/x/cache/tolvane/",
         "/x/data/tolvane/"},
        {"relative and empty values count as unset",
         {{"XDG_CONFIG_HOME", "conf"}, {"XDG_RUNTIME_DIR", "run"}, {"XDG_DATA_HOME", ""}},
         "/home/jane/.config/tolvane/",
         "/home/jane/.cache/tolvane/",
         "/home/jane/.local/share/tolvane/"},
        {"TOLVANE_HOME holds everything",
         {{"TOLVANE_HOME", "/t/app"}, {"XDG_CONFIG_HOME", "/x/conf"}},
         "/t/app/",
         "/t/app/",
         "/t/app/"},
    };
    for (const auto& c : cases) {
        const ProgramFolders f = ResolveProgramFolders(c.env, home);
        EXPECT_EQ(f.settings, c.settings) << c.name;
        EXPECT_EQ(f.scratch, c.scratch) << c.name;
        EXPECT_EQ(f.data, c.data) << c.name;
        EXPECT_EQ(f.single, c.env.contains("TOLVANE_HOME")) << c.name;
    }
}

TEST(ProgramFolders, PgpHomeAndStartFolders)
{
    const struct
    {
        QString setting, variable, home;
    } homes[] = {
        {"", "", "/h/.pgp"},
        {"", "/keys/pgp/", "/keys/pgp"},
        {"~/.gnupg", "/keys/pgp", "/h/.gnupg"},
        {"/elsewhere", "/keys/pgp", "/elsewhere"},
        {"  ", "", "/h/.pgp"},
    };
    for (const auto& c : homes)
        EXPECT_EQ(ResolvePgpHome(c.setting, c.variable, "/h"), c.home)
            << c.setting.toStdString() << "|" << c.variable.toStdString();

    // PGP's home and anything inside it is never offered; a folder that merely starts alike is.
    const struct
    {
        QString wanted, offered;
    } folders[] = {
        {"/h/.pgp/", "/h"},   {"/h/.pgp", "/h"},          {"/h/.pgp/sub/", "/h"},
        {"", "/h"},           {"/h/.pgpx/", "/h/.pgpx/"}, {"/h/Documents/", "/h/Documents/"},
        {"/h/./.pgp/", "/h"},
    };
    for (const auto& c : folders)
        EXPECT_EQ(StartFolder(c.wanted, "/h/.pgp", "/h"), c.offered) << c.wanted.toStdString();
}

TEST(ProgramFolders, PrivateFoldersAndTheirProblems)
{
    QTemporaryDir root;
    const QString deep = root.filePath("a/b/c");
    QString error;
    ASSERT_TRUE(MakePrivateFolder(deep, &error)) << error.toStdString();
    for (const QString& made : {root.filePath("a"), root.filePath("a/b"), deep})
        EXPECT_EQ(QFileInfo(made).permissions() & GroupOrOther, QFileDevice::Permissions())
            << made.toStdString();
    // An existing parent keeps its mode.
    EXPECT_NE(QFileInfo(root.path()).permissions(), QFileDevice::Permissions());
    ASSERT_TRUE(WriteFile(root.filePath("file"), "x"));
    EXPECT_FALSE(MakePrivateFolder(root.filePath("file/sub"), &error));
    EXPECT_TRUE(error.contains("Not a directory")) << error.toStdString();
    EXPECT_TRUE(FolderProblem(root.filePath("new/folder")).isEmpty());
    EXPECT_FALSE(FolderProblem(root.filePath("file/folder")).isEmpty());
    EXPECT_FALSE(FolderProblem("/proc/tolvane-test").isEmpty());
    EXPECT_FALSE(PgpHomeProblem(root.filePath("file")).isEmpty());
    EXPECT_TRUE(PgpHomeProblem(root.filePath("a")).isEmpty());
}

namespace {

// An earlier install's data folder: everything in one place.
struct OldInstall
{
    QTemporaryDir root;
    ProgramFolders folders;
    QString old;
    OldInstall()
    {
        folders.settings = root.filePath("config/tolvane/");
        folders.scratch = root.filePath("run/tolvane/");
        folders.data = old = root.filePath("share/tolvane/");
        QDir().mkpath(old + "tmp");
        QDir().mkpath(old + "runs");
        WriteFile(old + "slx.ini", ("; comment\r\n/usr/bin/pgpcompat\r\n/home/jane\r\n" + old +
                                    "tagline.txt\r\n\r\n" + old + "tmp/\r\n" + old +
                                    "mykey.asc\r\n" + old + "german.lng\r\n")
                                       .toUtf8());
        WriteFile(old + "english.lng", "001 Actions\r\n");
        WriteFile(old + "german.lng", "001 Aktionen\r\n");
        WriteFile(old + "tagline.txt", "my tagline");
        WriteFile(old + "mykey.asc", "my key");
        WriteFile(old + "slx.tmp", "plaintext");
        WriteFile(old + "keys.tvl", "listing");
        WriteFile(old + "refkey.bat", "batch");
        WriteFile(old + "tvlcap.tmp", "capture");
        WriteFile(old + "runs/run-1.status", "0");
        WriteFile(old + "tmp/slxout.tmp", "output");
    }
};

} // namespace

// The move out of the data folder: copied first, then removed, so that a start interrupted
// anywhere repeats it without loss.
TEST(ProgramFolders, EarlierInstallMovesOnceWithoutLoss)
{
    const struct
    {
        const char* name;
        // What an interrupted earlier start left: in the new folder, or gone from the old one.
        QStringList alreadyCopied;
        QStringList alreadyRemoved;
        bool userFileInTmp;
    } cases[] = {
        {"first move", {}, {}, false},
        {"stopped while copying", {"english.lng"}, {}, false},
        {"stopped while removing",
         {"english.lng", "german.lng", "tagline.txt", "slx.ini"},
         {"english.lng", "slx.tmp"},
         false},
        {"an output file in tmp/ stays", {}, {}, true},
    };
    for (const auto& c : cases) {
        OldInstall install;
        const QString old = install.old;
        const QString conf = install.folders.settings;
        QDir().mkpath(conf);
        for (const QString& name : c.alreadyCopied)
            ASSERT_TRUE(QFile::copy(old + name, conf + name)) << c.name;
        // A settings file the interrupted start wrote is the one kept.
        if (c.alreadyCopied.contains("slx.ini"))
            WriteFile(conf + "slx.ini", "already moved\r\n");
        for (const QString& name : c.alreadyRemoved)
            QFile::remove(old + name);
        if (c.userFileInTmp)
            WriteFile(old + "tmp/letter.asc", "mine");

        bool moved = false;
        QString error;
        ASSERT_TRUE(MoveEarlierInstall(install.folders, &moved, &error))
            << c.name << error.toStdString();
        EXPECT_TRUE(moved) << c.name;

        EXPECT_EQ(ReadFile(conf + "english.lng"), "001 Actions\r\n") << c.name;
        EXPECT_EQ(ReadFile(conf + "german.lng"), "001 Aktionen\r\n") << c.name;
        EXPECT_EQ(ReadFile(conf + "tagline.txt"), "my tagline") << c.name;
        if (c.alreadyCopied.contains("slx.ini")) {
            EXPECT_EQ(ReadFile(conf + "slx.ini"), "already moved\r\n") << c.name;
        } else {
            // Paths into the old folder follow the files; the key file stays in the data folder.
            EXPECT_EQ(QFileInfo(conf + "slx.ini").permissions() & GroupOrOther,
                      QFileDevice::Permissions())
                << c.name;
            const QStringList items = ParseSettings(ReadFile(conf + "slx.ini"));
            EXPECT_EQ(items, (QStringList{"/usr/bin/pgpcompat", "/home/jane", conf + "tagline.txt",
                                          "", install.folders.scratch + "tmp/", old + "mykey.asc",
                                          conf + "german.lng"}))
                << c.name;
        }
        // The old folder keeps the user's data only.
        QStringList left = QDir(old).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        left.sort();
        EXPECT_EQ(left,
                  c.userFileInTmp ? QStringList({"mykey.asc", "tmp"}) : QStringList({"mykey.asc"}))
            << c.name << left.join(",").toStdString();
        if (c.userFileInTmp) {
            EXPECT_EQ(QDir(old + "tmp").entryList(QDir::Files), QStringList{"letter.asc"});
        }

        // Once moved, a later start finds nothing to move.
        ASSERT_TRUE(MoveEarlierInstall(install.folders, &moved, &error));
        EXPECT_FALSE(moved) << c.name;
    }
}

TEST(ProgramFolders, NoMoveWithoutAnEarlierInstallOrWhenTheCopyFails)
{
    {
        // A fresh account, and $TOLVANE_HOME: nothing to move, nothing made.
        OldInstall install;
        QFile::remove(install.old + "slx.ini");
        bool moved = true;
        ASSERT_TRUE(MoveEarlierInstall(install.folders, &moved, nullptr));
        EXPECT_FALSE(moved);
        EXPECT_FALSE(QFileInfo::exists(install.folders.settings));
        OldInstall single;
        single.folders.single = true;
        ASSERT_TRUE(MoveEarlierInstall(single.folders, &moved, nullptr));
        EXPECT_FALSE(moved);
        EXPECT_TRUE(QFileInfo::exists(single.old + "slx.ini"));
    }
    {
        // The settings folder cannot be made: the reason comes back, the old folder is whole.
        OldInstall install;
        WriteFile(install.root.filePath("config"), "a file where the folder goes");
        QString error;
        bool moved = false;
        EXPECT_FALSE(MoveEarlierInstall(install.folders, &moved, &error));
        EXPECT_TRUE(error.startsWith(install.folders.settings + "\r\n")) << error.toStdString();
        for (const char* name : {"slx.ini", "english.lng", "tagline.txt", "slx.tmp"})
            EXPECT_TRUE(QFileInfo::exists(install.old + name)) << name;
    }
}

// What "holds a secret key" means for a file added to a package; the real exports of gpg are
// checked in the package page's tests.
TEST(ProgramFolders, SecretKeyShapes)
{
    const struct
    {
        const char* name;
        QByteArray head;
        bool secret;
    } cases[] = {
        {"armoured private key block",
         "Some words first\r\n-----BEGIN PGP PRIVATE KEY BLOCK-----\r\n\r\nlQ", true},
        {"PGP 2.6's secret key block name", "-----BEGIN PGP SECRET KEY BLOCK-----\n", true},
        {"armoured public key", "-----BEGIN PGP PUBLIC KEY BLOCK-----\n", false},
        {"binary, old format tag 5", QByteArray("\x95\x01\x0e\x04", 4), true},
        {"binary, new format tag 5", QByteArray("\xc5\x58\x04", 3), true},
        {"binary, new format tag 7", QByteArray("\xc7\x58\x04", 3), true},
        {"binary public key (tag 6)", QByteArray("\x99\x01\x0d\x04", 4), false},
        {"agent key file, canonical", "(21:protected-private-key(3:ecc(5:curve", true},
        {"agent key file, shadowed", "(20:shadowed-private-key(3:rsa", true},
        {"agent key file, extended format", "Created: 20260101T000000\nKey: (private-key (ecc",
         true},
        {"plain text", "Dear Jane,\r\n", false},
        {"empty", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(package::LooksLikeSecretKey(c.head), c.secret) << c.name;
}
