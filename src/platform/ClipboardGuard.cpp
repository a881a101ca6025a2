#include "ClipboardGuard.h"

#include "Clipboard.h"

namespace tolvane {

ClipboardGuard::ClipboardGuard(Clipboard& clipboard, QObject* parent)
    : QObject(parent), m_clipboard(clipboard)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ClipboardGuard::clearIfUnchanged);
}

ClipboardGuard::~ClipboardGuard()
{
    clearIfUnchanged();
}

void ClipboardGuard::put(const QString& text, int delayMs)
{
    m_clipboard.setSensitiveText(text);
    m_text = text;
    m_guarding = true;
    m_timer.stop();
    if (delayMs > 0)
        m_timer.start(delayMs);
}

void ClipboardGuard::clearIfUnchanged()
{
    m_timer.stop();
    if (!m_guarding)
        return;
    m_guarding = false;
    // The clipboard may turn line ends into the platform's own: compared without them.
    auto plain = [](QString s) { return s.remove(QLatin1Char('\r')); };
    if (plain(m_clipboard.text()) == plain(m_text))
        m_clipboard.clear();
    m_text.fill(QLatin1Char('\0'));
    m_text.clear();
}

int ClipboardClearDelayMs(const QString& itemValue, int defaultSeconds)
{
    bool ok = false;
    const int seconds = itemValue.trimmed().toInt(&ok);
    if (!ok || seconds < 0)
        return defaultSeconds * 1000;
    // At most a day: the timer's range, and long enough for anyone.
    return std::min(seconds, 86400) * 1000;
}

} // namespace tolvane
