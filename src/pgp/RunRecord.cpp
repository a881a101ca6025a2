/*
 * Gives each PGP run a set of files named run-<pid>-<n> in the runs folder and reads the run's
 * state back from them. The status file existing means PGP has ended, and its first bytes give the
 * exit status. A pid file gives the shell to signal, and the stderr copy gives the diagnostics.
 * WhenRunEnds polls from the event loop, while WaitForStoppedRuns and WaitForRunEnd block for a
 * bounded time. ClearRunFiles removes leftovers of instances that are no longer running.
 */
#include "RunRecord.h"

#include "PgpWait.h"

#include "base/AppContext.h"
#include "base/Files.h"
#include "base/RunWrapper.h"
#include "base/Text.h"
#include "platform/ProcessTree.h"
#include "platform/Prompts.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <signal.h>

namespace tolvane {

namespace {

constexpr qint64 kTailBytes = 64 * 1024;
constexpr int kMaxLineLength = 300;
// How long a stopped run's shell is looked for when it had not started PGP yet.
constexpr qint64 kStopGraceMs = 10000;

// Together with the process id, makes file names unique across runs and across instances sharing
// the folder.
QAtomicInt g_runNumber;

// The Arabic letter mark, LRM and RLM, the embeddings and overrides, and the isolates.
bool IsBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

// Works on UCS-4 so a character outside the BMP is kept or dropped whole. For example, "a", tab,
// "b", U+202E, "c", blank becomes "a bc" once trimmed.
QString CleanDiagnosticLine(const QString& line)
{
    QString out;
    out.reserve(line.size());
    for (const char32_t c : line.toUcs4()) {
        if (c == U'\t' || c == U'\n' || c == U'\r') {
            out += QLatin1Char(' ');
            continue;
        }
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || IsBidiControl(c) || c == 0xFEFF ||
            (c >= 0x2028 && c <= 0x2029))
            continue;
        out += QString::fromUcs4(&c, 1);
    }
    return out.trimmed();
}

PgpRunRecord::PgpRunRecord(const QString& directory)
{
    // For example, process 4242's third run gives "run-4242-3"; the pre-increment makes the first
    // run 1.
    const QString stem = QDir(directory).filePath(
        QStringLiteral("run-%1-%2").arg(QCoreApplication::applicationPid()).arg(++g_runNumber));
    m_statusPath = stem + QStringLiteral(".status");
    m_stderrPath = stem + QStringLiteral(".err");
    // Clears leftovers under the same names so a stale status file cannot make the new run look
    // finished.
    QFile::remove(m_statusPath);
    QFile::remove(m_statusPath + QStringLiteral(".part"));
    QFile::remove(m_stderrPath);
    QFile::remove(ShellPidFile(m_statusPath));
}

PgpRunRecord::~PgpRunRecord()
{
    QFile::remove(m_statusPath);
    QFile::remove(m_stderrPath);
    QFile::remove(ShellPidFile(m_statusPath));
    // A PGP still running writes its status later; the next start clears it.
    QFile::remove(m_statusPath + QStringLiteral(".part"));
}

void PgpRunRecord::markCancelled()
{
    m_cancelled = true;
}

void PgpRunRecord::markNotStarted(const QString& reason)
{
    // A null reason is stored as an empty but non-null string, so started() still reports not
    // started.
    m_startError = reason.isNull() ? QStringLiteral("") : reason;
}

bool PgpRunRecord::finished() const
{
    // A run never started counts as finished, so waits on it end at once.
    return !started() || QFile::exists(m_statusPath);
}

int PgpRunRecord::exitStatus() const
{
    if (!started())
        return -1;
    QFile file(m_statusPath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    // Reads at most 32 bytes; for example, "143\n" gives 143, and anything that is not a number
    // gives -1.
    const int status = file.read(32).trimmed().toInt(&ok);
    return ok ? status : -1;
}

qint64 PgpRunRecord::shellPid() const
{
    if (!started())
        return -1;
    QFile file(ShellPidFile(m_statusPath));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 pid = file.read(32).trimmed().toLongLong(&ok);
    // Rejects 0 and 1 as well as anything that is not a number.
    return ok && pid > 1 ? pid : -1;
}

bool PgpRunRecord::signalShell() const
{
    const qint64 pid = shellPid();
    // The status path is this run's alone: a recycled pid does not carry it.
    return pid > 0 && TerminateScriptChildren(pid, m_statusPath) > 0;
}

bool PgpRunRecord::stop()
{
    // Acts only once per record, and never on a run that has ended.
    if (m_stopped || finished())
        return false;
    m_stopped = true;
    if (signalShell())
        return true;
    // Keeps the record (and its files) until the late shell has been ended or given up on.
    QCoreApplication* app = QCoreApplication::instance();
    // Null when the record is not owned by a shared_ptr, in which case there is no retry. The copy
    // captured below keeps the record and its files alive until the timer ends.
    auto self = weak_from_this().lock();
    if (!app || !self)
        return false;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Parented to the application so the timer goes with it.
    auto* timer = new QTimer(app);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, self] {
        // Every 25 ms: stops once PGP has ended, once the shell was signalled, or after 10 s.
        if (self->finished() || self->signalShell() || clock->elapsed() > kStopGraceMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(kWaitPollMs);
    return false;
}

void WaitForStoppedRuns(const QList<std::shared_ptr<PgpRunRecord>>& runs, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // A null entry counts as ended.
    const auto allEnded = [&] {
        for (const auto& run : runs)
            if (run && !run->finished())
                return false;
        return true;
    };
    // Sleeps in 10 ms steps without running events; a timeout of 0 returns after a single check.
    while (!allEnded() && clock.elapsed() < timeoutMs)
        QThread::msleep(10);
}

QString PgpRunRecord::tail() const
{
    QFile file(m_stderrPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const qint64 size = file.size();
    // For example, a 100 KB copy is read from 36 KB on. A cut that splits a UTF-8 sequence makes
    // the decode fail, and the whole tail is then read as Latin-1.
    if (size > kTailBytes)
        file.seek(size - kTailBytes);
    const QByteArray bytes = file.read(kTailBytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

QStringList PgpRunRecord::diagnostics(int maxLines) const
{
    if (!m_startError.isNull())
        return {CleanDiagnosticLine(m_startError)};
    QStringList lines;
    const QStringList raw = tail().split(QLatin1Char('\n'));
    // Walks back from the last line and prepends each kept one, so the result keeps file order and
    // holds the last maxLines non-empty lines. The empty piece after a final newline is skipped.
    for (auto it = raw.crbegin(); it != raw.crend() && lines.size() < maxLines; ++it) {
        // A terminal line may be rewritten with CR: its last version is what was shown.
        const QString shown = it->section(QLatin1Char('\r'), -1, -1, QString::SectionSkipEmpty);
        QString line = CleanDiagnosticLine(shown);
        if (line.isEmpty())
            continue;
        if (line.size() > kMaxLineLength)
            line = line.left(kMaxLineLength) + QStringLiteral("...");
        lines.prepend(line);
    }
    return lines;
}

QString DescribeFailedRun(const AppContext& ctx, const PgpRunRecord& run, const QString& what)
{
    const QString nl = QStringLiteral("\r\n");
    QString text;
    if (!run.started()) {
        // Names the configured PGP program after the not-started text.
        text = ctx.LangText(Text::NotStarted) + nl + ctx.ConfigItem(Setting::PgpProgram);
    } else {
        text = ctx.LangText(Text::RunFailed);
        if (!what.isEmpty())
            text += nl + nl + ctx.LangText(Text::NoOutput) + nl + what;
        const int status = run.exitStatus();
        // The shell reports a program ended by signal n as 128 + n.
        if (status > 128 && status < 128 + 65)
            text += nl + nl + ctx.LangText(Text::StoppedBySignal) + QLatin1Char(' ') +
                    QString::number(status - 128);
        else if (status >= 0)
            text += nl + nl + ctx.LangText(Text::ExitStatus) + QLatin1Char(' ') +
                    QString::number(status);
    }
    const QStringList lines = run.diagnostics();
    if (!lines.isEmpty())
        text += nl + nl + ctx.LangText(Text::PgpSaid) + nl + lines.join(nl);
    return text;
}

void WhenRunEnds(AppContext& ctx, std::shared_ptr<PgpRunRecord> run,
                 std::function<void(AppContext&, const PgpRunRecord&)> done)
{
    // A negative idle time means the callback waits for the end only.
    WhenRunEnds(ctx, std::move(run), std::move(done), -1);
}

void WhenRunEnds(AppContext& ctx, std::shared_ptr<PgpRunRecord> run,
                 std::function<void(AppContext&, const PgpRunRecord&)> done, qint64 idleMs)
{
    if (!run || run->cancelled())
        return;
    // The timer belongs to the context: it goes with it, and the pointer tells the callback.
    auto* timer = new QTimer(&ctx);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Since the captured output last grew.
    auto sinceGrowth = std::make_shared<QElapsedTimer>();
    sinceGrowth->start();
    // Starts at -1, so the first tick always counts as growth and idle time is measured from that
    // tick.
    auto lastSize = std::make_shared<qint64>(-1);
    QPointer<AppContext> context(&ctx);
    QObject::connect(
        timer, &QTimer::timeout, timer,
        [timer, clock, sinceGrowth, lastSize, idleMs, run, context, done = std::move(done)] {
            if (!run->finished()) {
                // After 86,400,000 ms the timer is dropped without calling done.
                if (clock->elapsed() > 24LL * 3600 * 1000) {
                    timer->deleteLater();
                    return;
                }
                if (idleMs < 0)
                    return;
                const qint64 size = QFileInfo(run->outputPath()).size();
                if (size != *lastSize) {
                    *lastSize = size;
                    sinceGrowth->restart();
                }
                // For example, with idleMs 5000, done runs once the output size has stayed the
                // same for 5 s of ticks, even though PGP has not ended.
                if (sinceGrowth->elapsed() < idleMs)
                    return;
            }
            timer->stop();
            timer->deleteLater();
            // done runs only while the context still exists.
            if (context)
                done(*context, *run);
        });
    timer->start(100);
}

void ReportFailureWhenEnded(AppContext& ctx, std::shared_ptr<PgpRunRecord> run)
{
    WhenRunEnds(ctx, std::move(run), [](AppContext& context, const PgpRunRecord& ended) {
        // A context without prompts tells nothing. A cancelled run never gets here, because
        // WhenRunEnds returns before setting a timer for it.
        if (context.prompts && (!ended.started() || ended.exitStatus() != 0))
            context.prompts->message(DescribeFailedRun(context, ended, QString()));
    });
}

QString DescribeEndedWait(const AppContext& ctx, const PgpRunRecord* run, const QString& what)
{
    // A null run, or one still under way, means the time ran out.
    if (run && run->finished())
        return DescribeFailedRun(ctx, *run, what);
    return ctx.LangText(Text::NoOutputInTime);
}

const PgpRunRecord* WaitForRunEnd(const std::shared_ptr<PgpRunRecord>& run, int timeoutMs)
{
    if (!run)
        return nullptr;
    QElapsedTimer clock;
    clock.start();
    // Runs events for up to 20 ms and then sleeps 20 ms, in turns. The record is returned even
    // when time runs out, so callers check finished() themselves.
    while (!run->finished() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return run.get();
}

QString RunFileDirectory(const AppContext& ctx)
{
    // AppDir is joined without a separator. When the private folder cannot be made, files go
    // straight into AppDir.
    const QString dir = ctx.AppDir + QStringLiteral("runs/");
    if (!MakePrivateFolder(dir))
        return ctx.AppDir;
    return dir;
}

void ClearRunFiles(const AppContext& ctx)
{
    QDir dir(ctx.AppDir + QStringLiteral("runs"));
    if (!dir.exists())
        return;
    const QStringList names =
        dir.entryList({QStringLiteral("run-*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        // run-<pid>-<n>: a run of another instance still running is left alone.
        const qint64 pid = name.section(QLatin1Char('-'), 1, 1).toLongLong();
        if (pid > 0 && pid != QCoreApplication::applicationPid() && ::kill(pid_t(pid), 0) == 0)
            continue;
        dir.remove(name);
    }
}

} // namespace tolvane
