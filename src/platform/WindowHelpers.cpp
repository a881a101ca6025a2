/*
 * Places windows and sets the program-wide wait cursor, both through Qt's global screen and
 * override-cursor state.
 */
#include "WindowHelpers.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tolvane {

void CenterForm(QWidget* window)
{
    // A window not yet shown may have no screen, so the primary one stands in; with no screen at
    // all the window stays where it is.
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // expandedTo keeps the larger of frame and client size in each dimension, so a window not yet
    // framed still centres on its own size.
    const QSize size = window->frameGeometry().size().expandedTo(window->size());
    window->move(area.x() + (area.width() - size.width()) / 2,
                 area.y() + (area.height() - size.height()) / 2);
}

void SetBusyPointer()
{
    // Override cursors stack in Qt; keep exactly one so that the latest call wins.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void SetNormalPointer()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

} // namespace tolvane
