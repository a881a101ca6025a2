// Starting PGP for real (the argv recorder stands in for it): what the started program receives,
// the passphrase policy, and the password window.
#include "PgpTestSupport.h"
#include "pgp/PgpLaunch.h"
#include "pgp/RunRecord.h"
#include "shell/MainWindow.h"
#include "shell/Startup.h"

#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// A context whose PGP is the recorder, started for real without a terminal, with PGPPATH set to
// a directory whose name needs quoting.
struct LaunchFixture : ::testing::Test
{
    std::unique_ptr<FixtureAppDir> appDir = MakeFixtureAppDir();
    TestContext t;
    Recorder recorder;
    QString pgpPath;
    void SetUp() override
    {
        pgpPath = appDir->path() + "pgp home $(x) 'q'";
        QDir().mkpath(pgpPath);
        pgpPath = QDir(pgpPath).canonicalPath();
        qputenv("PGPPATH", pgpPath.toLocal8Bit());
        qunsetenv("PGPPASS");
        appDir->setItem(1, RecorderPath());
        t.load(*appDir, /*realProcesses=*/true);
    }
    void TearDown() override { qunsetenv("PGPPATH"); }
    AppContext& ctx() { return t.ctx; }
    void setItem(int n, bool on) { ctx().SetConfigItem(n, on ? ctx().YesText() : ctx().NoText()); }
};

} // namespace

// The whole argument string as PGP receives it: force, a user name with a blank (one word), a
// hostile file name as one word, the passphrase only in PGPPASS, working directory PGPPATH.
TEST_F(LaunchFixture, PgpReceivesTheArgumentStringAndThePassphraseOutOfBand)
{
    setItem(14, true);
    setItem(9, true);
    const QString passphrase = "pa\"ss \\word\" -z x";
    Pgp(ctx()).CachedPassphrase = passphrase;
    Pgp(ctx()).PgpUserId = "Alice Smith";
    const QString input = appDir->path() + "in \"put\"; $(touch pwned) `touch pwned`\n.txt";
    const QString output = appDir->path() + "out file.asc";

    EXPECT_EQ(LaunchPgp(ctx(), {"-esa", input, "0x1234ABCD", "-o", output}, true), QString());
    ASSERT_TRUE(recorder.waitForRuns(1));
    const RecordedRun run = recorder.runs().at(0);
    EXPECT_EQ(run.argv.mid(1), QStringList({"-esa", input, "0x1234ABCD", "-o", output, "+for", "-u",
                                            "Alice Smith"}));
    EXPECT_EQ(run.cwd, pgpPath);
    EXPECT_TRUE(run.pgppassSet);
    EXPECT_EQ(run.pgppass, passphrase);
    for (const QString& arg : run.argv) {
        EXPECT_FALSE(arg.contains("pa\"ss")) << arg.toStdString();
        EXPECT_NE(arg, "-z");
    }
    EXPECT_FALSE(QFile::exists(appDir->path() + "pwned"));
    EXPECT_FALSE(QFile::exists(pgpPath + "/pwned"));
    // Setting::KeepPassphrase on: the passphrase stays cached.
    EXPECT_EQ(Pgp(ctx()).CachedPassphrase, passphrase);
}

// Setting::KeepPassphrase off: every run that asks shows the window again and forgets the
// passphrase after building its arguments; the user name follows the last confirmation, even when
// blank, and already applies to the run that showed the window.
TEST_F(LaunchFixture, PassphraseForgottenAfterEachRunWhenNotKept)
{
    setItem(9, false);
    int shown = 0;
    PasswordUser user([&](QWidget* w) {
        ++shown;
        Type("secret", "", shown == 1 ? "bob" : "")(w);
    });
    LaunchPgp(ctx(), {"-s", "a.txt"}, true);
    EXPECT_TRUE(Pgp(ctx()).CachedPassphrase.isEmpty());
    EXPECT_EQ(Pgp(ctx()).PgpUserId, "bob");
    LaunchPgp(ctx(), {"-s", "b.txt"}, true);
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(Pgp(ctx()).PgpUserId.isEmpty());
    // A run that does not ask shows nothing and sends no passphrase.
    LaunchPgp(ctx(), {"-ka", "k.asc"}, false);
    EXPECT_EQ(shown, 2);

    ASSERT_TRUE(recorder.waitForRuns(3));
    auto runs = recorder.runs();
    std::sort(runs.begin(), runs.end(),
              [](const RecordedRun& a, const RecordedRun& b) { return a.argv[2] < b.argv[2]; });
    EXPECT_EQ(runs[0].argv.mid(1), QStringList({"-s", "a.txt", "-u", "bob"}));
    EXPECT_EQ(runs[0].pgppass, "secret");
    EXPECT_EQ(runs[1].argv.mid(1), QStringList({"-s", "b.txt"}));
    EXPECT_EQ(runs[1].pgppass, "secret");
    EXPECT_EQ(runs[2].argv.mid(1), QStringList({"-ka", "k.asc"}));
    EXPECT_FALSE(runs[2].pgppassSet);
}

TEST_F(LaunchFixture, PassphraseKeptUntilTheProgramEndsWhenItem9IsOn)
{
    setItem(9, true);
    PasswordUser user(Type("kept", "kept", "carol"));
    LaunchPgp(ctx(), {"-s", "a.txt"}, true);
    LaunchPgp(ctx(), {"-s", "b.txt"}, true);
    EXPECT_EQ(user.count, 1);
    EXPECT_EQ(Pgp(ctx()).CachedPassphrase, "kept");
    ASSERT_TRUE(recorder.waitForRuns(2));
    for (const RecordedRun& run : recorder.runs()) {
        EXPECT_EQ(run.pgppass, "kept");
        EXPECT_EQ(run.argv.mid(3), QStringList({"-u", "carol"}));
    }
}

// An empty passphrase adds nothing; PGP will ask in its own window, and the next run asks again.
TEST_F(LaunchFixture, EmptyPassphraseSendsNoneAndAsksAgain)
{
    setItem(9, true);
    PasswordUser user(Type("", "", ""));
    EXPECT_EQ(AddPassphrase(ctx()), QString());
    EXPECT_EQ(AddPassphrase(ctx()), QString());
    EXPECT_EQ(user.count, 2);
    LaunchPgp(ctx(), {"-s", "a.txt"}, true);
    ASSERT_TRUE(recorder.waitForRuns(1));
    EXPECT_FALSE(recorder.runs().at(0).pgppassSet);
}

TEST_F(LaunchFixture, MissingConfiguredTerminalIsReportedOnceAndTheDefaultIsUsed)
{
    ctx().starter = &t.recorder; // nothing is started for real here
    qputenv("TOLVANE_TERMINAL", "/nonexistent/terminal -x");
    EXPECT_EQ(MissingConfiguredTerminal(), "/nonexistent/terminal");
    const QStringList prefix = TerminalPrefix();
    EXPECT_FALSE(prefix.contains("/nonexistent/terminal"));
    LaunchPgp(ctx(), {"-kv"}, false);
    StartPgpRun(ctx(), CapturedRun({"-kv"}, appDir->path() + "listing.tmp"));
    LaunchPgp(ctx(), {"-kv"}, false);
    qputenv("TOLVANE_TERMINAL", "none");
    EXPECT_TRUE(TerminalPrefix().isEmpty());
    EXPECT_EQ(MissingConfiguredTerminal(), QString());

    const QStringList messages = t.prompts.messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("/nonexistent/terminal"));
    ASSERT_EQ(t.recorder.requests.size(), 3u);
    EXPECT_TRUE(t.recorder.requests[0].inTerminal);
    EXPECT_EQ(t.recorder.requests[0].workingDirectory, pgpPath);
}

// Mismatch: message 126, both fields emptied, the window stays; Enter presses OK.
TEST_F(LaunchFixture, PasswordWindowConfirmationAndKeys)
{
    int step = 0;
    QString focusAtShow;
    PasswordUser user([&](QWidget* w) {
        ++step;
        auto* pass1 = w->findChild<QLineEdit*>("passphrase");
        auto* pass2 = w->findChild<QLineEdit*>("passphraseAgain");
        auto* text1 = w->findChild<QLineEdit*>("userId");
        EXPECT_TRUE(pass1->text().isEmpty() && pass2->text().isEmpty() && text1->text().isEmpty())
            << "the window is loaded afresh";
        EXPECT_EQ(pass1->echoMode(), QLineEdit::Password);
        EXPECT_EQ(pass2->echoMode(), QLineEdit::Password);
        EXPECT_EQ(text1->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(w->windowTitle(), ctx().LangText(Text(83)));
        EXPECT_EQ(w->findChild<QLabel*>("repeatLabel")->text(), ctx().LangText(Text(49)));
        EXPECT_EQ(w->findChild<QLabel*>("userIdLabel")->buddy(), text1);
        if (w->focusWidget())
            focusAtShow = w->focusWidget()->objectName();
        if (step == 1) {
            pass1->setText("one");
            pass2->setText("two");
            text1->setText("dave");
            text1->setFocus();
            QTest::keyClick(text1, Qt::Key_Return); // presses OK: mismatch
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(w->focusWidget(), pass1);
            EXPECT_TRUE(pass1->text().isEmpty());
            EXPECT_TRUE(pass2->text().isEmpty());
            EXPECT_EQ(text1->text(), "dave");
            pass1->setText("one");
            QTest::keyClick(pass1, Qt::Key_Return); // confirmation left empty: accepted
        } else {
            pass1->setText("two");
            pass2->setText("two");
            QTest::keyClick(text1, Qt::Key_Return);
        }
    });
    ShowPasswordWindow(ctx());
    EXPECT_EQ(t.prompts.messages(), QStringList{ctx().LangText(Text(126))});
    EXPECT_EQ(Pgp(ctx()).CachedPassphrase, "one");
    EXPECT_EQ(Pgp(ctx()).PgpUserId, "dave");
    EXPECT_EQ(focusAtShow, "passphrase");

    ShowPasswordWindow(ctx());
    EXPECT_EQ(step, 2);
    EXPECT_EQ(Pgp(ctx()).CachedPassphrase, "two");
    EXPECT_TRUE(Pgp(ctx()).PgpUserId.isEmpty());
}

// Cancel, Esc and closing the window start nothing, keep nothing and leave the cache as it was;
// the run's record says it was cancelled, so waits end at once.
TEST_F(LaunchFixture, PasswordWindowCancelStartsNothing)
{
    using Leave = std::function<void(QWidget*)>;
    const std::pair<const char*, Leave> ways[] = {
        {"Cancel button", [](QWidget* w) { w->findChild<QPushButton*>("CancelButton")->click(); }},
        {"Esc",
         [](QWidget* w) {
             QTest::keyClick(w->findChild<QLineEdit*>("passphrase"), Qt::Key_Escape);
         }},
        {"window closed", [](QWidget* w) { w->close(); }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        Pgp(ctx()).CachedPassphrase.clear();
        Pgp(ctx()).PgpUserId = "kept";
        PasswordUser user([&](QWidget* w) {
            EXPECT_EQ(w->findChild<QPushButton*>("CancelButton")->text(),
                      ctx().LangText(Text(207)));
            w->findChild<QLineEdit*>("passphrase")->setText("typed");
            w->findChild<QLineEdit*>("userId")->setText("other");
            leave(w);
        });
        LaunchPgp(ctx(), {"-s", "a.txt"}, true);
        EXPECT_EQ(user.count, 1);
        ASSERT_TRUE(Pgp(ctx()).lastRun);
        EXPECT_TRUE(Pgp(ctx()).lastRun->cancelled());
        EXPECT_TRUE(Pgp(ctx()).lastRun->finished());
        EXPECT_TRUE(Pgp(ctx()).CachedPassphrase.isEmpty());
        EXPECT_EQ(Pgp(ctx()).PgpUserId, "kept");
    }
    QTest::qWait(300);
    EXPECT_TRUE(recorder.runs().empty());
}

// With Setting::KeepPassphrase on, start-up asks for the passphrase after the splash window has
// closed and before the main window is shown; with it off, start-up asks nothing.
TEST_F(LaunchFixture, StartupAsksForThePassphraseWhenItIsKept)
{
    for (const bool on : {true, false}) {
        appDir->setItem(9, on ? ctx().YesText() : ctx().NoText());
        TestContext s;
        s.load(*appDir);
        MainWindow window(s.ctx);
        bool splashOpen = true;
        bool introVisible = true;
        PasswordUser user([&](QWidget* w) {
            splashOpen = false;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == "intro" && top->isVisible())
                    splashOpen = true;
            introVisible = window.introVisible();
            EXPECT_FALSE(window.isVisible());
            Type("start", "", "erin")(w);
        });
        ASSERT_TRUE(StartupSequence(s.ctx, window, {}));
        if (on) {
            EXPECT_EQ(user.count, 1);
            EXPECT_FALSE(splashOpen);
            EXPECT_FALSE(introVisible);
            EXPECT_EQ(Pgp(s.ctx).CachedPassphrase, "start");
            EXPECT_EQ(Pgp(s.ctx).PgpUserId, "erin");
        } else {
            EXPECT_EQ(user.count, 0);
            EXPECT_TRUE(Pgp(s.ctx).CachedPassphrase.isEmpty());
        }
    }
}

// The vector every start hands PGP: force and the user name after the caller's arguments, the
// user name one argument whatever it holds.
TEST(PgpCommandLine, LaunchArgumentVector)
{
    auto appDir = MakeFixtureAppDir();
    TestContext t;
    t.load(*appDir);
    AppContext& ctx = t.ctx;
    const QString yes = ctx.YesText();

    const struct
    {
        bool force;
        QString user;
        bool addUserId;
        QStringList expected;
    } cases[] = {
        {false, "", true, {"-kv"}},
        {true, "", true, {"-kv", "+for"}},
        {false, "alice", true, {"-kv", "-u", "alice"}},
        {true, "Alice \"A\" Smith", true, {"-kv", "+for", "-u", "Alice \"A\" Smith"}},
        // Runs that name their key themselves get no user name.
        {true, "alice", false, {"-kv", "+for"}},
    };
    for (const auto& c : cases) {
        ctx.SetConfigItem(14, c.force ? yes : ctx.NoText());
        Pgp(ctx).PgpUserId = c.user;
        EXPECT_EQ(CompleteLaunchArguments(ctx, {"-kv"}, c.addUserId), c.expected)
            << c.user.toStdString();
    }
    // Only the exact yes text turns force on.
    Pgp(ctx).PgpUserId.clear();
    ctx.SetConfigItem(14, yes.toLower() + " ");
    EXPECT_EQ(CompleteLaunchArguments(ctx, {"-kv"}), QStringList({"-kv"}));
}
