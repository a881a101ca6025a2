// Waits for a file that another process creates 25 s into a 30 s wait, and prints the CPU time
// this program used during the wait and the delay between the file's appearance and the end of
// the wait. A spinning poll (events run in a loop without sleeping) over the same condition is
// the reference. BENCH_WAIT_SCALE shortens every duration (e.g. 0.1 for a 3 s run).
#include "base/AppContext.h"
#include "pgp/PgpWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

using namespace tolvane;

namespace {

double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

qint64 NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Starts a shell that sleeps, then creates the file holding the time it did so.
void CreateLater(QProcess& shell, const QString& path, double seconds)
{
    const QString tmp = path + QStringLiteral(".part");
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("sleep %1; date +%s%N > \"$1\"; mv \"$1\" \"$2\"").arg(seconds),
                 QStringLiteral("sh"), tmp, path});
    shell.waitForStarted();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool ok = false;
    double scale = qEnvironmentVariable("BENCH_WAIT_SCALE").toDouble(&ok);
    if (!ok || scale <= 0)
        scale = 1.0;
    const int intervalMs = int(30000 * scale);
    const double appearS = 25.0 * scale;
    const int referenceMs = int(std::max(1000.0, 3000 * scale));

    QTemporaryDir dir;
    AppContext ctx;

    // Reference: spinning over the same condition for a fixed time.
    const QString never = dir.path() + QStringLiteral("/never");
    double cpu0 = CpuMs();
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < referenceMs) {
        if (QFileInfo::exists(never))
            break;
        QCoreApplication::processEvents();
    }
    const double referencePercent = (CpuMs() - cpu0) * 100.0 / double(wall.elapsed());

    // The program's wait.
    const QString file = dir.path() + QStringLiteral("/slxout.tmp");
    QProcess shell;
    CreateLater(shell, file, appearS);
    Pgp(ctx).Timer1.setInterval(intervalMs);
    WaitSpec spec;
    spec.path = file;
    spec.condition = FileCondition::NonEmpty;
    spec.timer = TimerStart::Restart;
    spec.clearsQuit = true;
    spec.watchesQuit = true;
    cpu0 = CpuMs();
    wall.restart();
    const WaitEnd end = WaitForPgpFile(ctx, spec);
    const qint64 endNs = NowNs();
    const double waitCpu = CpuMs() - cpu0;
    const double waitWall = double(wall.elapsed());
    shell.waitForFinished();

    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const qint64 appearedNs = f.readAll().trimmed().toLongLong();
    const double delayMs = (endNs - appearedNs) / 1e6;
    const double percent = waitCpu * 100.0 / waitWall;

    std::printf("wait: run timer %d ms, file created after %.1f s; wait ended %s after %.0f ms\n",
                intervalMs, appearS, end == WaitEnd::Ready ? "Ready" : "NOT READY", waitWall);
    std::printf("cpu during the wait: %.1f ms = %.3f %% of one core (target < 2 %%)\n", waitCpu,
                percent);
    std::printf("delay from the file's appearance to the end of the wait: %.1f ms "
                "(target < 100 ms; poll every %d ms)\n",
                delayMs, kWaitPollMs);
    std::printf("reference spinning poll: %.1f %% of one core over %d ms; "
                "ratio wait/reference = %.4f\n",
                referencePercent, referenceMs, percent / referencePercent);
    return end == WaitEnd::Ready ? 0 : 1;
}
