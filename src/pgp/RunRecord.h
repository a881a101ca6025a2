#pragma once

// What the program knows about one PGP run it started: whether PGP has ended, its exit status
// and its last diagnostic lines (a copy of its standard error). LaunchPgp makes one per run and
// keeps it in the context as lastRun; waits given the record end as soon as PGP has ended.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tolvane {

class AppContext;

class PgpRunRecord : public std::enable_shared_from_this<PgpRunRecord>
{
public:
    // Picks fresh file names in directory (which must exist) for the status and the copy.
    explicit PgpRunRecord(const QString& directory);
    // Removes the run's files.
    ~PgpRunRecord();
    PgpRunRecord(const PgpRunRecord&) = delete;
    PgpRunRecord& operator=(const PgpRunRecord&) = delete;

    const QString& statusPath() const { return m_statusPath; }
    const QString& stderrPath() const { return m_stderrPath; }
    // Where PGP's standard output is captured; empty when it is not (it goes to the terminal).
    const QString& outputPath() const { return m_outputPath; }
    void setOutputPath(const QString& path) { m_outputPath = path; }

    // Nothing was started: the user cancelled the passphrase window.
    void markCancelled();
    // PGP could not be started; reason as the system gave it.
    void markNotStarted(const QString& reason);

    bool cancelled() const { return m_cancelled; }
    bool started() const { return !m_cancelled && m_startError.isNull(); }
    // PGP has ended (or never started).
    bool finished() const;
    // The exit status once finished; -1 when unknown or never started.
    int exitStatus() const;
    // The last lines of PGP's standard error (at most maxLines, each at most 300 characters),
    // control and bidi characters removed, empty lines dropped; the start failure when it
    // never started. Reads at most the copy's last 64 KB.
    QStringList diagnostics(int maxLines = 10) const;

    // The pid of the shell that runs PGP (RunWrapper), as it noted it; -1 before it has, or when
    // nothing was started.
    qint64 shellPid() const;
    // Ends PGP and what it started (gpg) when the run is still under way: SIGTERM to every
    // process below the shell, once /proc shows the pid is still this run's shell. The shell
    // then notes the end (status 143) and exits, which closes its terminal window. When the
    // shell has not noted its pid or started PGP yet (a run cancelled as it starts, a terminal
    // still opening), it is looked for again for a few seconds, from the event loop. From now
    // on the run counts as stopped; true when PGP was signalled at once.
    bool stop();
    bool stopped() const { return m_stopped; }

private:
    QString tail() const;
    // SIGTERM to what the shell started; false when its pid is not known yet or it has started
    // nothing yet.
    bool signalShell() const;
    QString m_statusPath;
    QString m_stderrPath;
    QString m_outputPath;
    QString m_startError;
    bool m_cancelled = false;
    bool m_stopped = false;
};

// Removes control and bidi characters (line breaks become blanks), so that a file name or a
// message in PGP's output cannot reorder or fake the lines around it.
QString CleanDiagnosticLine(const QString& line);

// The message for a run that ended without its result: what failed (what, e.g. the output file
// that was not written), PGP's exit status and its last diagnostic lines.
QString DescribeFailedRun(const AppContext& ctx, const PgpRunRecord& run, const QString& what);

// For runs nobody waits for: calls done once PGP has ended, looking every 100 ms while the
// window stays usable. Not for a cancelled run, nor once the context is gone; gives up after a
// day.
void WhenRunEnds(AppContext& ctx, std::shared_ptr<PgpRunRecord> run,
                 std::function<void(AppContext&, const PgpRunRecord&)> done);
// The same for a run whose captured output is its result: done is also called (the run not
// finished) once that output has not grown for idleMs; a run that keeps writing is never cut
// off.
void WhenRunEnds(AppContext& ctx, std::shared_ptr<PgpRunRecord> run,
                 std::function<void(AppContext&, const PgpRunRecord&)> done, qint64 idleMs);

// For runs nobody waits for (key drops, adding keys): once PGP has ended, a failure (a status
// other than 0, or no start) is told with DescribeFailedRun. Gives up after a day.
void ReportFailureWhenEnded(AppContext& ctx, std::shared_ptr<PgpRunRecord> run);

// The message for a wait that ended without its result: the run's failure when it has ended,
// else message 61 (the time is up).
QString DescribeEndedWait(const AppContext& ctx, const PgpRunRecord* run, const QString& what);

// Waits at most timeoutMs, without running events, for stopped runs to have ended (their shells
// note the end within milliseconds of the signal), so that nothing a cancelled PGP writes can be
// taken for a later run's output.
void WaitForStoppedRuns(const QList<std::shared_ptr<PgpRunRecord>>& runs, int timeoutMs = 2000);

// Waits at most timeoutMs for a run that is about to end (it has written its last file) to have
// ended, so that its exit status can be told; returns the record.
const PgpRunRecord* WaitForRunEnd(const std::shared_ptr<PgpRunRecord>& run, int timeoutMs = 2000);

// Where run records keep their files: the program directory's "runs" folder, created owner-only.
// Files a crashed run left there are removed by ClearRunFiles at start.
QString RunFileDirectory(const AppContext& ctx);
void ClearRunFiles(const AppContext& ctx);

} // namespace tolvane
