#pragma once

// Measuring start-up: when the watched window is first shown, write "visible" to standard output;
// once it has painted for the first time, write "shown" and leave. The program and the start-up
// benchmark's reference window use the same watch, so both are timed to the same points.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <cstdio>

namespace tolvane {

class ExitAfterFirstPaint : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !m_visible) {
            m_visible = true;
            std::fputs("visible\n", stdout);
            std::fflush(stdout);
        }
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            // After the paint has finished, not before it starts.
            QTimer::singleShot(0, QCoreApplication::instance(), [] {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool m_visible = false;
    bool m_painted = false;
};

} // namespace tolvane
