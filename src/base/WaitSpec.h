#pragma once

// What a wait for PGP's files waits for (pgp/PgpWait.h carries it out): the file and its
// condition, how the run timer and the quit flag count, and the run whose end also ends it.

#include <QString>

#include <functional>
#include <memory>

namespace tolvane {

class PgpRunRecord;

enum class FileCondition
{
    Exists,   // a file (not a directory) is found at the path
    NonEmpty, // its length is not 0; a missing file counts as length 0
};
enum class TimerStart
{
    Restart, // a full interval of the run timer begins
    Enable,  // started only when not running; a countdown already running continues
    Keep,    // consulted as it stands: neither started nor restarted (a second wait sharing
             // the countdown of the first)
    None,    // the run timer is not used
};

struct WaitSpec
{
    // A file at path; a full interval of the run timer begins.
    static WaitSpec forFile(const QString& path, FileCondition condition = FileCondition::Exists);
    // A condition of the caller's; the run timer is consulted as the caller has set it.
    static WaitSpec until(std::function<bool()> ready);

    // The run timer as given instead.
    WaitSpec& withTimer(TimerStart start);
    // The quit flag is cleared as the wait begins.
    WaitSpec& clearingQuit();
    // A set quit ends the whole operation silently (Cancelled).
    WaitSpec& watchingQuit();
    // A set quit ends only this wait (Cancelled).
    WaitSpec& endedByQuit();
    // Not limited by the run timer: TimeUp once progressPath has not changed its size for one
    // interval; a long run that keeps writing is never cut off.
    WaitSpec& boundedBy(const QString& progressPath);
    // Ended once this run has ended (or was never started) without the condition holding;
    // Cancelled once the run has been stopped (PgpRunRecord::stop).
    WaitSpec& forRun(std::shared_ptr<PgpRunRecord> run);
    // A cancelled wait ends its run too: CancelPgpWaits stops it at once, and so does a wait
    // ended by a set quit. (Any wait for a run stops it when the program is ending.)
    WaitSpec& endingRunOnCancel();

    QString path;
    FileCondition condition = FileCondition::Exists;
    TimerStart timer = TimerStart::Restart;
    bool clearsQuit = false;
    bool watchesQuit = false;  // a set quit ends the whole operation silently
    bool quitEndsWait = false; // a set quit ends only this wait (the key listing's first wait)
    // Let pending events run this many times per pass; the wait always sleeps between passes.
    int eventsPerPass = 1;
    // For waits that would otherwise have no limit: the run timer is not consulted; instead the
    // wait ends with TimeUp when progressPath (the waited file when empty) has not changed its
    // size for one run-timer interval. A long run that keeps writing is never cut off.
    bool boundByProgress = false;
    QString progressPath;
    // When set, replaces the file condition (GO waits for output written by this very run).
    std::function<bool()> ready;
    // The PGP run whose output this is: the wait ends with Ended once PGP has ended (or was
    // never started) and the condition still does not hold, and with Cancelled once the run
    // has been stopped.
    std::shared_ptr<PgpRunRecord> run;
    bool endsRunOnCancel = false;
};

} // namespace tolvane
