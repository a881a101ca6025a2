// The Actions page's pure rules: the PGP parameter string, the input name's quoting, the
// browser's patterns and drives, and the helpers GO uses to recognise its output.
#include "actions/CommandLine.h"
#include "TestSupport.h"
#include "actions/Go.h"
#include "actions/InputBrowser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// These five values make up every expected line below. For example, kTemp followed by the output
// box "letter.asc" gives "/tmp/tv/letter.asc".
const QString kInput = QStringLiteral("/docs/letter.txt");
const QString kTemp = QStringLiteral("/tmp/tv/");
const QString kOutputTemp = QStringLiteral("/tmp/tv/slxout.tmp");
const QString kWork = QStringLiteral("/app/slx.tmp");
// The keys begin with a blank and are separated by blanks, the same form SelectedKeysString
// produces. That leading blank is why the expected lines show two blanks between the input and the
// first key.
const QString kTwoKeys = QStringLiteral(" 0x1234ABCD 0x89EF0123");

// Base leaves every flag at its default and fills only the paths and keys. Each case therefore
// sets just what it changes, and the loop gives each case its own fresh copy.
CommandLineOptions Base()
{
    CommandLineOptions o;
    o.input = kInput;
    o.recipients = kTwoKeys;
    o.tempDirSetting = kTemp;
    o.outputTempFile = kOutputTemp;
    o.workFile = kWork;
    return o;
}

// A case pairs a description, a function that edits the base options, and the exact line
// MakeCommandLine must return. The description is streamed with a failed expectation so the
// failing row can be told apart.
struct LineCase
{
    const char* name;
    std::function<void(CommandLineOptions&)> set;
    const char* expected;
};

} // namespace

// Each expected string is compared character for character, so doubled and trailing blanks are
// part of what is checked. For example, the first case joins the letters "-esat", the input, the
// keys (which bring their own leading blank, hence two blanks after the input), then " -o ", the
// output path and a final blank.
TEST(CommandLine, AssemblyTable)
{
    const LineCase cases[] = {
        {"worked example: e s a t, file to file, name without a directory",
         [](CommandLineOptions& o) {
             o.encrypt = o.sign = o.armour = o.inputIsText = true;
             // The name holds no directory, so it is joined to the temporary setting and the
             // output becomes /tmp/tv/letter.asc.
             o.outputBox = "letter.asc";
         },
         "-esat /docs/letter.txt  0x1234ABCD 0x89EF0123 -o /tmp/tv/letter.asc "},
        {"a name with its own directory is used as it is",
         [](CommandLineOptions& o) {
             o.encrypt = o.sign = o.armour = o.inputIsText = true;
             // An absolute name is kept whole, and the temporary setting is not prefixed.
             o.outputBox = "/out/letter.asc";
         },
         "-esat /docs/letter.txt  0x1234ABCD 0x89EF0123 -o /out/letter.asc "},
        {"decrypt keeping the name: no output part, no leading dash",
         [](CommandLineOptions& o) {
             // With decrypt and keepName the line is only "-p" and the input. The encrypt, sign
             // and armour flags and the output box set below leave no trace in the expected
             // string.
             o.decrypt = o.keepName = true;
             o.encrypt = o.sign = o.armour = true; // values of disabled boxes are dropped
             o.outputBox = "ignored.txt";
         },
         "-p /docs/letter.txt"},
        {"decrypt, clipboard to clipboard: begins with a blank",
         [](CommandLineOptions& o) {
             o.decrypt = true;
             // Clipboard input is read from the work file instead of kInput, and clipboard output
             // goes to the scratch output file. Decrypting adds no letters, so the line starts
             // with the blank that would follow them.
             o.from = InputSource::Clipboard;
             o.to = Destination::Clipboard;
         },
         " /app/slx.tmp -o /tmp/tv/slxout.tmp"},
        {"decrypt a file to a named file",
         [](CommandLineOptions& o) {
             o.decrypt = true;
             // The box name is joined to the temporary setting. Unlike the encrypting file cases,
             // no blank follows the output path here.
             o.outputBox = "plain.txt";
         },
         " /docs/letter.txt -o /tmp/tv/plain.txt"},
        {"decrypt keeping the name to e-mail still writes the scratch output",
         [](CommandLineOptions& o) {
             o.decrypt = o.keepName = true;
             // Even with keepName, the e-mail destination brings back the -o part pointing at the
             // scratch output.
             o.to = Destination::Email;
         },
         "-p /docs/letter.txt -o /tmp/tv/slxout.tmp"},
        {"clear-signed with a comment, no encryption: no keys, +clear before the comment",
         [](CommandLineOptions& o) {
             o.sign = o.armour = o.comment = true;
             // Clearsign mode adds " +clear" ahead of the comment. With encryption off the keys
             // are absent, yet two blanks still separate the input from -o.
             o.signMode = SignMode::Clearsign;
             o.commentText = "Sent with care";
             o.outputBox = "letter.asc";
         },
         "-sa /docs/letter.txt  -o /tmp/tv/letter.asc  +clear +comment=\"Sent with care\""},
        {"a comment needs no armour",
         [](CommandLineOptions& o) {
             // The comment is written even though armour is off.
             o.sign = o.comment = true;
             o.commentText = "c";
             o.outputBox = "x";
         },
         "-s /docs/letter.txt  -o /tmp/tv/x  +comment=\"c\""},
        {"an empty comment text adds nothing",
         [](CommandLineOptions& o) {
             // Comment is ticked but its text is empty, so the line ends with the blank after the
             // output path.
             o.sign = o.comment = true;
             o.outputBox = "x";
         },
         "-s /docs/letter.txt  -o /tmp/tv/x "},
        {"sign only, clipboard to clipboard: the subset's keys are still there",
         [](CommandLineOptions& o) {
             // With clipboard to clipboard, signing alone still puts the keys on the line.
             o.sign = true;
             o.from = InputSource::Clipboard;
             o.to = Destination::Clipboard;
         },
         "-s /app/slx.tmp  0x1234ABCD 0x89EF0123 -o /tmp/tv/slxout.tmp"},
        {"package, signed: fixed letters whatever the options hold",
         [](CommandLineOptions& o) {
             // Package input always yields "-seta", the work file and the scratch output.
             // Conventional, wipe and the output box set here change none of it.
             o.from = InputSource::Package;
             o.encrypt = o.conventional = o.wipe = true;
             o.outputBox = "out.asc";
         },
         "-seta /app/slx.tmp  0x1234ABCD 0x89EF0123 -o /tmp/tv/slxout.tmp"},
        {"package, unsigned, keeps the extras of the hidden options",
         [](CommandLineOptions& o) {
             o.from = InputSource::Package;
             // With signPackage off the letters become "-eat". The sign flag's clearsign mode
             // still adds " +clear" at the end.
             o.signPackage = false;
             o.sign = true;
             o.signMode = SignMode::Clearsign;
         },
         "-eat /app/slx.tmp  0x1234ABCD 0x89EF0123 -o /tmp/tv/slxout.tmp +clear"},
        {"no option ticked, file to file", [](CommandLineOptions& o) { o.outputBox = "out.txt"; },
         "- /docs/letter.txt  -o /tmp/tv/out.txt "},
        {"empty box and empty temporary setting, encrypting: output part left out",
         [](CommandLineOptions& o) {
             // With both the box and the temporary setting empty there is nothing to join, so the
             // -o part is dropped and the line ends after the keys.
             o.encrypt = true;
             o.tempDirSetting.clear();
         },
         "-e /docs/letter.txt  0x1234ABCD 0x89EF0123 "},
        {"empty box and empty temporary setting, not encrypting",
         [](CommandLineOptions& o) { o.tempDirSetting.clear(); }, "- /docs/letter.txt  "},
        {"clipboard to file with an empty output falls back to the scratch output",
         [](CommandLineOptions& o) {
             // Clipboard input with no usable output path writes to the scratch output instead of
             // leaving -o out.
             o.from = InputSource::Clipboard;
             o.encrypt = true;
             o.tempDirSetting.clear();
         },
         "-e /app/slx.tmp  0x1234ABCD 0x89EF0123 -o /tmp/tv/slxout.tmp"},
        {"clipboard to file with a name",
         [](CommandLineOptions& o) {
             o.from = InputSource::Clipboard;
             o.encrypt = o.armour = true;
             // The work file is the input, while the named output is still joined to the temporary
             // setting.
             o.outputBox = "c.asc";
         },
         "-ea /app/slx.tmp  0x1234ABCD 0x89EF0123 -o /tmp/tv/c.asc "},
        {"every letter in order: c, sb, a, t, m, w; typed keys without a leading blank",
         [](CommandLineOptions& o) {
             // The letters come out in a fixed order whatever the order of assignment. Detached
             // mode adds b, and no e appears even though encrypt is set alongside conventional.
             // Typed keys without a leading blank leave a single blank after the input.
             o.encrypt = o.conventional = o.sign = o.armour = true;
             o.inputIsText = o.screenOnly = o.wipe = true;
             o.signMode = SignMode::Detached;
             o.recipients = "alice";
             o.to = Destination::Email;
         },
         "-csbatmw /docs/letter.txt alice -o /tmp/tv/slxout.tmp"},
        {"file to clipboard, conventional, no keys",
         [](CommandLineOptions& o) {
             o.encrypt = o.conventional = o.armour = true;
             // With no keys the space they would fill is empty, leaving two blanks before -o.
             o.recipients.clear();
             o.to = Destination::Clipboard;
         },
         "-ca /docs/letter.txt  -o /tmp/tv/slxout.tmp"},
        {"blanks in the output and scratch paths are quoted, the input is taken as it is",
         [](CommandLineOptions& o) {
             o.encrypt = true;
             // The input is passed through as given, already quoted. The joined output path
             // "/tmp/my tv/a b.pgp" contains blanks and is wrapped in quotes.
             o.input = "\"/my docs/a b.txt\"";
             o.tempDirSetting = "/tmp/my tv/";
             o.outputBox = "a b.pgp";
         },
         "-e \"/my docs/a b.txt\"  0x1234ABCD 0x89EF0123 -o \"/tmp/my tv/a b.pgp\" "},
        {"a scratch path with a blank is quoted",
         [](CommandLineOptions& o) {
             o.decrypt = true;
             o.from = InputSource::Clipboard;
             o.to = Destination::Clipboard;
             // Both the work file and the scratch output contain a blank, so each is quoted.
             o.workFile = "/my app/slx.tmp";
             o.outputTempFile = "/my tmp/slxout.tmp";
         },
         " \"/my app/slx.tmp\" -o \"/my tmp/slxout.tmp\""},
    };
    for (const LineCase& c : cases) {
        // Each case starts from a fresh Base, so no edit leaks into the next case.
        CommandLineOptions o = Base();
        c.set(o);
        EXPECT_EQ(MakeCommandLine(o).toStdString(), std::string(c.expected)) << c.name;
    }
}

TEST(CommandLine, OutputPathAndSubset)
{
    // A name containing a slash anywhere is returned unchanged. Any other name is appended to the
    // setting as plain text, with no separator inserted, so "/tmp/tv" plus "a.asc" gives
    // "/tmp/tva.asc". An empty name yields the setting itself.
    EXPECT_EQ(OutputPath("a.asc", "/tmp/tv/"), "/tmp/tv/a.asc");
    EXPECT_EQ(OutputPath("/out/a.asc", "/tmp/tv/"), "/out/a.asc");
    EXPECT_EQ(OutputPath("sub/a.asc", "/tmp/tv/"), "sub/a.asc"); // holds a directory
    EXPECT_EQ(OutputPath("a.asc", "/tmp/tv"), "/tmp/tva.asc");   // no separator is added
    EXPECT_EQ(OutputPath("", "/tmp/tv/"), "/tmp/tv/");

    // Only the key id is used, never the display name. Each id becomes " 0x" plus the id, in the
    // order appended. An empty subset gives an empty string, and repeated ids are kept.
    KeySubset subset;
    EXPECT_EQ(SelectedKeysString(subset), "");
    subset.append("Alice <a@example.org>", "1234ABCD");
    subset.append("Bob <b@example.org>", "89EF0123");
    subset.append("Alice again", "1234ABCD"); // duplicates stay
    EXPECT_EQ(SelectedKeysString(subset), " 0x1234ABCD 0x89EF0123 0x1234ABCD");
}

TEST(CommandLine, InputNameQuoting)
{
    // Only a blank triggers quoting; a tab does not. A name whose last character is already a
    // quote is left alone, and the empty name stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"/docs/plain.txt", "/docs/plain.txt"},
        {"/docs/my letter.txt", "\"/docs/my letter.txt\""},
        {"\"/docs/my letter.txt\"", "\"/docs/my letter.txt\""},
        // Only the last character counts: an open quote is wrapped again.
        {"\"/docs/my letter.txt", "\"\"/docs/my letter.txt\""},
        {"", ""},
        {"tab\there", "tab\there"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(QuoteInputName(in).toStdString(), std::string(out)) << in;
}

TEST(CommandLine, FilePatterns)
{
    struct Case
    {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // Pieces are split on ';' and on blanks, tabs and line breaks, and empty pieces are dropped.
    // Matching ignores case ("note.PGP"). "*.*" also matches names without a dot, and an empty
    // pattern matches everything. '?' and '[..]' act as single-character wildcards.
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
        bool any = false;
        // A name is accepted when any one of the parsed expressions matches it.
        for (const QRegularExpression& re : *patterns)
            any = any || re.match(c.name).hasMatch();
        EXPECT_EQ(any, c.matches) << c.pattern << " / " << c.name;
    }
    // One unclosed bracket makes the whole parse fail, even when the other pieces are valid.
    EXPECT_FALSE(ParseFilePatterns("*.[ch").has_value());
    EXPECT_FALSE(ParseFilePatterns("*.asc;[").has_value());
}

TEST(CommandLine, DrivesAndJoinedPaths)
{
    // The drive chosen is the one whose root contains the path at a directory boundary, and the
    // deepest such root wins. "/home/user2" only shares text with "/home/u", so it falls back to
    // "/" at index 0. A relative path matches no drive and gives -1.
    const std::vector<DriveEntry> drives = {
        {"/", "/"}, {"/home/u", "/home/u"}, {"/media/u/usb", "/media/u/usb"}};
    EXPECT_EQ(DriveIndexForPath(drives, "/"), 0);
    EXPECT_EQ(DriveIndexForPath(drives, "/etc"), 0);
    EXPECT_EQ(DriveIndexForPath(drives, "/home/u"), 1);
    EXPECT_EQ(DriveIndexForPath(drives, "/home/u/docs"), 1);
    EXPECT_EQ(DriveIndexForPath(drives, "/home/user2"), 0); // not inside /home/u
    EXPECT_EQ(DriveIndexForPath(drives, "/media/u/usb/x"), 2);
    EXPECT_EQ(DriveIndexForPath(drives, "relative/path"), -1);

    // A slash is inserted only when the directory does not already end with one.
    EXPECT_EQ(JoinDirAndName("/", "x.txt"), "/x.txt");
    EXPECT_EQ(JoinDirAndName("/docs", "x.txt"), "/docs/x.txt");
    EXPECT_EQ(JoinDirAndName("/docs/", "x.txt"), "/docs/x.txt");

    // This checks the drives of the machine running the test. There is at least one, the first is
    // always "/", and every root is an existing directory.
    const std::vector<DriveEntry> real = BrowserDrives();
    ASSERT_GE(real.size(), 1u);
    EXPECT_EQ(real[0].root, "/");
    for (const DriveEntry& d : real)
        EXPECT_TRUE(QFileInfo(d.root).isDir()) << d.root.toStdString();
}

TEST(GoFiles, OutputWatchTakesOnlyANewOrReplacedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.asc");
    // The file is absent when the watch is made, so ready() turns true as soon as any file appears
    // at the path.
    OutputWatch absent(path);
    EXPECT_FALSE(absent.ready());
    ASSERT_TRUE(test::WriteFile(path, "old result"));
    EXPECT_TRUE(absent.ready());

    // An earlier run's file is not this run's output until it is replaced.
    OutputWatch stale(path);
    EXPECT_FALSE(stale.ready());
    // The new file is written under another name and then renamed over the removed one, so the
    // path ends up holding a different file rather than the old one rewritten.
    ASSERT_TRUE(test::WriteFile(dir.filePath("next"), "new result, longer"));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(dir.filePath("next"), path));
    EXPECT_TRUE(stale.ready());

    // A directory at the path is never the output.
    OutputWatch directory(dir.path() + "/");
    QDir().mkpath(dir.filePath("sub"));
    EXPECT_FALSE(directory.ready());
}

TEST(GoFiles, NewFileWatchFindsTheNamedOutputOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(test::WriteFile(dir.filePath("random_seed"), "seed"));
    ASSERT_TRUE(test::WriteFile(dir.filePath("notes.txt"), "old"));
    // The directory's contents are recorded here. found() reports a file that appears or is
    // replaced afterwards, and stays empty otherwise.
    NewFileWatch watch(dir.path());
    EXPECT_TRUE(watch.found().isEmpty());

    // Rewritten in place, hidden, lock, backup and PGP's own files are not an output.
    {
        // Truncating and rewriting keeps the same file, so this in-place change must not count as
        // output.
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

TEST(GoFiles, ClipboardToFileAndTagline)
{
    auto fixture = test::MakeFixtureAppDir();
    test::TestContext t;
    t.load(*fixture);
    const QString work = t.ctx.WorkFile;

    // Only a trailing CRLF is added; the inner line feed is kept as it was.
    t.clipboard.setText("line one\nline two");
    QString error;
    ASSERT_TRUE(SaveClipboardToFile(t.ctx, work, &error)) << error.toStdString();
    EXPECT_EQ(test::ReadFile(work), QByteArray("line one\nline two\r\n"));
    // The group and other read and write bits must all be clear, while the owner can read.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther;
    EXPECT_TRUE(QFile::permissions(work) & QFileDevice::ReadOwner);
    EXPECT_FALSE(QFile::permissions(work) & others)
        << "the clipboard's text is readable by its owner only";

    t.clipboard.setText(QString());
    // The error pointer may be omitted. An empty clipboard still writes a file holding just CRLF.
    ASSERT_TRUE(SaveClipboardToFile(t.ctx, work));
    EXPECT_EQ(test::ReadFile(work), QByteArray("\r\n"));

    // A path under a missing directory makes the save fail and fills the error text.
    EXPECT_FALSE(SaveClipboardToFile(t.ctx, fixture->path() + "missing/dir/slx.tmp", &error));
    EXPECT_FALSE(error.isEmpty());

    // In these two examples the added break matches the text's own: a text ending in LF gets LF
    // plus the tagline, and a CRLF text gets CRLF plus the tagline.
    EXPECT_EQ(AppendTagline("-----END PGP MESSAGE-----\n", "-- sent with care"),
              "-----END PGP MESSAGE-----\n\n-- sent with care");
    EXPECT_EQ(AppendTagline("a\r\nb", "tag"), "a\r\nb\r\ntag");
}
