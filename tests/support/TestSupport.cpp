/*
 * Builds throw-away program directories and contexts for tests, and watches the processes a run
 * leaves behind. MakeFixtureAppDir writes slx.ini and copies language data into a temporary
 * directory, and TestContext::load then reads that directory's files into the context. ReadStat
 * and SessionOf parse /proc/<pid>/stat, so that ProcessTreeOf can take a snapshot of a process
 * tree and StillRunning can later tell which of those same processes remain.
 */
#include "TestSupport.h"

#include "base/Tables.h"
#include "pgp/PgpLaunch.h"
#include "platform/ProcessTree.h"
#include "shell/Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <unistd.h>

namespace tolvane::test {

QString FixtureAppDir::path() const
{
    return dir.path() + QLatin1Char('/');
}

void FixtureAppDir::setItem(int n, const QString& value)
{
    // Pads with empty items up to n: with 10 items and n = 19, nine empty strings are added and
    // index 18 is set. The whole file is then rewritten.
    while (items.size() < n)
        items << QString();
    items[n - 1] = value;
    save();
}

void FixtureAppDir::save()
{
    WriteFile(path() + QStringLiteral("slx.ini"), SerializeSettings(items));
}

std::unique_ptr<FixtureAppDir> MakeFixtureAppDir()
{
    auto fixture = std::make_unique<FixtureAppDir>();
    const QString appDir = fixture->path();
    // The shipped slx.ini is expanded with this directory, a home folder inside it and the binary
    // folder before it is parsed into items.
    const QByteArray seed =
        ExpandSeedSettings(ReadFile(SourceDataDir() + QStringLiteral("slx.ini")), appDir,
                           appDir + QStringLiteral("home"), BinDir());
    fixture->items = ParseSettings(seed);
    QDir().mkpath(appDir + QStringLiteral("tmp"));
    QDir().mkpath(appDir + QStringLiteral("home/Tolvane Packages"));
    fixture->save();
    QFile::copy(SourceDataDir() + QStringLiteral("english.lng"),
                appDir + QStringLiteral("english.lng"));
    QFile::copy(SourceDataDir() + QStringLiteral("tagline.txt"),
                appDir + QStringLiteral("tagline.txt"));
    return fixture;
}

void TestContext::load(const FixtureAppDir& appDir, bool realProcesses)
{
    ctx.prompts = &prompts;
    // The cast gives both branches of the conditional one pointer type.
    ctx.starter = realProcesses ? static_cast<ProcessStarter*>(&realStarter) : &recorder;
    ctx.clipboard = &clipboard;
    ctx.AppDir = appDir.path();
    ctx.ConfigFilePath = ctx.AppDir + QStringLiteral("slx.ini");
    ctx.WorkFile = ctx.AppDir + QStringLiteral("slx.tmp");
    ctx.KeysFile = ctx.AppDir + QStringLiteral("keys.tvl");
    // Settings are read before the language table, because the language file's name is itself a
    // setting.
    ctx.settings = StringTable(ParseSettings(ReadFile(ctx.ConfigFilePath)));
    ctx.language = StringTable(
        ParseLanguage(ReadFile(ctx.AppDir + ctx.ConfigItem(19) + QStringLiteral(".lng"))));
    ctx.PgpConfigPath = PgpConfigPathFor(PgpHome());
    ctx.TempDir = WithTrailingSlash(ctx.ConfigItem(15));
    ctx.OutputTempFile = ctx.TempDir + QStringLiteral("slxout.tmp");
    ctx.PackageDir = WithTrailingSlash(ctx.ConfigItem(17));
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // pred is checked before the clock, so even a timeout of 0 gives it one look.
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Runs events for up to 20 ms per round so that timers and queued calls of the code under
        // test can fire; the short sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

ScratchMount::ScratchMount(const QString& options)
{
    // Succeeds only if mount exits with 0, which normally needs root. Otherwise mounted stays
    // false and the directory is an ordinary temporary one.
    mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", options, "tmpfs", dir.path()}) == 0;
}

ScratchMount::~ScratchMount()
{
    if (mounted)
        QProcess::execute("umount", {dir.path()});
}

namespace {

// State and start time from /proc/<pid>/stat, read after the command name's last ')'.
bool ReadStat(qint64 pid, QByteArray* state, QByteArray* startTime, QString* name)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.read(4096);
    const qsizetype open = stat.indexOf('(');
    // The last ')' is used because the command name can itself contain ')'.
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < 0)
        return false;
    // Skipping ') ' makes field 0 the process state, which is the third field of the whole line.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return false;
    *state = fields.at(0);
    *startTime = fields.at(19); // field 22 of the whole line
    if (name)
        *name = QString::fromLocal8Bit(stat.mid(open + 1, close - open - 1));
    return true;
}

} // namespace

namespace {

// Field 6 of /proc/<pid>/stat: the session.
QByteArray SessionOf(qint64 pid)
{
    const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // After ') ', index 3 is the sixth field; value() gives an empty array when the file is
    // missing or too short.
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(3);
}

} // namespace

QList<SeenProcess> ProcessTreeOf(qint64 pid)
{
    QList<SeenProcess> seen;
    QList<qint64> pids{pid};
    pids << ProcessDescendants(pid);
    // gpg as GPGME starts it is no child of PGP's but stays in the run's session.
    const QByteArray session = SessionOf(pid);
    // The scan runs only when the session differs from the test process's own; otherwise it would
    // sweep in the test runner itself.
    if (!session.isEmpty() && session != QByteArray::number(qint64(getsid(0))))
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            const qint64 other = entry.toLongLong();
            if (other > 0 && !pids.contains(other) && SessionOf(other) == session)
                pids << other;
        }
    for (const qint64 one : pids) {
        SeenProcess process;
        QByteArray state;
        process.pid = one;
        // A pid whose /proc entry is already gone is left out.
        if (ReadStat(one, &state, &process.startTime, &process.name))
            seen << process;
    }
    return seen;
}

bool StillRunning(const SeenProcess& process)
{
    QByteArray state;
    QByteArray startTime;
    // A missing /proc entry counts as not running.
    return ReadStat(process.pid, &state, &startTime, nullptr) && startTime == process.startTime &&
           state != "Z";
}

QStringList StillRunning(const QList<SeenProcess>& processes)
{
    QStringList running;
    for (const SeenProcess& process : processes)
        if (StillRunning(process))
            running << QString::number(process.pid) + QLatin1Char(' ') + process.name;
    return running;
}

} // namespace tolvane::test
