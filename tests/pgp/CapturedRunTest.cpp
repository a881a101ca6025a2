// Captured runs: the batch script, what it runs, its capture file and the end of the PGP run.
#include "PgpTestSupport.h"
#include "pgp/CapturedPgpRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Names that a shell would act on if the script let it.
const QStringList kHostileNames = {
    "plain",
    "two words",
    "it's",
    "say \"hi\"",
    "semi;touch PWNED",
    "$(touch PWNED)",
    "`touch PWNED`",
    "new\ntouch PWNED",
    "back\\slash",
    "tab\there",
    "*",
    "$HOME",
    "-o",
};

struct CapturedFixture : ::testing::Test
{
    std::unique_ptr<FixtureAppDir> appDir = MakeFixtureAppDir();
    TestContext t;
    Recorder recorder;
    QString dir; // a working directory that needs quoting
    void SetUp() override
    {
        dir = appDir->path() + "work dir 'x' $(y)";
        QDir().mkpath(dir);
        dir = QDir(dir).canonicalPath();
        qunsetenv("PGPPASS");
        t.load(*appDir, /*realProcesses=*/true);
        t.ctx.SetConfigItem(1, RecorderPath());
    }
    AppContext& ctx() { return t.ctx; }
    bool pwned() const
    {
        return QFile::exists(appDir->path() + "PWNED") || QFile::exists(dir + "/PWNED") ||
               QFile::exists(QDir::currentPath() + "/PWNED");
    }
};

} // namespace

TEST(PgpBatch, LineQuotesEveryWordForTheShell)
{
    EXPECT_EQ(BatchLine("/opt/my pgp/pgp", {"-kv"}, "/tmp/slx.tmp"),
              "'/opt/my pgp/pgp' '-kv' > '/tmp/slx.tmp'");
    EXPECT_EQ(BatchLine("pgp", {"it's", ""}, "/t/c"), "'pgp' 'it'\\''s' '' > '/t/c'");
    EXPECT_EQ(EndMarkerPath("/app/refkey.bat"), "/app/refkey.end");
}

// Every hostile name reaches PGP as one argument, through a script in a directory that needs
// quoting too; nothing else runs; the script and its capture are the owner's alone.
TEST_F(CapturedFixture, HostileNamesRunNothingButPgp)
{
    const QString batch = dir + "/tvlsig.bat";
    const QString capture = dir + "/tvl cap;$(x).tmp";
    qputenv("ARGV_RECORDER_PRINT", "Good signature from \"someone\"\n");
    QStringList arguments = {"+f", "+bat"};
    arguments << kHostileNames;
    arguments << "-o" << dir + "/slx $(z).tmp";

    CapturedPgpRun run(ctx(), batch, capture);
    ASSERT_TRUE(run.start(arguments, dir, "pass\"word"));
    EXPECT_EQ(run.waitForEnd(TimerStart::Restart), WaitEnd::Ready);
    EXPECT_TRUE(run.finished());
    EXPECT_EQ(run.exitStatus(), 0);

    ASSERT_TRUE(recorder.waitForRuns(1));
    const RecordedRun rec = recorder.runs().at(0);
    EXPECT_EQ(rec.argv.mid(1), arguments);
    EXPECT_EQ(rec.argv.at(0), RecorderPath());
    EXPECT_EQ(rec.cwd, dir);
    EXPECT_EQ(rec.pgppass, "pass\"word");
    EXPECT_EQ(ReadFile(capture), "Good signature from \"someone\"\n");
    EXPECT_FALSE(pwned());

    // One line ending in LF, owner-only script and capture.
    const QByteArray script = ReadFile(batch);
    EXPECT_EQ(script.count('\n'), 2) << "two line feeds sit inside the quoted name";
    EXPECT_TRUE(script.endsWith("\n"));
    EXPECT_FALSE(script.contains('\r'));
    EXPECT_TRUE(QFileInfo(batch).permissions().testFlags(QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner));
    const auto othersMask = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(batch).permissions() & othersMask, 0);
    EXPECT_EQ(QFileInfo(capture).permissions() & othersMask, 0);
}

// A PGP path with blanks and quotes is still one word; the batch file is replaced even when an
// old one was readable by others; a failing PGP still ends the run, with its status.
TEST_F(CapturedFixture, ProgramPathWithBlanksAndExitStatus)
{
    const QString pgpCopy = dir + "/my \"pgp\" $(x)";
    ASSERT_TRUE(QFile::copy(RecorderPath(), pgpCopy));
    QFile::setPermissions(pgpCopy, QFile::ReadOwner | QFile::ExeOwner);
    ctx().SetConfigItem(1, pgpCopy);
    const QString batch = appDir->path() + "refkey.bat";
    WriteFile(batch, "old\r\n");
    QFile::setPermissions(batch, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    WriteFile(EndMarkerPath(batch), "0\n"); // stale marker of an earlier run
    qputenv("ARGV_RECORDER_EXIT", "3");

    CapturedPgpRun run(ctx(), batch, ctx().WorkFile);
    ASSERT_TRUE(run.start({"-kc"}, QString()));
    // PGP may already have ended on a busy machine; the marker is then this run's, whole.
    EXPECT_TRUE(!run.finished() || run.exitStatus() == 3) << "the stale marker is gone";
    EXPECT_EQ(run.waitForEnd(), WaitEnd::Ready);
    EXPECT_EQ(run.exitStatus(), 3);
    EXPECT_FALSE(QFile::exists(EndMarkerPath(batch) + ".part"));
    ASSERT_TRUE(recorder.waitForRuns(1));
    EXPECT_EQ(recorder.runs().at(0).argv, QStringList({pgpCopy, "-kc"}));
    EXPECT_EQ(QFileInfo(batch).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_EQ(recorder.runs().at(0).cwd, QDir::currentPath());
}

// The key listing's end: the capture is non-empty long before PGP has finished; the run's end
// comes only after the last line.
TEST_F(CapturedFixture, ListingEndsWithThePgpRunNotWithTheFirstOutput)
{
    Pgp(ctx()).Timer1.setInterval(10000);
    qputenv("ARGV_RECORDER_PRINT", "pub first\n");
    qputenv("ARGV_RECORDER_DELAY_MS", "700");
    qputenv("ARGV_RECORDER_PRINT_LATE", "pub last\n");
    CapturedPgpRun run(ctx(), appDir->path() + "refkey.bat", ctx().WorkFile);
    ASSERT_TRUE(run.start({"-kv"}, QString()));

    WaitSpec first;
    first.path = ctx().WorkFile;
    first.condition = FileCondition::NonEmpty;
    first.quitEndsWait = true;
    first.eventsPerPass = 3;
    first.boundByProgress = true;
    ASSERT_EQ(WaitForPgpFile(ctx(), first), WaitEnd::Ready);
    EXPECT_FALSE(run.finished());
    RestartRunTimer(ctx());
    ASSERT_EQ(run.waitForEnd(), WaitEnd::Ready);
    ASSERT_TRUE(QFile::rename(ctx().WorkFile, ctx().KeysFile));
    EXPECT_EQ(ReadFile(ctx().KeysFile), "pub first\npub last\n");
}

// A run whose script never starts (no such shell file) or never ends is not waited for
// forever: one interval without growth of the capture ends the wait.
TEST_F(CapturedFixture, EndOfRunWaitIsBoundedByProgress)
{
    Pgp(ctx()).Timer1.setInterval(500);
    qputenv("ARGV_RECORDER_PRINT", "a\n");
    qputenv("ARGV_RECORDER_DELAY_MS", "3000");
    CapturedPgpRun run(ctx(), appDir->path() + "refkey.bat", ctx().WorkFile);
    ASSERT_TRUE(run.start({"-kv"}, QString()));
    EXPECT_EQ(run.waitForEnd(), WaitEnd::TimeUp);
    EXPECT_FALSE(run.finished());
    EXPECT_EQ(run.exitStatus(), -1);
    // Nothing was started at all.
    CapturedPgpRun never(ctx(), appDir->path() + "none.bat", appDir->path() + "none.tmp");
    EXPECT_EQ(never.waitForEnd(), WaitEnd::TimeUp);
    WaitUntil([&] { return run.finished(); }, 10000); // let the recorder finish before cleanup
}

TEST_F(CapturedFixture, UnwritableBatchFileFailsTheStart)
{
    CapturedPgpRun run(ctx(), appDir->path() + "no such dir/refkey.bat", ctx().WorkFile);
    EXPECT_FALSE(run.start({"-kv"}, QString()));
}
