#include "AppContext.h"

#include <cmath>

namespace tolvane {

void KeySubset::append(const QString& userId, const QString& keyId)
{
    m_entries.push_back({userId, keyId});
    emit changed();
}

void KeySubset::removeAt(int index)
{
    if (index < 0 || index >= int(m_entries.size()))
        return;
    m_entries.erase(m_entries.begin() + index);
    emit changed();
}

void KeySubset::clear()
{
    m_entries.clear();
    emit changed();
}

AppContext::AppContext()
{
    Timer1.setSingleShot(true);
    bool ok = false;
    const double scale = qEnvironmentVariable("TOLVANE_RUN_TIMER_SCALE").toDouble(&ok);
    if (ok && scale > 0)
        runTimerScale = scale;
    Timer1.setInterval(ScaledInterval(45000));
}

AppContext::~AppContext() = default;

int AppContext::ScaledInterval(int ms) const
{
    return std::max(1, int(std::lround(ms * runTimerScale)));
}

} // namespace tolvane
