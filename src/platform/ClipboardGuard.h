#pragma once

// Sensitive text on the clipboard does not stay there: it is cleared after a delay, and when the
// guard ends (the program exits), but only while the clipboard still holds exactly that text, so
// that whatever the user copied since is left alone.

#include <QObject>
#include <QString>
#include <QTimer>

namespace tolvane {

class Clipboard;

class ClipboardGuard : public QObject
{
    Q_OBJECT
public:
    explicit ClipboardGuard(Clipboard& clipboard, QObject* parent = nullptr);
    ~ClipboardGuard() override;

    // Puts text on the clipboard marked sensitive; clears it after delayMs (never when 0 or
    // less). A later call replaces the earlier text and its delay.
    void put(const QString& text, int delayMs);
    // Clears the clipboard now if it still holds the guarded text.
    void clearIfUnchanged();

private:
    Clipboard& m_clipboard;
    QString m_text;
    bool m_guarding = false;
    QTimer m_timer;
};

// Setting::ClipboardClearDelay as milliseconds: seconds, the default when empty or not a number, 0
// = never.
int ClipboardClearDelayMs(const QString& itemValue, int defaultSeconds);

} // namespace tolvane
