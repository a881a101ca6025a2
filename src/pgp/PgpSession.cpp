/*
 * Creates each context's PGP session on first use, as a child of the context, with its single-shot
 * run timer set to the scaled 45 s.
 */
#include "PgpSession.h"
#include "RunRecord.h"

#include "base/AppContext.h"

#include <cmath>

namespace tolvane {

PgpSession::PgpSession(QObject* parent) : QObject(parent)
{
    Timer1.setSingleShot(true);
    bool ok = false;
    const double scale = qEnvironmentVariable("TOLVANE_RUN_TIMER_SCALE").toDouble(&ok);
    if (ok && scale > 0)
        runTimerScale = scale;
    Timer1.setInterval(ScaledInterval(45000));
}

PgpSession::~PgpSession() = default;

int PgpSession::ScaledInterval(int ms) const
{
    // For example, a scale of 0.001 turns 45000 into 45 ms. The floor of 1 keeps a tiny scale from
    // giving a zero interval.
    return std::max(1, int(std::lround(ms * runTimerScale)));
}

PgpSession& Pgp(AppContext& ctx)
{
    if (!ctx.pgpSession)
        ctx.pgpSession = new PgpSession(&ctx);
    return *ctx.pgpSession;
}

const PgpSession& Pgp(const AppContext& ctx)
{
    return Pgp(const_cast<AppContext&>(ctx));
}

} // namespace tolvane
