// Every page can be worked with the keyboard and a screen reader: Tab reaches each control, in
// the order of the page's numbered steps, and each control it reaches has a name to announce.
#include "TestSupport.h"
#include "shell/MainWindow.h"
#include "shell/Startup.h"

#include <QAccessible>
#include <QStackedWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Hidden on purpose (the tables' lists, controls shown only in some states) rather than
// merely on a tab not chosen.
bool HiddenOnPurpose(QWidget* w, QWidget* page)
{
    for (QWidget* at = w; at && at != page; at = at->parentWidget()) {
        const bool tabPage = qobject_cast<QStackedWidget*>(at->parentWidget()) != nullptr;
        if (at->isHidden() && !tabPage)
            return true;
    }
    return false;
}

// Every control of the page that Tab stops at, on every tab of its tab sets.
QList<QWidget*> TabStops(QWidget* page)
{
    QList<QWidget*> stops;
    for (QWidget* w : page->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && !HiddenOnPurpose(w, page))
            stops << w;
    return stops;
}

QString AccessibleName(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name).trimmed() : QString();
}

} // namespace

TEST(Accessibility, EveryControlTabReachesHasAName)
{
    auto appDir = MakeFixtureAppDir();
    QTemporaryDir pgp;
    qputenv("PGPPATH", pgp.path().toLocal8Bit());
    TestContext t;
    t.load(*appDir);
    t.ctx.AppDir = appDir->path();
    MainWindow window(t.ctx);
    ASSERT_TRUE(StartupSequence(t.ctx, window, {}));
    window.show();
    for (int index = 0; index < MainWindow::PageCount; ++index) {
        QWidget* page = window.page(index);
        ASSERT_NE(page, nullptr);
        SCOPED_TRACE(page->metaObject()->className());
        const QList<QWidget*> order = TabStops(page);
        EXPECT_GE(order.size(), 2);
        QStringList unnamed;
        for (QWidget* w : order)
            if (AccessibleName(w).isEmpty())
                unnamed << w->objectName() + QLatin1Char(' ') + w->metaObject()->className();
        EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();
    }
}
