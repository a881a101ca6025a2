// The input browser's file patterns and drives, and the files GO watches for and writes.
#include "TestSupport.h"
#include "actions/Go.h"
#include "actions/InputBrowser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;

// Each case parses the pattern and counts the name as matched when any one of the resulting
// expressions matches it. The cases show that semicolons, blanks, tabs and line ends all separate
// patterns, that empty parts are dropped, that an empty pattern matches everything and that
// matching ignores case ("*.pgp" takes "note.PGP").
TEST(CommandLine, FilePatterns)
{
    struct Case
    {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // Each pattern must cover the whole name: "*.asc" does not take "x.asc.txt", and "*.*" still
    // takes "README", which has no dot.
    const Case cases[] = {
        {"*.*", "README", true}, // every file, as the box's start value always meant
        {"*.*", "a.txt", true},
        {"", "anything", true},
        {"*", "a.b.c", true},
        {"*.asc;*.pgp;*.sig", "note.PGP", true},
        {"*.asc;*.pgp;*.sig", "note.txt", false},
        {"*.asc *.sig", "x.sig", true},
        {" ; *.asc ;; ", "x.asc", true},
        {"*.asc\t*.sig\r\n", "x.sig", true},
        {"*.asc", "x.asc.txt", false},
        {"note?.txt", "note1.txt", true},
        {"[ab]*", "beta", true},
        {"[ab]*", "gamma", false},
    };
    for (const Case& c : cases) {
        const auto patterns = ParseFilePatterns(c.pattern);
        ASSERT_TRUE(patterns.has_value()) << c.pattern;
        // Ors every expression of the list, so one matching part is enough.
        bool any = false;
        for (const QRegularExpression& re : *patterns)
            any = any || re.match(c.name).hasMatch();
        EXPECT_EQ(any, c.matches) << c.pattern << " / " << c.name;
    }
    // An unclosed bracket makes the whole list fail with no value, even when another part
    // ("*.asc") would parse on its own.
    EXPECT_FALSE(ParseFilePatterns("*.[ch").has_value());
    EXPECT_FALSE(ParseFilePatterns("*.asc;[").has_value());
}

// DriveIndexForPath gives the index of the deepest drive root that holds the path, and -1 for a
// relative path. "/home/user2" falls back to "/" because a root must match whole path components,
// not just a string prefix.
TEST(CommandLine, DrivesAndJoinedPaths)
{
    const std::vector<DriveEntry> drives = {
        {"/", "/"}, {"/home/u", "/home/u"}, {"/media/u/usb", "/media/u/usb"}};
    EXPECT_EQ(DriveIndexForPath(drives, "/"), 0);
    EXPECT_EQ(DriveIndexForPath(drives, "/etc"), 0);
    EXPECT_EQ(DriveIndexForPath(drives, "/home/u"), 1);
    EXPECT_EQ(DriveIndexForPath(drives, "/home/u/docs"), 1);
    EXPECT_EQ(DriveIndexForPath(drives, "/home/user2"), 0); // not inside /home/u
    EXPECT_EQ(DriveIndexForPath(drives, "/media/u/usb/x"), 2);
    EXPECT_EQ(DriveIndexForPath(drives, "relative/path"), -1);

    // JoinDirAndName puts exactly one slash between folder and name, whether or not the folder
    // already ends with one.
    EXPECT_EQ(JoinDirAndName("/", "x.txt"), "/x.txt");
    EXPECT_EQ(JoinDirAndName("/docs", "x.txt"), "/docs/x.txt");
    EXPECT_EQ(JoinDirAndName("/docs/", "x.txt"), "/docs/x.txt");

    // On the machine running the test, the first drive is always the file system root and each
    // listed root is an existing directory.
    const std::vector<DriveEntry> real = BrowserDrives();
    ASSERT_GE(real.size(), 1u);
    EXPECT_EQ(real[0].root, "/");
    for (const DriveEntry& d : real)
        EXPECT_TRUE(QFileInfo(d.root).isDir()) << d.root.toStdString();
}

// A watch made while nothing is at the path becomes ready as soon as a file appears there.
TEST(GoFiles, OutputWatchTakesOnlyANewOrReplacedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.asc");
    OutputWatch absent(path);
    EXPECT_FALSE(absent.ready());
    ASSERT_TRUE(test::WriteFile(path, "old result"));
    EXPECT_TRUE(absent.ready());

    // An earlier run's file is not this run's output until it is replaced.
    OutputWatch stale(path);
    EXPECT_FALSE(stale.ready());
    // The new content is written under another name and renamed over the path, so the path ends up
    // with a new, longer file rather than one rewritten in place.
    ASSERT_TRUE(test::WriteFile(dir.filePath("next"), "new result, longer"));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(dir.filePath("next"), path));
    EXPECT_TRUE(stale.ready());

    // A directory at the path is never the output.
    OutputWatch directory(dir.path() + "/");
    QDir().mkpath(dir.filePath("sub"));
    EXPECT_FALSE(directory.ready());
}

// The watch takes the folder's state when it is made; found() then gives the path of a file that
// is new or replaced since then, and stays empty for the kinds of names checked below.
TEST(GoFiles, NewFileWatchFindsTheNamedOutputOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(test::WriteFile(dir.filePath("random_seed"), "seed"));
    ASSERT_TRUE(test::WriteFile(dir.filePath("notes.txt"), "old"));
    NewFileWatch watch(dir.path());
    EXPECT_TRUE(watch.found().isEmpty());

    // Rewritten in place, hidden, lock, backup and PGP's own files are not an output.
    {
        // Truncating and rewriting the same file keeps it the same file, so it does not count as
        // new.
        QFile seed(dir.filePath("random_seed"));
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly | QIODevice::Truncate));
        seed.write("another seed");
    }
    ASSERT_TRUE(test::WriteFile(dir.filePath(".pgpout.Ab12Cd"), "partial"));
    ASSERT_TRUE(test::WriteFile(dir.filePath("pubring.kbx.lock"), "1"));
    ASSERT_TRUE(test::WriteFile(dir.filePath("pubring.kbx~"), "backup"));
    ASSERT_TRUE(test::WriteFile(dir.filePath("config.txt"), "# made on first use"));
    EXPECT_TRUE(watch.found().isEmpty());

    ASSERT_TRUE(test::WriteFile(dir.filePath("letter.txt"), "plain"));
    EXPECT_EQ(watch.found(), dir.filePath("letter.txt"));

    // A file replaced under its old name is found too.
    NewFileWatch second(dir.path());
    ASSERT_TRUE(test::WriteFile(dir.filePath(".tmpout"), "replacement"));
    ASSERT_TRUE(QFile::remove(dir.filePath("notes.txt")));
    ASSERT_TRUE(QFile::rename(dir.filePath(".tmpout"), dir.filePath("notes.txt")));
    EXPECT_EQ(second.found(), dir.filePath("notes.txt"));
}

// The clipboard text is written with a CRLF added at its end; its own "\n" stays as it is. An
// empty clipboard gives a file holding only "\r\n".
TEST(GoFiles, ClipboardToFileAndTagline)
{
    auto fixture = test::MakeFixtureAppDir();
    test::TestContext t;
    t.load(*fixture);
    const QString work = t.ctx.WorkFile;

    t.clipboard.setText("line one\nline two");
    QString error;
    ASSERT_TRUE(SaveClipboardToFile(t.ctx, work, &error)) << error.toStdString();
    EXPECT_EQ(test::ReadFile(work), QByteArray("line one\nline two\r\n"));
    // The group and other permission bits, none of which may be set on the written file.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther;
    EXPECT_TRUE(QFile::permissions(work) & QFileDevice::ReadOwner);
    EXPECT_FALSE(QFile::permissions(work) & others)
        << "the clipboard's text is readable by its owner only";

    t.clipboard.setText(QString());
    ASSERT_TRUE(SaveClipboardToFile(t.ctx, work));
    EXPECT_EQ(test::ReadFile(work), QByteArray("\r\n"));

    // The parent folders do not exist, so the file cannot be made; the call returns false and
    // fills in the error text.
    EXPECT_FALSE(SaveClipboardToFile(t.ctx, fixture->path() + "missing/dir/slx.tmp", &error));
    EXPECT_FALSE(error.isEmpty());

    // The tagline follows a blank line and takes the text's own line ending: "\n" for the armour
    // block, "\r\n" when the text uses CRLF. A missing final line break is added first.
    EXPECT_EQ(AppendTagline("-----END PGP MESSAGE-----\n", "-- sent with care"),
              "-----END PGP MESSAGE-----\n\n-- sent with care");
    EXPECT_EQ(AppendTagline("a\r\nb", "tag"), "a\r\nb\r\ntag");
}
