#pragma once

// Waiting for what PGP writes. A wait sleeps in a nested event loop woken by a short poll timer
// and by the run timer, so the window stays usable and other operations can run (and nest)
// meanwhile; it never spins. Each wait is described by a WaitSpec built from one of its named
// constructors:
//
//     LaunchPgp(ctx, {{"-kxa", "0x1234ABCD", out}});
//     SetRunTimeout(ctx, 64000);
//     switch (WaitForPgpFile(ctx, WaitSpec::forFile(out).forRun(Pgp(ctx).lastRun))) { ... }
//
// A wait given the run's record ends (Ended) once PGP has ended without writing the file, so a
// failed run is told at once instead of after the whole interval.

#include "PgpSession.h"
#include "base/WaitSpec.h"

#include <QString>

#include <functional>
#include <memory>

namespace tolvane {

class AppContext;

enum class WaitEnd
{
    Ready,     // the file condition holds
    TimeUp,    // the run timer ran out (or, for bounded waits, no progress for one interval)
    Cancelled, // quit was set, the run was stopped, or the program is ending
    Ended,     // the run ended (or was never started) without the condition holding
};

WaitEnd WaitForPgpFile(AppContext& ctx, const WaitSpec& spec);

// Waits until a run whose output is captured (StartPgpRun with outputFile) has ended: then its
// output is complete. Not limited by the run timer but bounded by progress: TimeUp when the
// output has not grown for one interval. Does not look at quit.
WaitEnd WaitForCapturedRun(AppContext& ctx, const std::shared_ptr<PgpRunRecord>& run,
                           TimerStart timer = TimerStart::None);

// The whole content of a file as one string (UTF-8, or Latin-1 when it is not valid UTF-8),
// line breaks kept; empty when it cannot be read.
QString OpenFileToString(const QString& fileName);

// How often a wait looks at its file, in milliseconds.
inline constexpr int kWaitPollMs = 25;

// Stops the waits in progress (the run timer and the quit flag) and ends the PGP runs of those
// waiting with endingRunOnCancel, waiting briefly for them to have ended: what a cancelled PGP
// would still write must not become the next run's output.
void CancelPgpWaits(AppContext& ctx);

// Restart = disable then enable, so that a full interval begins.
void RestartRunTimer(AppContext& ctx);
// GO and the wizard set the interval to 64 s before their waits. The interval is scaled by the
// session's runTimerScale (tests shrink it).
void SetRunTimeout(AppContext& ctx, int milliseconds);

} // namespace tolvane
