// The input file list's menu: shell window, delete, rename, and the signature checks run by the
// real pgpcompat on files signed by gpg in a throw-away home.

#include "TestSupport.h"
#include "pgp/PgpSession.h"

#include "actions/FileMenu.h"
#include "actions/SignatureCheck.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Message boxes join their parts with CRLF, so the expected texts are built with NL.
const QString NL = QStringLiteral("\r\n");

// Names that would run something if a command line were ever handed to a shell unquoted.
const QStringList HostileNames = {
    QStringLiteral("my letter.txt"),         QStringLiteral("it's \"quoted\".txt"),
    QStringLiteral("semi;touch PWNED;.txt"), QStringLiteral("$(touch PWNED).txt"),
    QStringLiteral("`touch PWNED`.txt"),
};

// gpg runs without prompts, reading a fixed passphrase through loopback pinentry, and --yes lets
// it overwrite outputs. The call succeeds only when gpg finishes within two minutes, exits
// normally and returns code 0.
bool RunGpg(const QString& home, const QStringList& args)
{
    QProcess gpg;
    gpg.start(QStringLiteral("gpg"), QStringList{"--batch", "--homedir", home, "--pinentry-mode",
                                                 "loopback", "--passphrase", "pw", "--yes"} +
                                         args);
    return gpg.waitForFinished(120000) && gpg.exitStatus() == QProcess::NormalExit &&
           gpg.exitCode() == 0;
}

// A GnuPG home at a short path with one signing key, shared by the signature tests.
class GpgHome
{
public:
    GpgHome()
    {
        // mkdtemp replaces the X's with a unique suffix and creates the directory. If it fails,
        // the constructor returns with path empty and ok false, and the suite's SetUp then stops
        // every test.
        QByteArray tmpl("/tmp/tfm.XXXXXX");
        if (!mkdtemp(tmpl.data()))
            return;
        path = QString::fromLocal8Bit(tmpl);
        // The home is made accessible to its owner only before gpg is run in it.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
        ok = RunGpg(path, {"--quick-gen-key", "Alice Test <alice@x.test>", "ed25519", "sign", "0"});
        // gpg is slow here; sign once and copy the results under every name a test needs.
        const QString plain = path + "/plain.txt";
        // Any failed step leaves ok false. The detached signature is made over the clear-signed
        // file itself, so a copy of the pair under any name forms a matching file and signature.
        signedFile = path + "/signed.asc";
        detachedSignature = path + "/signed.sig";
        ok = ok && WriteFile(plain, "hello world\n") &&
             RunGpg(path, {"--clearsign", "-o", signedFile, plain}) &&
             RunGpg(path, {"--detach-sign", "-o", detachedSignature, signedFile});
    }
    // The gpg daemons started for this home are stopped before the directory is removed. Nothing
    // is done when mkdtemp had failed.
    ~GpgHome()
    {
        if (path.isEmpty())
            return;
        QProcess::execute(QStringLiteral("gpgconf"), {"--homedir", path, "--kill", "all"});
        QDir(path).removeRecursively();
    }
    QString path;
    QString signedFile;        // a clear-signed text
    QString detachedSignature; // a detached signature of that file
    bool ok = false;
};

// Set only while SignatureCheckTest's suite runs. nothingRan checks the gpg home only when it is
// set.
GpgHome* g_home = nullptr;

// Each action becomes objectName=text, and a separator becomes "-", so both order and captions can
// be compared as one list.
QStringList Names(const QList<QAction*>& actions)
{
    QStringList out;
    for (QAction* a : actions)
        out << (a->isSeparator() ? QStringLiteral("-") : a->objectName() + "=" + a->text());
    return out;
}

class FileMenuTest : public ::testing::Test
{
protected:
    // Config item 1 points at pgpcompat from the build directory. The docs directory is where each
    // test's files are created and selected.
    void SetUp() override
    {
        appDir = MakeFixtureAppDir();
        appDir->setItem(1, BinDir() + "pgpcompat");
        docs = appDir->path() + "docs/";
        QDir().mkpath(docs);
    }
    // realProcesses decides whether programs are really started. The menu is built after loading
    // so it is made with the loaded context.
    void load(bool realProcesses)
    {
        t.load(*appDir, realProcesses);
        menu = std::make_unique<FileMenu>(t.ctx, nullptr);
    }
    // An empty name leaves nothing selected.
    void select(const QString& name) { menu->setSelection(docs, name); }
    // A command that did run would have left a PWNED file in one of these directories: the
    // documents, the app directory, the current directory or the gpg home. The gpg home is checked
    // only when it exists.
    bool nothingRan() const
    {
        for (const QString& dir : {docs, appDir->path(), QDir::currentPath() + "/",
                                   g_home ? g_home->path + "/" : QString()})
            if (!dir.isEmpty() && QFileInfo::exists(dir + "PWNED"))
                return false;
        return true;
    }

    std::unique_ptr<FixtureAppDir> appDir;
    QString docs;
    TestContext t;
    std::unique_ptr<FileMenu> menu;
};

// The signature tests need a key: one home for the whole suite, PGPPATH pointing at it.
class SignatureCheckTest : public FileMenuTest
{
protected:
    // Key generation is slow, so one home serves the whole suite. PGPPATH points the started
    // pgpcompat at its key.
    static void SetUpTestSuite()
    {
        g_home = new GpgHome;
        qputenv("PGPPATH", g_home->path.toLocal8Bit());
    }
    static void TearDownTestSuite()
    {
        delete g_home;
        g_home = nullptr;
        qunsetenv("PGPPATH");
    }
    void SetUp() override
    {
        // This runs before the fixture is made, so no app directory is created when gpg could not
        // make the key. The checks need real processes, hence load(true).
        ASSERT_TRUE(g_home && g_home->ok) << "gpg could not make a test key";
        FileMenuTest::SetUp();
        load(true);
    }
    // A clear-signed file with a detached signature of it beside it: both checks apply.
    void makeSigned(const QString& name)
    {
        // QFile::copy does not overwrite an existing file, so earlier copies are removed first.
        QFile::remove(docs + name);
        QFile::remove(docs + DetachedSignatureName(name));
        ASSERT_TRUE(QFile::copy(g_home->signedFile, docs + name));
        ASSERT_TRUE(QFile::copy(g_home->detachedSignature, docs + DetachedSignatureName(name)));
    }
    // The captured PGP output is written here. The tests check that it is gone after each check.
    QString capture() const { return appDir->path() + "tvlcap.tmp"; }
};

} // namespace

// --- pure rules ---

TEST(FileMenuRules, SignatureNames)
{
    // The signature test ignores case and needs only the last three letters to be "sig", with no
    // dot ("notasig", "sig"). The detached name replaces everything from the first dot with ".sig"
    // ("report.final.txt" gives "report.sig"). A name with no dot simply gets ".sig" appended.
    const struct
    {
        const char* name;
        bool isSig;
        const char* sig;
    } cases[] = {
        {"note.txt", false, "note.sig"},
        {"report.final.txt", false, "report.sig"},
        {"README", false, "README.sig"},
        {"data.sig", true, "data.sig"},
        {"DATA.SIG", true, "DATA.sig"},
        {"notasig", true, "notasig.sig"}, // the last three letters decide
        {"sig", true, "sig.sig"},
        {"si", false, "si.sig"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsSignatureFileName(c.name), c.isSig);
        EXPECT_EQ(DetachedSignatureName(c.name), c.sig);
    }
}

TEST(FileMenuRules, VerdictsOfTheCapturedOutput)
{
    const QString noGood = "NO GOOD";
    // The clear-signed verdict keeps every line up to and including the last good line, run
    // together without separators. The detached verdict keeps only the good lines, joined with
    // CRLF.
    const QStringList twoGood = {"File has signature.", "Good signature from user \"A\".",
                                 "Signature made 2026", "Good signature from user \"B\".", "end"};
    // Clear-signed: one box, everything up to the last good line, joined without separators.
    EXPECT_EQ(ClearsignedVerdict(twoGood, noGood),
              (QStringList{"File has signature.Good signature from user \"A\".Signature made "
                           "2026Good signature from user \"B\"."}));
    // Detached: one box of the good lines.
    EXPECT_EQ(DetachedVerdict(twoGood, noGood),
              (QStringList{"Good signature from user \"A\".\r\nGood signature from user \"B\"."}));

    // One signature repeated a thousand times: one box, its size bounded.
    QStringList repeated;
    // These 1000 repetitions produce 2000 lines, each signature followed by its date line.
    for (int i = 0; i < 1000; ++i)
        repeated << "Good signature from user \"A\"."
                 << "Signature made 2026";
    // With a left-out format, each verdict is capped to one box under 1600 characters, ending with
    // the count of lines dropped.
    for (const QStringList& boxes : {ClearsignedVerdict(repeated, noGood, "(%1 more)"),
                                     DetachedVerdict(repeated, noGood, "(%1 more)")}) {
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_LT(boxes.first().size(), 40 * 40);
        EXPECT_TRUE(boxes.first().endsWith("more)")) << boxes.first().right(40).toStdString();
    }
    // The clear-signed verdict considers 1999 lines, up to the last good one; 1959 are left out,
    // so 40 are kept. The detached verdict has 1000 good lines; 960 are left out, again keeping
    // 40.
    EXPECT_TRUE(ClearsignedVerdict(repeated, noGood, "(%1 more)").first().endsWith("(1959 more)"));
    EXPECT_TRUE(DetachedVerdict(repeated, noGood, "(%1 more)").first().endsWith("(960 more)"));

    // On failure the clear-signed box is the no-good text, two CRLF, then the output's non-empty
    // lines run together. The detached box holds the no-good text alone. Empty output still gets
    // the two CRLF.
    const QStringList bad = {"WARNING: Bad signature", "", "Bad signature from user \"A\"."};
    EXPECT_EQ(
        ClearsignedVerdict(bad, noGood),
        QStringList{noGood + NL + NL + "WARNING: Bad signatureBad signature from user \"A\"."});
    EXPECT_EQ(DetachedVerdict(bad, noGood), QStringList{noGood});
    EXPECT_EQ(ClearsignedVerdict({}, noGood), QStringList{noGood + NL + NL});
}

TEST(FileMenuRules, ArgumentsOfTheChecks)
{
    // Each path is a single list element, blank and all, with no quoting added.
    EXPECT_EQ(ClearsignedCheckArguments("/d/a b.txt", "/app/slx.tmp"),
              (QStringList{"+f", "+bat", "/d/a b.txt", "-o", "/app/slx.tmp"}));
    EXPECT_EQ(DetachedCheckArguments("/d/a.sig", "/d/a.txt"),
              (QStringList{"/d/a.sig", "/d/a.txt"}));
}

// --- the menu ---

TEST_F(FileMenuTest, MenuItemsInOrder)
{
    // The menu lists the shell item, then Delete and Rename, then the two checks, with separators
    // between the groups.
    load(false);
    ASSERT_EQ(menu->menu()->objectName(), "filemenu");
    EXPECT_EQ(Names(menu->menu()->actions()),
              (QStringList{"dos=DOS Box", "-", "Delete=Delete", "rename=Rename", "-",
                           "checkdetachedsignature=Check Detached Signature",
                           "checksig=Check Clearsigned Signature"}));

    // Choosing an item runs its command on the file given to popup().
    ASSERT_TRUE(WriteFile(docs + "a.txt", "x"));
    // The directory is given without a trailing slash, and directory() returns it with one added.
    // The prepared Yes answer lets Delete remove the file.
    menu->popup(QPoint(10, 10), appDir->path() + "docs", "a.txt");
    EXPECT_EQ(menu->directory(), docs);
    t.prompts.setNextAnswer(true);
    menu->menu()->findChild<QAction*>("Delete")->trigger();
    menu->menu()->hide();
    EXPECT_FALSE(QFileInfo::exists(docs + "a.txt"));
}

// The page, and with it the menu, is made before start-up reads the language file.
TEST_F(FileMenuTest, CaptionsComeFromTheLanguageReadAfterTheMenuWasMade)
{
    // The menu is built while the language table is empty. Captions appear only because they are
    // read when the menu is about to show, after the table is restored.
    load(false);
    const StringTable language = t.ctx.language;
    t.ctx.language = StringTable();
    FileMenu early(t.ctx, nullptr);
    t.ctx.language = language;
    emit early.menu()->aboutToShow();
    EXPECT_EQ(Names(early.menu()->actions()),
              (QStringList{"dos=DOS Box", "-", "Delete=Delete", "rename=Rename", "-",
                           "checkdetachedsignature=Check Detached Signature",
                           "checksig=Check Clearsigned Signature"}));
}

TEST_F(FileMenuTest, ShellWindow)
{
    load(false);
    // Both scripts exist on disk. The "missing" cases show that a path which does not exist is
    // skipped.
    const QString mine = appDir->path() + "myshell";
    const QString fakeShell = appDir->path() + "fakeshell";
    ASSERT_TRUE(WriteFile(mine, "#!/bin/sh\n"));
    ASSERT_TRUE(WriteFile(fakeShell, "#!/bin/sh\n"));
    // SHELL is saved here and put back at the end of the test, since the cases overwrite or unset
    // it.
    const QByteArray oldShell = qgetenv("SHELL");

    // The program is config item 10 if that file exists, else $SHELL if that file exists, else
    // /bin/sh. It is always started in a terminal, with no arguments and no working directory.
    const struct
    {
        QString item10;
        QString shell; // empty: unset
        QString expected;
    } cases[] = {
        {mine, fakeShell, mine},
        {appDir->path() + "missing", fakeShell, fakeShell},
        {"", fakeShell, fakeShell},
        {"", "", "/bin/sh"},
        {"", appDir->path() + "missing-shell", "/bin/sh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item10.toStdString() + " / " + c.shell.toStdString());
        t.ctx.SetConfigItem(10, c.item10);
        if (c.shell.isEmpty())
            qunsetenv("SHELL");
        else
            qputenv("SHELL", c.shell.toLocal8Bit());
        t.recorder.requests.clear();
        menu->dos();
        ASSERT_EQ(t.recorder.requests.size(), 1u);
        EXPECT_EQ(t.recorder.requests[0].program, c.expected);
        EXPECT_TRUE(t.recorder.requests[0].arguments.isEmpty());
        EXPECT_TRUE(t.recorder.requests[0].inTerminal);
        EXPECT_TRUE(t.recorder.requests[0].workingDirectory.isEmpty());
    }
    EXPECT_TRUE(t.prompts.messages().isEmpty());

    // A start that fails: message 56, an empty line, the program.
    t.ctx.SetConfigItem(10, mine);
    // The recorder now reports a failed start, so dos() shows exactly one message built from text
    // 56.
    t.recorder.result = false;
    menu->dos();
    ASSERT_EQ(t.prompts.messages().size(), 1);
    EXPECT_EQ(t.prompts.messages()[0], t.ctx.LangText(Text(56)) + NL + NL + mine);
    qputenv("SHELL", oldShell);
}

TEST_F(FileMenuTest, DeleteAsksFirst)
{
    load(false);
    QSignalSpy changed(menu.get(), &FileMenu::filesChanged);
    ASSERT_TRUE(WriteFile(docs + "keep me.txt", "x"));
    select("keep me.txt");

    // With no prepared answer the question is answered No. The text is language text 53, the name
    // and a question mark.
    menu->deleteFile(); // no prepared answer: No
    EXPECT_TRUE(QFileInfo::exists(docs + "keep me.txt"));
    ASSERT_EQ(t.prompts.records().size(), 1u);
    EXPECT_EQ(t.prompts.records()[0].kind, ScriptedPrompts::Kind::Question);
    EXPECT_EQ(t.prompts.records()[0].text, t.ctx.LangText(Text(53)) + " keep me.txt?");
    // filesChanged is emitted after a No as well, so the list is reloaded either way.
    EXPECT_EQ(changed.count(), 1); // the list is read again after No too

    t.prompts.setNextAnswer(true);
    menu->deleteFile();
    EXPECT_FALSE(QFileInfo::exists(docs + "keep me.txt"));
    EXPECT_EQ(changed.count(), 2);

    // Nothing selected: nothing is asked, the directory is left alone.
    t.prompts.clear();
    // With nothing selected, all four commands return without asking anything or touching the
    // directory.
    select("");
    for (auto command : {&FileMenu::deleteFile, &FileMenu::rename, &FileMenu::checksig,
                         &FileMenu::checkdetachedsignature})
        (menu.get()->*command)();
    EXPECT_TRUE(t.prompts.records().empty());
    EXPECT_TRUE(QFileInfo(docs).isDir());
}

TEST_F(FileMenuTest, Rename)
{
    load(false);
    QSignalSpy changed(menu.get(), &FileMenu::filesChanged);
    ASSERT_TRUE(WriteFile(docs + "a.txt", "A"));
    ASSERT_TRUE(WriteFile(docs + "b.txt", "B"));
    QDir().mkpath(docs + "folder/inner");
    select("a.txt");

    // The input box: prompt 146, title "Rename", the current name offered.
    menu->rename(); // cancelled: nothing happens, nothing is shown
    ASSERT_EQ(t.prompts.records().size(), 1u);
    EXPECT_EQ(t.prompts.records()[0].text, t.ctx.LangText(Text(146)));
    EXPECT_EQ(t.prompts.records()[0].title, "Rename");
    EXPECT_EQ(t.prompts.records()[0].defaultValue, "a.txt");
    EXPECT_TRUE(t.prompts.messages().isEmpty());
    EXPECT_EQ(changed.count(), 0);

    // A name that is a path, or no name at all, is refused with a message.
    for (const QString answer : {"../a.txt", "folder/a.txt", "/tmp/a.txt", ".", ".."}) {
        SCOPED_TRACE(answer.toStdString());
        t.prompts.clear();
        t.prompts.setNextInput(answer);
        menu->rename();
        ASSERT_EQ(t.prompts.messages().size(), 1);
        EXPECT_TRUE(t.prompts.messages()[0].contains(answer));
        EXPECT_EQ(ReadFile(docs + "a.txt"), "A");
    }
    EXPECT_FALSE(QFileInfo::exists(appDir->path() + "a.txt"));
    EXPECT_FALSE(QFileInfo::exists(docs + "folder/a.txt"));

    // Onto an existing file: asked first; No keeps both.
    t.prompts.clear();
    // An existing target triggers a second prompt, a question naming b.txt. Its default No keeps
    // both files.
    t.prompts.setNextInput("b.txt");
    menu->rename();
    ASSERT_EQ(t.prompts.records().size(), 2u);
    EXPECT_EQ(t.prompts.records()[1].kind, ScriptedPrompts::Kind::Question);
    EXPECT_TRUE(t.prompts.records()[1].text.contains("b.txt"));
    EXPECT_EQ(ReadFile(docs + "a.txt"), "A");
    EXPECT_EQ(ReadFile(docs + "b.txt"), "B");

    // Yes replaces it.
    t.prompts.clear();
    t.prompts.setNextInput("b.txt");
    t.prompts.setNextAnswer(true);
    menu->rename();
    EXPECT_FALSE(QFileInfo::exists(docs + "a.txt"));
    EXPECT_EQ(ReadFile(docs + "b.txt"), "A");
    EXPECT_TRUE(t.prompts.messages().isEmpty());

    // A rename the system refuses (a file onto a directory) shows the reason.
    select("b.txt");
    t.prompts.clear();
    t.prompts.setNextInput("folder");
    t.prompts.setNextAnswer(true);
    const int before = changed.count();
    menu->rename();
    ASSERT_EQ(t.prompts.messages().size(), 1);
    EXPECT_TRUE(t.prompts.messages()[0].contains("Is a directory"))
        << t.prompts.messages()[0].toStdString();
    EXPECT_EQ(ReadFile(docs + "b.txt"), "A");
    EXPECT_EQ(changed.count(), before + 1);
}

// --- signature checks with the real PGP stand-in ---

TEST_F(SignatureCheckTest, Outcomes)
{
    makeSigned("good.txt");
    makeSigned("report.final.txt");
    makeSigned("tampered.txt");
    {
        // Changing the signed text makes both the clear-signed and the detached checks fail for
        // this copy.
        QByteArray text = ReadFile(docs + "tampered.txt");
        text.replace("hello", "HELLO");
        ASSERT_TRUE(WriteFile(docs + "tampered.txt", text));
    }
    // unsigned.txt has no unsigned.sig beside it. data.SIG is itself a signature file.
    ASSERT_TRUE(WriteFile(docs + "unsigned.txt", "no signature here\n"));
    ASSERT_TRUE(WriteFile(docs + "data.SIG", "x"));

    const QString noGood = t.ctx.LangText(Text(141));
    using Check = void (FileMenu::*)();
    const Check clear = &FileMenu::checksig;
    const Check detached = &FileMenu::checkdetachedsignature;
    const struct
    {
        const char* name;
        Check check;
        // What each message box must start with, in order.
        QStringList expected;
    } cases[] = {
        {"good.txt", clear, {"Good signature from user \"Alice Test <alice@x.test>\"."}},
        {"good.txt", detached, {"Good signature from user \"Alice Test <alice@x.test>\"."}},
        {"report.final.txt", detached, {"Good signature from user"}},
        {"tampered.txt", clear, {noGood + NL + NL}},
        {"tampered.txt", detached, {noGood}},
        {"unsigned.txt", detached, {t.ctx.LangText(Text(142)) + NL + NL + docs + "unsigned.sig"}},
        {"data.SIG", detached, {t.ctx.LangText(Text(145))}},
    };
    // Counts the PGP runs started, starting them for real.
    struct CountingStarter : ProcessStarter
    {
        ProcessStarter* real = nullptr;
        int started = 0;
        bool startDetached(const StartRequest& request, QString* error = nullptr) override
        {
            ++started;
            return real->startDetached(request, error);
        }
        bool openFolder(const QString& folder) override { return real->openFolder(folder); }
    } counting;
    counting.real = t.ctx.starter;
    t.ctx.starter = &counting;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.check == clear ? " clear-signed" : " detached"));
        t.prompts.clear();
        counting.started = 0;
        select(c.name);
        (menu.get()->*c.check)();

        const QStringList messages = t.prompts.messages();
        ASSERT_EQ(messages.size(), c.expected.size()) << messages.join("|").toStdString();
        for (int i = 0; i < messages.size(); ++i)
            EXPECT_TRUE(messages[i].startsWith(c.expected[i])) << messages[i].toStdString();
        // A failed detached check shows the no-good text with nothing after it.
        if (c.expected[0] == noGood && c.check == detached) {
            EXPECT_EQ(messages[0], noGood); // shown alone
        }
        // A failed clear-signed check appends PGP's own output, which names the bad signature.
        if (c.expected[0] == noGood + NL + NL) { // the output follows the text
            EXPECT_TRUE(messages[0].contains("Bad signature")) << messages[0].toStdString();
        }
        // The capture is deleted after reading; refused checks never start PGP.
        EXPECT_FALSE(QFileInfo::exists(capture()));
        const bool refused = c.expected[0].startsWith(t.ctx.LangText(Text(142))) ||
                             c.expected[0] == t.ctx.LangText(Text(145));
        EXPECT_EQ(counting.started, refused ? 0 : 1);
    }
    t.ctx.starter = counting.real;
    // The clear-signed check leaves the signed text in WorkFile.
    t.prompts.clear();
    select("good.txt");
    // After a clear-signed check, the work file holds the recovered signed text.
    menu->checksig();
    EXPECT_EQ(ReadFile(t.ctx.WorkFile), "hello world\n");
}

// A clear-signed text whose signature block repeats one good signature many times.
TEST_F(SignatureCheckTest, OneBoxForARepeatedSignature)
{
    makeSigned("good.txt");
    // The file's lines are reduced to LF so the indexOf offsets below are found whatever line ends
    // the copy has.
    const QByteArray text = ReadFile(docs + "good.txt").replace("\r\n", "\n");
    const qsizetype begin = text.indexOf("-----BEGIN PGP SIGNATURE-----");
    ASSERT_GE(begin, 0);
    // The base64 body begins after the blank line that closes the armour headers.
    const qsizetype body = text.indexOf("\n\n", begin) + 2;
    const qsizetype end = text.indexOf("-----END PGP SIGNATURE-----");
    QByteArray base64;
    for (const QByteArray& line : text.mid(body, end - body).split('\n'))
        if (!line.startsWith('=')) // the checksum is optional
            base64 += line.trimmed();
    const QByteArray packet = QByteArray::fromBase64(base64);
    ASSERT_FALSE(packet.isEmpty());
    // The raw signature packet is repeated 200 times and re-armoured in 64-character lines. It is
    // spliced between the original header part and the END line.
    const int copies = 200;
    const QByteArray many = packet.repeated(copies).toBase64();
    QByteArray armour;
    for (qsizetype i = 0; i < many.size(); i += 64)
        armour += many.mid(i, 64) + "\n";
    ASSERT_TRUE(WriteFile(docs + "many.txt", text.left(body) + armour + text.mid(end)));

    select("many.txt");
    t.prompts.clear();
    menu->checksig();
    const QStringList messages = t.prompts.messages();
    ASSERT_EQ(messages.size(), 1) << messages.size();
    EXPECT_TRUE(messages[0].startsWith("Good signature from user"))
        << messages[0].left(200).toStdString();
    EXPECT_LT(messages[0].size(), 8000);
    // The language's left-out text is escaped, its number turned into \d+, and the pattern
    // anchored at the end, so the box must finish with that notice.
    const QRegularExpression leftOut(
        QRegularExpression::escape(t.ctx.LangText(Text::LinesLeftOut).arg("NUMBER"))
            .replace("NUMBER", "\\d+") +
        "$");
    EXPECT_TRUE(leftOut.match(messages[0]).hasMatch()) << messages[0].right(200).toStdString();
}

TEST_F(SignatureCheckTest, HostileNamesRunNothingElse)
{
    // Each name with shell characters must pass both checks, be renamed to "x " plus itself
    // without a message, then be deleted. No PWNED file may appear anywhere.
    for (const QString& name : HostileNames) {
        SCOPED_TRACE(name.toStdString());
        makeSigned(name);
        select(name);

        t.prompts.clear();
        menu->checksig();
        menu->checkdetachedsignature();
        const QStringList messages = t.prompts.messages();
        ASSERT_EQ(messages.size(), 2) << messages.join("|").toStdString();
        EXPECT_TRUE(messages[0].startsWith("Good signature from user"));
        EXPECT_TRUE(messages[1].startsWith("Good signature from user"));

        // Rename to another hostile name, then delete it.
        const QString renamed = "x " + name;
        t.prompts.clear();
        t.prompts.setNextInput(renamed);
        menu->rename();
        EXPECT_TRUE(t.prompts.messages().isEmpty());
        ASSERT_TRUE(QFileInfo::exists(docs + renamed));
        select(renamed);
        t.prompts.setNextAnswer(true);
        menu->deleteFile();
        EXPECT_FALSE(QFileInfo::exists(docs + renamed));

        EXPECT_TRUE(nothingRan());
    }
}

TEST_F(FileMenuTest, ARunThatNeverStartsEndsWithMessage61)
{
    // Nothing is started, so no capture file ever appears: both phases run out.
    load(false);
    // Nothing starts, so the capture never appears. The short interval lets the waits run out
    // quickly, and the only message shown is text 61.
    Pgp(t.ctx).Timer1.setInterval(300);
    ASSERT_TRUE(WriteFile(docs + "good.txt", "x"));
    select("good.txt");
    menu->checksig();
    EXPECT_EQ(t.prompts.messages(), QStringList{t.ctx.LangText(Text(61))});
}

TEST_F(FileMenuTest, GoPressedDuringTheFirstPhaseEndsTheCheckSilently)
{
    load(false);
    // The long interval keeps the check waiting when the single shot fires at 100 ms.
    Pgp(t.ctx).Timer1.setInterval(20000);
    ASSERT_TRUE(WriteFile(docs + "good.txt", "x"));
    // good.sig exists so the detached check is not refused before it starts waiting.
    ASSERT_TRUE(WriteFile(docs + "good.sig", "x"));
    select("good.txt");
    // What a GO press does first: stop the run timer and set the cancel flag.
    QTimer::singleShot(100, [&] {
        Pgp(t.ctx).Timer1.stop();
        Pgp(t.ctx).quit = true;
    });
    // After the simulated GO press the check ends without showing any message.
    menu->checkdetachedsignature();
    EXPECT_TRUE(t.prompts.messages().isEmpty());
}
