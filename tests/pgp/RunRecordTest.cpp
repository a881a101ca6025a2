// Knowing when PGP has ended and why: the run's exit status and its last diagnostic lines,
// recorded by the shell that starts it, for real (no terminal).
#include "pgp/RunRecord.h"
#include "PgpTestSupport.h"
#include "base/RunWrapper.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

struct RunRecordFixture : ::testing::Test
{
    std::unique_ptr<FixtureAppDir> appDir = MakeFixtureAppDir();
    TestContext t;
    void SetUp() override
    {
        qunsetenv("PGPPATH");
        t.load(*appDir, /*realProcesses=*/true);
    }
    // A stand-in PGP: a shell script.
    QString script(const QByteArray& body, const QString& name = "fake pgp.sh")
    {
        const QString path = appDir->path() + name;
        QFile::remove(path);
        EXPECT_TRUE(WriteFile(path, "#!/bin/sh\n" + body));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        return path;
    }
    // Starts the script as PGP and waits (with a run) for a file that never comes.
    std::shared_ptr<PgpRunRecord> runToEnd(const QString& program, WaitEnd* end, qint64* ms)
    {
        t.ctx.SetConfigItem(1, program);
        LaunchPgp(t.ctx, {"-ea", "x"}, false);
        auto run = Pgp(t.ctx).lastRun;
        SetRunTimeout(t.ctx, 64000);
        WaitSpec wait;
        wait.path = appDir->path() + "never";
        wait.run = run;
        QElapsedTimer clock;
        clock.start();
        *end = WaitForPgpFile(t.ctx, wait);
        *ms = clock.elapsed();
        return run;
    }
};

} // namespace

// The status and the copy of standard error come back; standard output (where PGP shows a
// message for the recipient's eyes only) is never copied into a file.
TEST_F(RunRecordFixture, EndStatusAndLastCleanLinesOfStandardError)
{
    QByteArray body = "echo 'the plaintext SECRET'\n";
    for (int i = 1; i <= 14; ++i)
        body += "echo 'line " + QByteArray::number(i) + "' >&2\n";
    body += "printf 'evil \\033[2J\\r\\342\\200\\256gnp.exe bell\\007 end\\n' >&2\n";
    body += "printf '\\n\\n' >&2\nexit 3\n";
    WaitEnd end;
    qint64 ms = 0;
    auto run = runToEnd(script(body), &end, &ms);
    EXPECT_EQ(end, WaitEnd::Ended);
    EXPECT_LT(ms, 10000);
    EXPECT_EQ(run->exitStatus(), 3);
    const QStringList lines = run->diagnostics();
    ASSERT_EQ(lines.size(), 10) << lines.join("|").toStdString();
    EXPECT_EQ(lines.first(), "line 6");
    EXPECT_EQ(lines.last(), "gnp.exe bell end") << "the line as the terminal shows it, cleaned";
    EXPECT_FALSE(ReadFile(run->stderrPath()).contains("SECRET"));
    EXPECT_TRUE(QFile::permissions(run->stderrPath()) ==
                (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                 QFileDevice::WriteUser));

    const QString text = DescribeFailedRun(t.ctx, *run, "/out/file.asc");
    EXPECT_TRUE(text.startsWith(t.ctx.LangText(Text(195))));
    EXPECT_TRUE(text.contains(t.ctx.LangText(Text(196)) + " 3"));
    EXPECT_TRUE(text.contains("/out/file.asc"));
    EXPECT_TRUE(text.contains("line 14"));

    // The record's files go with it.
    const QString status = run->statusPath();
    const QString copy = run->stderrPath();
    Pgp(t.ctx).lastRun.reset();
    run.reset();
    EXPECT_FALSE(QFile::exists(status));
    EXPECT_FALSE(QFile::exists(copy));
}

// How a run ends, told apart: a signal, a program that is not there, a start that failed.
TEST_F(RunRecordFixture, SignalMissingProgramAndFailedStart)
{
    struct Case
    {
        const char* name;
        QString program;
        bool realStarter;
        int status;
        QString said;
    };
    const Case cases[] = {
        {"killed", script("echo working >&2\nkill -TERM $$\n", "killed.sh"), true, 143, "working"},
        {"missing", appDir->path() + "no such pgp", true, 127, "not found"},
        {"start failed", script("exit 0\n"), false, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.ctx.starter = c.realStarter ? static_cast<ProcessStarter*>(&t.realStarter) : &t.recorder;
        t.recorder.result = false;
        WaitEnd end;
        qint64 ms = 0;
        const auto run = runToEnd(c.program, &end, &ms);
        EXPECT_EQ(end, WaitEnd::Ended);
        EXPECT_LT(ms, 10000);
        EXPECT_EQ(run->exitStatus(), c.status);
        const QString text = DescribeFailedRun(t.ctx, *run, QString());
        EXPECT_TRUE(text.contains(c.said)) << text.toStdString();
        if (c.status == 143) {
            EXPECT_TRUE(text.contains(t.ctx.LangText(Text(197)) + " 15")) << text.toStdString();
        }
        if (!c.realStarter) {
            EXPECT_TRUE(text.startsWith(t.ctx.LangText(Text(199)))) << text.toStdString();
        }
    }
}

// Output written just before PGP ends is found: the wait looks once more after the end.
TEST_F(RunRecordFixture, OutputWrittenAtTheEndIsReady)
{
    const QString out = appDir->path() + "out.asc";
    t.ctx.SetConfigItem(1, script("echo done > '" + out.toUtf8() + "'\n"));
    LaunchPgp(t.ctx, {"-ea", "x"}, false);
    WaitSpec wait;
    wait.path = out;
    wait.run = Pgp(t.ctx).lastRun;
    EXPECT_EQ(WaitForPgpFile(t.ctx, wait), WaitEnd::Ready);
    ASSERT_TRUE(WaitUntil([&] { return Pgp(t.ctx).lastRun->finished(); }));
    EXPECT_EQ(Pgp(t.ctx).lastRun->exitStatus(), 0);
    // An ended run has nothing left to stop.
    EXPECT_FALSE(Pgp(t.ctx).lastRun->stop());
    EXPECT_FALSE(Pgp(t.ctx).lastRun->stopped());
    EXPECT_EQ(Pgp(t.ctx).lastRun->exitStatus(), 0);
}

// A cancelled wait ends its run: the shell, PGP and what PGP started (a sleep standing in for
// gpg), however the wait was cancelled. What PGP would have written later never comes, and the
// end is noted as SIGTERM's.
TEST_F(RunRecordFixture, CancelledWaitEndsTheWholeRun)
{
    const QString out = appDir->path() + "late.asc";
    t.ctx.SetConfigItem(1, script("sleep 60\necho late > '" + out.toUtf8() + "'\n"));
    struct Case
    {
        const char* name;
        std::function<void()> cancel;
    };
    const Case cases[] = {
        {"quit set", [&] { Pgp(t.ctx).quit = true; }},
        {"another operation cancels the waits", [&] { CancelPgpWaits(t.ctx); }},
        {"the program ends", [] { QCoreApplication::exit(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchPgp(t.ctx, {"-ea", "x"}, false);
        const auto run = Pgp(t.ctx).lastRun;
        QList<SeenProcess> seen;
        QTimer::singleShot(400, [&] {
            ASSERT_TRUE(WaitUntil([&] { return ProcessTreeOf(run->shellPid()).size() >= 4; }));
            seen = ProcessTreeOf(run->shellPid());
            c.cancel();
        });
        SetRunTimeout(t.ctx, 64000);
        QElapsedTimer clock;
        clock.start();
        const WaitEnd end = WaitForPgpFile(
            t.ctx, WaitSpec::forFile(out).forRun(run).watchingQuit().endingRunOnCancel());
        if (std::string(c.name) == "the program ends") {
            // Lets the next event loop run again (exec clears the quit once it returns).
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
            QCoreApplication::exec();
        }
        EXPECT_EQ(end, WaitEnd::Cancelled);
        EXPECT_LT(clock.elapsed(), 15000);
        EXPECT_TRUE(run->stopped());
        // The wrapper shell, its subshell, tee, PGP and its child.
        EXPECT_GE(seen.size(), 4) << StillRunning(seen).join(", ").toStdString();
        EXPECT_TRUE(WaitUntil([&] { return StillRunning(seen).isEmpty(); }, 5000))
            << StillRunning(seen).join(", ").toStdString();
        ASSERT_TRUE(WaitUntil([&] { return run->finished(); }, 5000));
        EXPECT_EQ(run->exitStatus(), 143);
        EXPECT_FALSE(QFile::exists(out));
        Pgp(t.ctx).quit = false;
    }
}

// The pid file names a process that is not this run's shell (the pid was given away since, or
// the file was planted): neither it nor its children are signalled.
TEST_F(RunRecordFixture, StopNeverSignalsAnotherProcess)
{
    QProcess decoy;
    decoy.start("/bin/sh", {"-c", "sleep 60; :"});
    ASSERT_TRUE(decoy.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return ProcessTreeOf(decoy.processId()).size() == 2; }));
    const QList<SeenProcess> seen = ProcessTreeOf(decoy.processId());
    // A record whose shell would be the decoy, as a run that has started.
    auto run = std::make_shared<PgpRunRecord>(RunFileDirectory(t.ctx));
    WriteFile(ShellPidFile(run->statusPath()), QByteArray::number(decoy.processId()) + "\n");
    EXPECT_EQ(run->shellPid(), decoy.processId());
    EXPECT_FALSE(run->stop());
    EXPECT_TRUE(run->stopped());
    WaitUntil([] { return false; }, 300); // the stop keeps looking for the shell meanwhile
    EXPECT_EQ(StillRunning(seen).size(), 2);
    decoy.kill();
    decoy.waitForFinished();
}

TEST(RunRecordText, CleanDiagnosticLine)
{
    const std::pair<QString, QString> cases[] = {
        {"plain text", "plain text"},
        {"tab\there", "tab here"},
        {QString::fromUtf8("a\u202Eb\u2066c\u200Fd"), "abcd"},
        {QString("x\x1b[31my\x7f"), "x[31my"},
        {QString::fromUtf8("caf\u00e9 \u00fc"), QString::fromUtf8("caf\u00e9 \u00fc")},
        {"  padded  ", "padded"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CleanDiagnosticLine(in), out) << in.toStdString();
}
