#include "PgpWait.h"
#include "RunRecord.h"

#include "base/AppContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTimer>

namespace tolvane {

namespace {

// The size of a file; -1 when there is none.
qint64 SizeOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return -1;
    return info.size();
}

bool ConditionHolds(const WaitSpec& spec)
{
    if (spec.ready)
        return spec.ready();
    const qint64 size = SizeOf(spec.path);
    if (spec.condition == FileCondition::Exists)
        return size >= 0;
    return size > 0;
}

} // namespace

void CancelPgpWaits(AppContext& ctx)
{
    PgpSession& session = Pgp(ctx);
    session.Timer1.stop();
    session.quit = true;
    // The waits themselves see the quit flag only once the handler that called this has
    // returned; their runs end now.
    QList<std::shared_ptr<PgpRunRecord>> stopped;
    for (const auto& run : std::as_const(session.runsEndedByCancel))
        if (run && run->stop())
            stopped << run;
    WaitForStoppedRuns(stopped);
}

void RestartRunTimer(AppContext& ctx)
{
    Pgp(ctx).Timer1.stop();
    Pgp(ctx).Timer1.start();
}

void SetRunTimeout(AppContext& ctx, int milliseconds)
{
    Pgp(ctx).Timer1.setInterval(Pgp(ctx).ScaledInterval(milliseconds));
}

namespace {

// The wait itself; *programEnding is set when it ended because the program is ending.
WaitEnd WaitFor(AppContext& ctx, const WaitSpec& spec, bool* programEnding);

} // namespace

WaitEnd WaitForPgpFile(AppContext& ctx, const WaitSpec& spec)
{
    PgpSession& session = Pgp(ctx);
    const bool registers = spec.run && spec.endsRunOnCancel;
    if (registers)
        session.runsEndedByCancel << spec.run;
    bool programEnding = false;
    const WaitEnd end = WaitFor(ctx, spec, &programEnding);
    if (registers)
        session.runsEndedByCancel.removeOne(spec.run);
    // A cancelled wait ends its run when it is meant to, and every run when the program ends.
    if (end == WaitEnd::Cancelled && spec.run && (spec.endsRunOnCancel || programEnding) &&
        spec.run->stop())
        WaitForStoppedRuns({spec.run});
    return end;
}

namespace {

WaitEnd WaitFor(AppContext& ctx, const WaitSpec& spec, bool* programEnding)
{
    switch (spec.timer) {
    case TimerStart::Restart:
        RestartRunTimer(ctx);
        break;
    case TimerStart::Enable:
        if (!Pgp(ctx).Timer1.isActive())
            Pgp(ctx).Timer1.start();
        break;
    case TimerStart::Keep:
    case TimerStart::None:
        break;
    }
    if (spec.clearsQuit)
        Pgp(ctx).quit = false;

    const bool consultsTimer = spec.timer != TimerStart::None && !spec.boundByProgress;
    const QString progressPath = spec.progressPath.isEmpty() ? spec.path : spec.progressPath;
    qint64 lastSize = spec.boundByProgress ? SizeOf(progressPath) : -1;
    QElapsedTimer sinceProgress;
    sinceProgress.start();

    // Sleeps between passes; woken by the poll timer and by the run timer running out. Other
    // handlers run inside exec(), waits of their own included: this wait looks again only
    // once they have returned.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kWaitPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto timerConnection =
        QObject::connect(&Pgp(ctx).Timer1, &QTimer::timeout, &loop, &QEventLoop::quit);
    struct Disconnect
    {
        QMetaObject::Connection c;
        ~Disconnect() { QObject::disconnect(c); }
    } disconnectOnReturn{timerConnection};
    poll.start();

    for (;;) {
        // A stopped run's output is never this wait's result, even when it came.
        if (spec.run && spec.run->stopped())
            return WaitEnd::Cancelled;
        if (ConditionHolds(spec))
            return WaitEnd::Ready;
        if (spec.quitEndsWait && Pgp(ctx).quit)
            return WaitEnd::Cancelled;
        // PGP may have written its output and ended since the look above: look once more.
        if (spec.run && spec.run->finished())
            return ConditionHolds(spec) ? WaitEnd::Ready : WaitEnd::Ended;
        if (consultsTimer && !Pgp(ctx).Timer1.isActive())
            return WaitEnd::TimeUp;
        if (spec.boundByProgress) {
            const qint64 size = SizeOf(progressPath);
            if (size != lastSize) {
                lastSize = size;
                sinceProgress.restart();
            } else if (sinceProgress.elapsed() >= Pgp(ctx).Timer1.interval()) {
                return WaitEnd::TimeUp;
            }
        }
        // exec() returns -1 at once while the program is quitting: the wait ends with it.
        if (loop.exec() < 0) {
            *programEnding = true;
            return WaitEnd::Cancelled;
        }
        for (int i = 1; i < spec.eventsPerPass; ++i)
            QCoreApplication::processEvents();
        if (spec.watchesQuit && Pgp(ctx).quit)
            return WaitEnd::Cancelled;
    }
}

} // namespace

WaitEnd WaitForCapturedRun(AppContext& ctx, const std::shared_ptr<PgpRunRecord>& run,
                           TimerStart timer)
{
    return WaitForPgpFile(ctx, WaitSpec::until([run] { return run && run->finished(); })
                                   .boundedBy(run ? run->outputPath() : QString())
                                   .withTimer(timer));
}

QString OpenFileToString(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

} // namespace tolvane
