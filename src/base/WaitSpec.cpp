/*
 * Builds WaitSpec values: forFile waits for a file to meet a condition, and until waits for a
 * caller's test while keeping the run timer as it stands. Each setter changes a field or two and
 * returns the same spec, so calls can be chained.
 */
#include "WaitSpec.h"

namespace tolvane {

WaitSpec WaitSpec::forFile(const QString& path, FileCondition condition)
{
    WaitSpec spec;
    spec.path = path;
    spec.condition = condition;
    return spec;
}

WaitSpec WaitSpec::until(std::function<bool()> ready)
{
    WaitSpec spec;
    spec.timer = TimerStart::Keep;
    spec.ready = std::move(ready);
    return spec;
}

WaitSpec& WaitSpec::withTimer(TimerStart start)
{
    timer = start;
    return *this;
}

WaitSpec& WaitSpec::clearingQuit()
{
    clearsQuit = true;
    return *this;
}

WaitSpec& WaitSpec::watchingQuit()
{
    watchesQuit = true;
    return *this;
}

WaitSpec& WaitSpec::endedByQuit()
{
    quitEndsWait = true;
    return *this;
}

WaitSpec& WaitSpec::boundedBy(const QString& progress)
{
    // The order of the chained calls matters: boundedBy turns the run timer off, and a later
    // withTimer would turn it back on beside the progress bound.
    timer = TimerStart::None;
    boundByProgress = true;
    progressPath = progress;
    return *this;
}

WaitSpec& WaitSpec::forRun(std::shared_ptr<PgpRunRecord> record)
{
    run = std::move(record);
    return *this;
}

WaitSpec& WaitSpec::endingRunOnCancel()
{
    endsRunOnCancel = true;
    return *this;
}

} // namespace tolvane
