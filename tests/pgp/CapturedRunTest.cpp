// Captured runs: what they run, their capture file and the end of the PGP run.
#include "PgpTestSupport.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpWait.h"
#include "pgp/RunRecord.h"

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

// Every hostile name reaches PGP as one argument, through the run wrapper, in a directory that
// needs quoting too; nothing else runs; the capture and the run's files are the owner's alone.
TEST_F(CapturedFixture, HostileNamesRunNothingButPgp)
{
    const QString capture = dir + "/tvl cap;$(x).tmp";
    qputenv("ARGV_RECORDER_PRINT", "Good signature from \"someone\"\n");
    QStringList arguments = {"+f", "+bat"};
    arguments << kHostileNames;
    arguments << "-o" << dir + "/slx $(z).tmp";
    Pgp(ctx()).CachedPassphrase = "pass\"word";

    PgpRunDescription description = CapturedRun(arguments, capture, dir);
    description.passphrase = PassphraseUse::Key;
    const auto run = StartPgpRun(ctx(), description);
    ASSERT_TRUE(run->started());
    EXPECT_EQ(WaitForCapturedRun(ctx(), run, TimerStart::Restart), WaitEnd::Ready);
    EXPECT_TRUE(run->finished());
    EXPECT_EQ(run->exitStatus(), 0);
    EXPECT_NE(Pgp(ctx()).lastRun, run) << "a run the caller waits for is not lastRun";

    ASSERT_TRUE(recorder.waitForRuns(1));
    const RecordedRun rec = recorder.runs().at(0);
    EXPECT_EQ(rec.argv.mid(1), arguments);
    EXPECT_EQ(rec.argv.at(0), RecorderPath());
    EXPECT_EQ(rec.cwd, dir);
    EXPECT_EQ(rec.pgppass, "pass\"word");
    EXPECT_EQ(ReadFile(capture), "Good signature from \"someone\"\n");
    EXPECT_FALSE(pwned());

    const auto othersMask = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(capture).permissions() & othersMask, 0);
    EXPECT_EQ(QFileInfo(run->statusPath()).permissions() & othersMask, 0);
}

// A PGP path with blanks and quotes is still one word; a failing PGP still ends the run, with
// its status; a captured run gets neither "+for" nor "-u", whatever the settings say.
TEST_F(CapturedFixture, ProgramPathWithBlanksAndExitStatus)
{
    const QString pgpCopy = dir + "/my \"pgp\" $(x)";
    ASSERT_TRUE(QFile::copy(RecorderPath(), pgpCopy));
    QFile::setPermissions(pgpCopy, QFile::ReadOwner | QFile::ExeOwner);
    ctx().SetConfigItem(1, pgpCopy);
    ctx().SetConfigItem(14, ctx().YesText()); // +for on
    Pgp(ctx()).PgpUserId = "Alice";
    WriteFile(ctx().WorkFile, "an older listing, longer than this one\n");
    qputenv("ARGV_RECORDER_EXIT", "3");

    const auto run = StartPgpRun(ctx(), CapturedRun({"-kc"}, ctx().WorkFile, QDir::currentPath()));
    EXPECT_EQ(WaitForCapturedRun(ctx(), run), WaitEnd::Ready);
    EXPECT_EQ(run->exitStatus(), 3);
    ASSERT_TRUE(recorder.waitForRuns(1));
    EXPECT_EQ(recorder.runs().at(0).argv, QStringList({pgpCopy, "-kc"}));
    EXPECT_EQ(recorder.runs().at(0).cwd, QDir::currentPath());
    EXPECT_EQ(ReadFile(ctx().WorkFile), QByteArray()) << "the capture starts empty";
}

// The key listing's end: the capture is non-empty long before PGP has finished; the run's end
// comes only after the last line.
TEST_F(CapturedFixture, ListingEndsWithThePgpRunNotWithTheFirstOutput)
{
    Pgp(ctx()).Timer1.setInterval(10000);
    qputenv("ARGV_RECORDER_PRINT", "pub first\n");
    qputenv("ARGV_RECORDER_DELAY_MS", "700");
    qputenv("ARGV_RECORDER_PRINT_LATE", "pub last\n");
    const auto run = StartPgpRun(ctx(), CapturedRun({"-kv"}, ctx().WorkFile));

    WaitSpec first;
    first.path = ctx().WorkFile;
    first.condition = FileCondition::NonEmpty;
    first.quitEndsWait = true;
    first.eventsPerPass = 3;
    first.boundByProgress = true;
    ASSERT_EQ(WaitForPgpFile(ctx(), first), WaitEnd::Ready);
    EXPECT_FALSE(run->finished());
    RestartRunTimer(ctx());
    ASSERT_EQ(WaitForCapturedRun(ctx(), run), WaitEnd::Ready);
    ASSERT_TRUE(QFile::rename(ctx().WorkFile, ctx().KeysFile));
    EXPECT_EQ(ReadFile(ctx().KeysFile), "pub first\npub last\n");
}

// A run that never ends, or was never started by anyone, is not waited for forever: one
// interval without growth of the capture ends the wait.
TEST_F(CapturedFixture, EndOfRunWaitIsBoundedByProgress)
{
    Pgp(ctx()).Timer1.setInterval(500);
    qputenv("ARGV_RECORDER_PRINT", "a\n");
    qputenv("ARGV_RECORDER_DELAY_MS", "3000");
    const auto run = StartPgpRun(ctx(), CapturedRun({"-kv"}, ctx().WorkFile));
    EXPECT_EQ(WaitForCapturedRun(ctx(), run), WaitEnd::TimeUp);
    EXPECT_FALSE(run->finished());
    EXPECT_EQ(run->exitStatus(), -1);
    auto never = std::make_shared<PgpRunRecord>(appDir->path());
    never->setOutputPath(appDir->path() + "none.tmp");
    EXPECT_EQ(WaitForCapturedRun(ctx(), never), WaitEnd::TimeUp);
    WaitUntil([&] { return run->finished(); }, 10000); // let the recorder finish before cleanup
}

// A capture file that cannot be created ends the run at once, PGP not started.
TEST_F(CapturedFixture, UnwritableCaptureEndsTheRun)
{
    const auto run =
        StartPgpRun(ctx(), CapturedRun({"-kv"}, appDir->path() + "no such dir/listing.tmp"));
    EXPECT_EQ(WaitForCapturedRun(ctx(), run, TimerStart::Restart), WaitEnd::Ready);
    EXPECT_EQ(run->exitStatus(), 126);
    EXPECT_TRUE(recorder.runs().empty());
}
