// Knowing when PGP has ended and why: the run's exit status and its last diagnostic lines,
// recorded by the shell that starts it, for real (no terminal).
#include "pgp/RunRecord.h"
#include "PgpTestSupport.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpWait.h"

#include <QDir>
#include <QElapsedTimer>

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
        LaunchPgp(t.ctx, "-ea x", false);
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
    LaunchPgp(t.ctx, "-ea x", false);
    WaitSpec wait;
    wait.path = out;
    wait.run = Pgp(t.ctx).lastRun;
    EXPECT_EQ(WaitForPgpFile(t.ctx, wait), WaitEnd::Ready);
    ASSERT_TRUE(WaitUntil([&] { return Pgp(t.ctx).lastRun->finished(); }));
    EXPECT_EQ(Pgp(t.ctx).lastRun->exitStatus(), 0);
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
