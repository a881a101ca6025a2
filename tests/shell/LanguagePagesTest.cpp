// Switched to German, no page shows English: every caption, label, tab title, tooltip and
// accessible name on every tab of every page, the key tree's and the file browser's menus, the
// clipboard viewer and the package page's file dialogs come from the language file.
#include "TestSupport.h"
#include "actions/ClipboardViewer.h"
#include "shell/LanguageSwitch.h"
#include "shell/MainWindow.h"
#include "shell/Startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Each shown text of a page with the control it belongs to, on every tab of its tab sets.
std::map<QString, QString> ShownTexts(QWidget* page)
{
    std::map<QString, QString> texts;
    auto add = [&](QWidget* w, const QString& kind, const QString& text) {
        const QString t = text.trimmed();
        if (!t.isEmpty())
            texts.emplace(t, w->objectName() + QLatin1Char(' ') + kind);
    };
    auto collect = [&] {
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            if (auto* label = qobject_cast<QLabel*>(w))
                add(w, QStringLiteral("text"), label->text());
            if (auto* button = qobject_cast<QAbstractButton*>(w))
                add(w, QStringLiteral("text"), button->text());
            if (auto* group = qobject_cast<QGroupBox*>(w))
                add(w, QStringLiteral("title"), group->title());
            if (auto* edit = qobject_cast<QLineEdit*>(w))
                add(w, QStringLiteral("placeholder"), edit->placeholderText());
            if (auto* bar = qobject_cast<QTabBar*>(w))
                for (int i = 0; i < bar->count(); ++i)
                    add(w->parentWidget(), QStringLiteral("tab"), bar->tabText(i));
            add(w, QStringLiteral("tooltip"), w->toolTip());
            add(w, QStringLiteral("name"), w->accessibleName());
            add(w, QStringLiteral("description"), w->accessibleDescription());
        }
    };
    collect();
    for (QTabWidget* inner : page->findChildren<QTabWidget*>()) {
        for (int tab = 1; tab < inner->count(); ++tab) {
            inner->setCurrentIndex(tab);
            collect();
        }
        inner->setCurrentIndex(0);
    }
    return texts;
}

// The entries of the key tree's context menu.
std::map<QString, QString> TreeMenuTexts(QWidget* keysPage)
{
    std::map<QString, QString> texts;
    auto* tree = keysPage->findChild<QWidget*>(QStringLiteral("keyTree"));
    if (!tree)
        return texts;
    QTimer::singleShot(0, [&texts] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                if (!action->isSeparator())
                    texts.emplace(QStringLiteral("menu: ") + action->text(),
                                  QStringLiteral("tree menu"));
            menu->close();
        }
    });
    emit tree->customContextMenuRequested(QPoint(5, 5));
    return texts;
}

// The file browser's menu and the clipboard viewer's title and text name.
std::map<QString, QString> ActionsWindowTexts(QWidget* actionsPage, TestContext& t)
{
    std::map<QString, QString> texts;
    if (auto* menu = actionsPage->findChild<QMenu*>(QStringLiteral("filemenu")))
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                texts.emplace(QStringLiteral("menu: ") + action->text(),
                              QStringLiteral("file menu"));
    ClipboardViewer viewer(t.clipboard, [&t](Text n) { return t.ctx.LangText(n); });
    texts.emplace(viewer.windowTitle(), QStringLiteral("clipboard viewer title"));
    for (QWidget* w : viewer.findChildren<QWidget*>())
        if (!w->accessibleName().isEmpty())
            texts.emplace(w->accessibleName(), w->objectName() + QStringLiteral(" name"));
    return texts;
}

// The titles of the package page's file dialogs (add a file, save, load, load for viewing).
std::map<QString, QString> PackageDialogTexts(QWidget* packagePage, TestContext& t)
{
    std::map<QString, QString> texts;
    t.prompts.clear();
    for (const char* button : {"addFileButton", "saveButton", "loadButton", "viewButton"})
        if (auto* b = packagePage->findChild<QAbstractButton*>(QLatin1String(button)))
            b->click();
    for (const ScriptedPrompts::Record& r : t.prompts.records())
        texts.emplace(QStringLiteral("dialog: ") + r.title, QStringLiteral("file dialog"));
    return texts;
}

std::map<QString, QString> PageTexts(const QString& language, int index)
{
    auto appDir = MakeFixtureAppDir();
    QFile::copy(SourceDataDir() + language + QStringLiteral(".lng"),
                appDir->path() + language + QStringLiteral(".lng"));
    appDir->items = TranslateYesNoItems(
        appDir->items, *ReadYesNoWords(SourceDataDir() + QStringLiteral("english.lng")),
        *ReadYesNoWords(SourceDataDir() + language + QStringLiteral(".lng")));
    appDir->setItem(Setting::Language, language);
    QTemporaryDir pgp;
    qputenv("PGPPATH", pgp.path().toLocal8Bit());
    TestContext t;
    t.load(*appDir);
    t.ctx.AppDir = appDir->path();
    t.ctx.SetConfigItem(18, QStringLiteral("http://127.0.0.1:1/"));
    MainWindow window(t.ctx);
    if (!StartupSequence(t.ctx, window, {}))
        return {};
    // An empty listing stands for the keyring, so the key page does not wait for PGP.
    QFile listing(t.ctx.KeysFile);
    if (!listing.open(QIODevice::WriteOnly))
        return {};
    listing.close();
    window.show();
    window.findChild<QTabWidget*>(QStringLiteral("pageTabs"))->setCurrentIndex(index);
    auto texts = ShownTexts(window.page(index));
    if (index == MainWindow::Keys)
        texts.merge(TreeMenuTexts(window.page(index)));
    if (index == MainWindow::Actions)
        texts.merge(ActionsWindowTexts(window.page(index), t));
    if (index == MainWindow::Package)
        texts.merge(PackageDialogTexts(window.page(index), t));
    return texts;
}

} // namespace

TEST(LanguagePages, GermanLeavesNoEnglishOnAnyPage)
{
    // The program's name and the arrows read the same in every language.
    const std::set<QString> same = {"Tolvane for PGP", "Tolvane", "for", "PGP", "<", ">"};
    for (int index = 0; index < MainWindow::PageCount; ++index) {
        SCOPED_TRACE(index);
        const auto english = PageTexts(QStringLiteral("english"), index);
        const auto german = PageTexts(QStringLiteral("german"), index);
        ASSERT_FALSE(german.empty());
        if (index == MainWindow::Keys) {
            EXPECT_EQ(std::count_if(german.begin(), german.end(),
                                    [](const auto& t) { return t.second == "tree menu"; }),
                      11); // with "Back up my key", "Restore a backup" and "Revoke this key"
        }
        if (index == MainWindow::Actions) {
            EXPECT_EQ(std::count_if(german.begin(), german.end(),
                                    [](const auto& t) { return t.second == "file menu"; }),
                      5);
            EXPECT_EQ(german.count(QStringLiteral("Zwischenablage - Tolvane for PGP")), 1u);
        }
        if (index == MainWindow::Package) {
            EXPECT_EQ(std::count_if(german.begin(), german.end(),
                                    [](const auto& t) { return t.second == "file dialog"; }),
                      4);
        }
        QStringList left;
        for (const auto& [text, where] : german)
            if (english.count(text) && !same.count(text))
                left << where + QStringLiteral(": ") + text;
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char('\n')).toStdString();
    }
}
