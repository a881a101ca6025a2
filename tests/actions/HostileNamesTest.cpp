// Whatever a file name holds, GO hands it to PGP as exactly one argument: the real GO path with a
// real started program (the argv recorder standing in for PGP) and the argument vector it saw.
#include "../pgp/PgpTestSupport.h"
#include "actions/ActionsPage.h"
#include "actions/InputBrowser.h"
#include "base/Text.h"
#include "pgp/PgpSession.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

struct RecordedGo
{
    std::unique_ptr<test::FixtureAppDir> dir = test::MakeFixtureAppDir();
    test::TestContext t;
    test::Recorder recorder;
    std::unique_ptr<ActionsPage> page;
    QTemporaryDir work;
    // Answers every password window that GO shows.
    test::PasswordUser user{test::Type("pass", "pass", "")};

    RecordedGo()
    {
        dir->setItem(1, test::RecorderPath());
        t.load(*dir, true);
        Pgp(t.ctx).runTimerScale = 0.1;
        page = std::make_unique<ActionsPage>(t.ctx);
        page->findChild<QLineEdit*>("commenttext")->setText(t.ctx.ConfigItem(21));
        // PGP's stand-in writes the file named after -o, which ends GO's wait.
        qputenv("ARGV_RECORDER_OUTPUT_TEXT", "plain");
    }
    QLineEdit* edit(const char* name) { return page->findChild<QLineEdit*>(name); }
    void click(const char* name) { page->findChild<QAbstractButton*>(name)->click(); }
    void output(const QString& text) { page->findChild<QComboBox*>("outputto")->setEditText(text); }
    // The arguments of the only run, without the program and without the facts request that GO
    // adds to a decryption.
    static QStringList PgpArguments(const QStringList& argv)
    {
        QStringList args = argv.mid(1);
        if (!args.isEmpty() && args.last().startsWith("+status="))
            args.removeLast();
        return args;
    }
    QStringList goAndRecord()
    {
        const size_t before = recorder.runs().size();
        click("goButton");
        if (!recorder.waitForRuns(before + 1))
            return {"<PGP not started>"};
        return PgpArguments(recorder.runs().back().argv);
    }
};

QString LongName(const QString& base)
{
    // 4,000 bytes of path below base, in folders of 200 characters (a name's own limit is 255).
    QString path = base;
    while (path.size() < 3800)
        path += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    QDir().mkpath(path);
    return path + QLatin1Char('/') + QString(4000 - path.size() - 1, QLatin1Char('n'));
}

} // namespace

TEST(HostileNames, EveryInputNameIsOneArgumentTypedOrPicked)
{
    RecordedGo g;
    g.click("decrypt");
    const QString out = g.work.filePath("out.txt");
    g.output(out);
    const QStringList names = {
        "a.asc\" +force -o \"pubring.kbx\" +comment=\"x.asc",
        "a\" -o \"x",
        "\"lead",
        "it\"s.txt",
        "\"both ends\"",
        "x\ny",
        "$(id)",
        "`id`",
        ";id",
        "-rf",
        "back\\\" slash\\",
        " blank first",
    };
    for (const QString& name : names) {
        const QString path = g.work.filePath(name);
        ASSERT_TRUE(test::WriteFile(path, "cipher")) << name.toStdString();
        // Picked in the browser: the exact name.
        emit g.page->browser()->fileClicked(path);
        EXPECT_EQ(g.goAndRecord(), (QStringList{path, "-o", out})) << name.toStdString();
    }
    // Typed: the box's own quotes are taken off, the rest is the name.
    const struct
    {
        QString typed, argument;
    } typed[] = {
        {"it\"s.txt", "it\"s.txt"},
        {"\"lead", "\"lead"},
        {"/docs/a\" -o \"x", "/docs/a\" -o \"x"},
        {"-rf", "./-rf"},
        {"+batchmode", "./+batchmode"},
        {"/docs/$(id) `id`;id", "/docs/$(id) `id`;id"},
    };
    for (const auto& c : typed) {
        g.edit("inputFile")->setText(c.typed);
        EXPECT_EQ(g.goAndRecord(), (QStringList{c.argument, "-o", out})) << c.typed.toStdString();
    }
    EXPECT_TRUE(g.t.prompts.messages().isEmpty()) << g.t.prompts.messages().join("|").toStdString();
}

TEST(HostileNames, LongNamesOutputNamesAndCommentsStayWhole)
{
    RecordedGo g;
    const QString input = LongName(g.work.path());
    ASSERT_EQ(input.toUtf8().size(), 4000);
    ASSERT_TRUE(test::WriteFile(input, "plain"));
    emit g.page->browser()->fileClicked(input);
    g.click("sign");
    g.click("asciiarmour");
    g.click("comment");
    const QString comment = "say \"hi\" -o /tmp/x +force";
    g.edit("commenttext")->setText(comment);
    const QString out = g.work.filePath("out \"put\" -o x.asc");
    g.output(out);
    EXPECT_EQ(g.goAndRecord(), (QStringList{"-sa", input, "-o", out, "+comment=" + comment}));
}

TEST(HostileNames, HandEditsKeepNamesOrAreRefused)
{
    RecordedGo g;
    g.click("decrypt");
    const QString name = g.work.filePath("a\" -o \"x");
    ASSERT_TRUE(test::WriteFile(name, "cipher"));
    emit g.page->browser()->fileClicked(name);
    const QString out = g.work.filePath("out.txt");
    g.output(out);
    QLineEdit* line = g.edit("commandline");

    // An edit that leaves the quoted name alone: the name stays one argument.
    line->setFocus();
    line->end(false);
    QTest::keyClicks(line, " +verbose=2");
    EXPECT_EQ(g.goAndRecord(), (QStringList{name, "-o", out, "+verbose=2"}));

    // An edit that takes the name's quotes away: refused, PGP is not started.
    g.output(out); // rebuilds the line
    const QString unquoted = line->text().replace("\\\"", "\"");
    line->selectAll();
    QTest::keyClicks(line, unquoted);
    const size_t runs = g.recorder.runs().size();
    g.click("goButton");
    EXPECT_EQ(g.t.prompts.messages(), QStringList{g.t.ctx.LangText(Text(175)) + "\r\n\r\n" + name});
    QTest::qWait(300);
    EXPECT_EQ(g.recorder.runs().size(), runs);
}

TEST(HostileNames, KeepNameRunsPgpInTheInputsFolder)
{
    RecordedGo g;
    g.click("decrypt");
    g.click("keepname");
    const QString folder = g.work.filePath("in box");
    const QString input = folder + "/letter.asc";
    ASSERT_TRUE(test::WriteFile(input, "cipher"));
    emit g.page->browser()->fileClicked(input);
    // PGP writes the restored name into its working directory.
    qunsetenv("ARGV_RECORDER_OUTPUT_TEXT");
    g.click("goButton");
    ASSERT_TRUE(g.recorder.waitForRuns(1));
    const test::RecordedRun run = g.recorder.runs().back();
    EXPECT_EQ(RecordedGo::PgpArguments(run.argv), (QStringList{"-p", input}));
    EXPECT_EQ(run.cwd, folder);
}

// The message chooses the restored name, so no folder PGP or GnuPG reads is ever the one it
// lands in, however the folder is named; PGP is not even started.
TEST(HostileNames, KeepNameNeverRunsInAPgpOrGnupgFolder)
{
    RecordedGo g;
    const QString pgpHome = g.work.filePath("pgp home");
    const QString gnupgHome = g.work.filePath("gnupg");
    const QString versioned = g.work.filePath("versioned");
    const QString keyring = g.work.filePath("keyring");
    const QString plain = g.work.filePath("plain");
    for (const QString& folder :
         {pgpHome, gnupgHome, gnupgHome + "/private-keys-v1.d", versioned, keyring, plain})
        ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(test::WriteFile(versioned + "/gpg.conf-2.2", "# mine\n"));
    ASSERT_TRUE(test::WriteFile(keyring + "/PUBRING.KBX", "keys"));
    ASSERT_TRUE(QFile::link(pgpHome, g.work.filePath("link")));
    const QByteArray oldPgpPath = qgetenv("PGPPATH");
    const QByteArray oldGnupgHome = qgetenv("GNUPGHOME");
    qputenv("PGPPATH", pgpHome.toLocal8Bit());
    qputenv("GNUPGHOME", gnupgHome.toLocal8Bit());

    const struct
    {
        const char* name;
        QString input;
        QString shownFolder; // "": PGP runs
    } cases[] = {
        {"PGP's home", pgpHome + "/m.asc", pgpHome},
        {"PGP's home through a link", g.work.filePath("link") + "/m.asc", g.work.filePath("link")},
        {"PGP's home through ..", plain + "/../pgp home/m.asc", pgpHome},
        {"GnuPG's home", gnupgHome + "/m.asc", gnupgHome},
        {"a folder with gpg.conf-2.2", versioned + "/m.asc", versioned},
        {"a folder with a keyring", keyring + "/m.asc", keyring},
        {"GnuPG's agent key folder", gnupgHome + "/private-keys-v1.d/m.asc",
         gnupgHome + "/private-keys-v1.d"},
        {"an ordinary folder", plain + "/m.asc", ""},
    };
    g.click("decrypt");
    g.click("keepname");
    qunsetenv("ARGV_RECORDER_OUTPUT_TEXT");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::WriteFile(c.input, "cipher"));
        const size_t runs = g.recorder.runs().size();
        g.t.prompts.clear();
        g.edit("inputFile")->setText(c.input);
        g.click("goButton");
        if (c.shownFolder.isEmpty()) {
            ASSERT_TRUE(g.recorder.waitForRuns(runs + 1));
            EXPECT_EQ(g.recorder.runs().back().cwd, plain);
            continue;
        }
        const QStringList messages = g.t.prompts.messages();
        ASSERT_EQ(messages.size(), 1) << messages.join("|").toStdString();
        EXPECT_TRUE(messages[0].startsWith(g.t.ctx.LangText(Text::KeepNameInPgpHome)));
        EXPECT_EQ(QDir::cleanPath(messages[0].section("\r\n", -1)), QDir::cleanPath(c.shownFolder))
            << messages[0].toStdString();
        QTest::qWait(300);
        EXPECT_EQ(g.recorder.runs().size(), runs);
    }
    qputenv("PGPPATH", oldPgpPath);
    if (oldGnupgHome.isEmpty())
        qunsetenv("GNUPGHOME");
    else
        qputenv("GNUPGHOME", oldGnupgHome);
}

// The command line that runs is the one the box holds, however the text got there: typed,
// or set without a keystroke as screen readers, dictation and other assistive tools set it.
// So for every GO that runs a hand-edited line, mail included.
TEST(EditedLine, RunsAsTheBoxShowsItHoweverTheTextArrived)
{
    RecordedGo g;
    const QString input = g.work.filePath("letter.txt");
    ASSERT_TRUE(test::WriteFile(input, "Dear Bob,\n"));
    emit g.page->browser()->fileClicked(input);
    g.click("encrypt");
    g.click("asciiarmour");
    const QString out = g.work.filePath("letter.asc");
    QLineEdit* line = g.edit("commandline");
    const auto accessible = [line] { return QAccessible::queryAccessibleInterface(line); };

    const struct
    {
        const char* how;
        std::function<void(const QString&)> set;
    } ways[] = {
        {"typed",
         [line](const QString& text) {
             line->setFocus();
             line->selectAll();
             QTest::keyClicks(line, text);
         }},
        {"QLineEdit::setText", [line](const QString& text) { line->setText(text); }},
        {"accessible value",
         [&](const QString& text) { accessible()->setText(QAccessible::Value, text); }},
        {"accessible editable text, replaced",
         [&](const QString& text) {
             accessible()->editableTextInterface()->replaceText(0, line->text().size(), text);
         }},
        {"accessible editable text, inserted",
         [&](const QString& text) {
             // The recipient goes in where the built line has none.
             const QString built = line->text();
             const int at = built.indexOf(" -o ");
             ASSERT_EQ(text, built.left(at) + " 0x12345678" + built.mid(at));
             accessible()->editableTextInterface()->insertText(at, " 0x12345678");
         }},
    };
    const QStringList edited = {"-ea", input, "0x12345678", "-o", out};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        g.output(out);
        const QString built = g.page->makecommandline(); // afresh, the last edit gone
        ASSERT_TRUE(built.startsWith("-ea ")) << built.toStdString();
        ASSERT_NE(accessible(), nullptr);
        ASSERT_NE(accessible()->editableTextInterface(), nullptr);
        const int at = built.indexOf(" -o ");
        way.set(built.left(at) + " 0x12345678" + built.mid(at));
        EXPECT_EQ(g.goAndRecord().join(" | ").toStdString(), edited.join(" | ").toStdString());
    }

    // To mail, in the PGP/MIME format: the edited line runs as it stands, not a line rebuilt
    // for the mail's MIME entity.
    g.t.ctx.SetConfigItem(Setting::MailFormat, "PGP/MIME");
    g.t.ctx.SetConfigItem(Setting::MailServer, "127.0.0.1:1");
    g.t.ctx.SetConfigItem(Setting::SenderAddress, "me@example.org");
    g.page->findChild<QTabWidget*>("outputTabs")->setCurrentIndex(2);
    g.output("bob@example.org");
    const QString built = line->text();
    const int at = built.indexOf(" -o ");
    ASSERT_GT(at, 0) << built.toStdString();
    accessible()->setText(QAccessible::Value, built.left(at) + " 0x12345678" + built.mid(at));
    const QStringList mailed = {"-ea", input, "0x12345678", "-o", g.t.ctx.OutputTempFile};
    EXPECT_EQ(g.goAndRecord().join(" | ").toStdString(), mailed.join(" | ").toStdString());
}
