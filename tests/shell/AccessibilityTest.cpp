// Every page can be worked with the keyboard and a screen reader: Tab reaches each control, in
// the order of the page's numbered steps, and each control it reaches has a name to announce.
#include "TestSupport.h"
#include "shell/MainWindow.h"
#include "shell/Startup.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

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

// The name of the control with the focus: a tab bar by its tab set, a combo box's editor by the
// combo box.
QString FocusName(QWidget* w)
{
    if (!w)
        return QStringLiteral("(none)");
    if (qobject_cast<QTabBar*>(w) || qobject_cast<QComboBox*>(w->parentWidget()))
        return w->parentWidget()->objectName();
    return w->objectName();
}

// Presses Tab from the main page tabs until the focus is back there, naming each stop once (a
// help browser's links are stops inside one control). Stops after `limit` presses: a loop.
QStringList TabWalk(QTabBar* start, int limit = 80)
{
    start->setFocus(Qt::TabFocusReason);
    QStringList walk;
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* f = QApplication::focusWidget();
        if (f == start)
            return walk;
        if (walk.isEmpty() || walk.last() != FocusName(f))
            walk << FocusName(f);
    }
    walk << QStringLiteral("(loop)");
    return walk;
}

} // namespace

TEST(Accessibility, TabFollowsEachPageInOrderAndComesBack)
{
    auto appDir = MakeFixtureAppDir();
    QTemporaryDir pgp;
    qputenv("PGPPATH", pgp.path().toLocal8Bit());
    TestContext t;
    t.load(*appDir);
    t.ctx.AppDir = appDir->path();
    // The keyserver tab opens its page: nothing listens there, so it fails at once.
    t.ctx.SetConfigItem(18, QStringLiteral("http://127.0.0.1:1/"));
    MainWindow window(t.ctx);
    ASSERT_TRUE(StartupSequence(t.ctx, window, {}));
    // An empty listing stands for the keyring, so the key page does not wait for PGP.
    QFile listing(t.ctx.KeysFile);
    ASSERT_TRUE(listing.open(QIODevice::WriteOnly));
    listing.close();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* pages = window.findChild<QTabWidget*>(QStringLiteral("pageTabs"));
    ASSERT_NE(pages, nullptr);

    // The order a user meets on each page as it opens: the page's steps top to bottom.
    const struct
    {
        int page;
        QStringList order;
    } cases[] = {
        {MainWindow::Actions,
         {"inputTabs", "inputFile", "driveBox", "folderTree", "pattern", "fileList", "encrypt",
          "decrypt", "sign", "asciiarmour", "inputfileistext", "wipeinputfile", "commandline",
          "outputTabs", "outputto", "selectedkeys", "whichkeys", "addtagline", "goButton"}},
        {MainWindow::Keys,
         {"keyTabs", "keyFilter", "keyTree", "keyDetails", "subsetList", "refreshButton",
          "refreshWithSigsButton", "signIcon", "clipboardIcon", "fileIcon", "mailIcon",
          "trashIcon"}},
        {MainWindow::Package,
         {"packageSubject", "compose", "addFileButton", "attachmentList", "loadButton",
          "saveButton", "viewButton", "clearButton"}},
        {MainWindow::Configure,
         {"configureTabs", "settingsList", "settingValue", "saveSettingButton", "wizardButton"}},
        {MainWindow::Assistance, {"helpContents", "browser"}},
    };
    for (const auto& c : cases) {
        QWidget* page = window.page(c.page);
        SCOPED_TRACE(page->metaObject()->className());
        pages->setCurrentIndex(c.page);
        EXPECT_EQ(TabWalk(pages->tabBar()), c.order);

        // On every other tab of the page's tab sets Tab still reaches each control shown there
        // and finds its way out of the page.
        for (QTabWidget* inner : page->findChildren<QTabWidget*>()) {
            for (int tab = 1; tab < inner->count(); ++tab) {
                inner->setCurrentIndex(tab);
                const QStringList walk = TabWalk(pages->tabBar());
                SCOPED_TRACE((inner->objectName() + QLatin1Char(' ') + walk.join(QLatin1Char(' ')))
                                 .toStdString());
                EXPECT_FALSE(walk.contains(QStringLiteral("(loop)")));
                for (QWidget* w : TabStops(page)) {
                    if (w->isVisible() && w->isEnabled() && !qobject_cast<QTabBar*>(w)) {
                        EXPECT_TRUE(walk.contains(FocusName(w))) << w->objectName().toStdString();
                    }
                }
            }
            inner->setCurrentIndex(0);
        }
    }
}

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
