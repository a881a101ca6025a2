// Waiting for PGP's files: end conditions, the shared run timer and the cancel flag, nesting.
#include "PgpTestSupport.h"
#include "pgp/PgpWait.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

struct WaitFixture : ::testing::Test
{
    std::unique_ptr<FixtureAppDir> appDir = MakeFixtureAppDir();
    TestContext t;
    QString file;
    void SetUp() override
    {
        t.load(*appDir);
        file = appDir->path() + "out.asc";
    }
    AppContext& ctx() { return t.ctx; }
    // The run timer interval, in real milliseconds.
    void setInterval(int ms) { Pgp(ctx()).Timer1.setInterval(ms); }
    WaitSpec spec(FileCondition condition = FileCondition::Exists)
    {
        WaitSpec s;
        s.path = file;
        s.condition = condition;
        return s;
    }
    static void Later(int ms, std::function<void()> f) { QTimer::singleShot(ms, f); }
};

qint64 Elapsed(const std::function<void()>& f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return timer.elapsed();
}

} // namespace

TEST_F(WaitFixture, EndsWhenTheFileAppearsOrHoldsText)
{
    setInterval(20000);
    Later(100, [&] { WriteFile(file, ""); });
    Later(300, [&] { WriteFile(file, "x"); });
    EXPECT_EQ(WaitForPgpFile(ctx(), spec()), WaitEnd::Ready);
    EXPECT_EQ(ReadFile(file), QByteArray()); // it ended on existence, before the text came
    EXPECT_EQ(WaitForPgpFile(ctx(), spec(FileCondition::NonEmpty)), WaitEnd::Ready);
    EXPECT_EQ(ReadFile(file), "x");
    // A directory at the path is not the file.
    QDir().mkpath(file + ".d");
    WaitSpec dirSpec = spec();
    dirSpec.path = file + ".d";
    setInterval(200);
    EXPECT_EQ(WaitForPgpFile(ctx(), dirSpec), WaitEnd::TimeUp);
}

TEST_F(WaitFixture, TimesOutWithTheRunTimerAndKeepsTheWindowResponsive)
{
    setInterval(300);
    int eventsRun = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++eventsRun; });
    ticker.start(10);
    WaitEnd end;
    const qint64 ms = Elapsed([&] { end = WaitForPgpFile(ctx(), spec()); });
    EXPECT_EQ(end, WaitEnd::TimeUp);
    EXPECT_GE(ms, 270); // the run timer is a coarse timer: up to 5 % early
    EXPECT_LT(ms, 5000);
    EXPECT_GT(eventsRun, 5); // other handlers ran during the wait
    EXPECT_FALSE(Pgp(ctx()).Timer1.isActive());
}

TEST_F(WaitFixture, SetRunTimeoutIsScaled)
{
    Pgp(ctx()).runTimerScale = 0.001;
    SetRunTimeout(ctx(), 64000);
    EXPECT_EQ(Pgp(ctx()).Timer1.interval(), 64);
    WaitEnd end;
    const qint64 ms = Elapsed([&] { end = WaitForPgpFile(ctx(), spec()); });
    EXPECT_EQ(end, WaitEnd::TimeUp);
    EXPECT_LT(ms, 3000);
}

// Enable leaves a running countdown alone and starts a stopped one; Keep starts nothing; None
// ignores the timer.
TEST_F(WaitFixture, TimerStartModes)
{
    // A restart would take at least 1130 ms (the run timer may fire 5 % early); the rest of a
    // running countdown takes about 600.
    setInterval(1200);
    Pgp(ctx()).Timer1.start();
    QTest::qWait(600);
    WaitSpec enable = spec();
    enable.timer = TimerStart::Enable;
    WaitEnd end;
    qint64 ms = Elapsed([&] { end = WaitForPgpFile(ctx(), enable); });
    EXPECT_EQ(end, WaitEnd::TimeUp);
    EXPECT_LT(ms, 1100); // only the rest of the running interval

    ms = Elapsed([&] { end = WaitForPgpFile(ctx(), enable); }); // stopped timer: full interval
    EXPECT_EQ(end, WaitEnd::TimeUp);
    EXPECT_GE(ms, 1120);

    // Keep: a countdown that has run out stays run out; a running one is not restarted.
    WaitSpec keep = spec();
    keep.timer = TimerStart::Keep;
    EXPECT_EQ(WaitForPgpFile(ctx(), keep), WaitEnd::TimeUp);
    Pgp(ctx()).Timer1.start();
    QTest::qWait(600);
    ms = Elapsed([&] { end = WaitForPgpFile(ctx(), keep); });
    EXPECT_EQ(end, WaitEnd::TimeUp);
    EXPECT_LT(ms, 1100);

    // None: the timer (run out here) is not looked at.
    WaitSpec none = spec();
    none.timer = TimerStart::None;
    Later(300, [&] { WriteFile(file, "x"); });
    ms = Elapsed([&] { end = WaitForPgpFile(ctx(), none); });
    EXPECT_EQ(end, WaitEnd::Ready);
    EXPECT_GE(ms, 250);
}

TEST_F(WaitFixture, CancelFlag)
{
    setInterval(20000);
    const struct
    {
        const char* name;
        bool setBefore, setDuring, clears, watches, endsWait;
        WaitEnd expected;
    } cases[] = {
        {"set before, watched, not cleared", true, false, false, true, false, WaitEnd::Cancelled},
        {"set before, cleared at start", true, false, true, true, false, WaitEnd::Ready},
        {"set during, watched", false, true, true, true, false, WaitEnd::Cancelled},
        {"set during, not watched", false, true, true, false, false, WaitEnd::Ready},
        {"listing: already set", true, false, false, false, true, WaitEnd::Cancelled},
        {"listing: set meanwhile", false, true, false, false, true, WaitEnd::Cancelled},
    };
    for (const auto& c : cases) {
        QFile::remove(file);
        Pgp(ctx()).quit = c.setBefore;
        WaitSpec s = spec();
        s.clearsQuit = c.clears;
        s.watchesQuit = c.watches;
        s.quitEndsWait = c.endsWait;
        if (c.setDuring)
            Later(100, [&] { Pgp(ctx()).quit = true; });
        Later(600, [&] { WriteFile(file, "x"); });
        EXPECT_EQ(WaitForPgpFile(ctx(), s), c.expected) << c.name;
        QTest::qWait(650); // let the pending timers of this case fire
    }
}

// A wait started inside another's event processing runs to its end first; restarting the shared
// timer there gives the outer wait a fresh interval too.
TEST_F(WaitFixture, InnerWaitRestartsTheOuterWaitsTimer)
{
    setInterval(500);
    const QString inner = appDir->path() + "inner.asc";
    WaitEnd innerEnd = WaitEnd::Ready;
    bool innerDone = false;
    bool outerSawInnerRunning = false;
    Later(300, [&] {
        WaitSpec s;
        s.path = inner;
        s.condition = FileCondition::Exists;
        Later(200, [&] { WriteFile(inner, "i"); });
        innerEnd = WaitForPgpFile(ctx(), s); // restarts Timer1 at t=300
        innerDone = true;
    });
    WaitEnd outerEnd;
    const qint64 ms = Elapsed([&] {
        outerEnd = WaitForPgpFile(ctx(), spec());
        outerSawInnerRunning = innerDone;
    });
    EXPECT_EQ(innerEnd, WaitEnd::Ready);
    EXPECT_TRUE(outerSawInnerRunning);
    EXPECT_EQ(outerEnd, WaitEnd::TimeUp);
    EXPECT_GE(ms, 700); // 300 + a full 500 from the restart, not 500
}

// An unbounded wait given a bound: it lasts as long as the file keeps growing, and ends one
// interval after the last growth.
TEST_F(WaitFixture, ProgressBoundOutlivesTheIntervalWhileOutputGrows)
{
    setInterval(400);
    QFile growing(file);
    ASSERT_TRUE(growing.open(QIODevice::WriteOnly));
    int writes = 0;
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        if (++writes > 8)
            writer.stop();
        growing.write("line\n");
        growing.flush();
    });
    writer.start(150); // grows for about 1.3 s, then stops
    WaitSpec s;
    s.path = appDir->path() + "never";
    s.timer = TimerStart::Restart;
    s.boundByProgress = true;
    s.progressPath = file;
    WaitEnd end;
    qint64 ms = Elapsed([&] { end = WaitForPgpFile(ctx(), s); });
    EXPECT_EQ(end, WaitEnd::TimeUp);
    EXPECT_GE(ms, 1300 + 300);
    EXPECT_LT(ms, 6000);

    // Nothing written at all: one interval from the start, even with the run timer unused.
    s.progressPath.clear();
    s.timer = TimerStart::None;
    ms = Elapsed([&] { end = WaitForPgpFile(ctx(), s); });
    EXPECT_EQ(end, WaitEnd::TimeUp);
    EXPECT_GE(ms, 370);
    EXPECT_LT(ms, 3000);
}

TEST(PgpFiles, OpenFileToString)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/f.txt";
    WriteFile(path, "first\r\nzweite Zeile \xc3\xa4\nend");
    EXPECT_EQ(OpenFileToString(path), QString::fromUtf8("first\r\nzweite Zeile \xc3\xa4\nend"));
    WriteFile(path, "latin \xe4\r\n");
    EXPECT_EQ(OpenFileToString(path), QString::fromLatin1("latin \xe4\r\n"));
    EXPECT_EQ(OpenFileToString(dir.path() + "/missing"), QString());
    EXPECT_EQ(OpenFileToString(dir.path()), QString());
}
