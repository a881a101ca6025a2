// Selecting a page of the main window, and the manual on the Assistance page.
#include "TestSupport.h"
#include "actions/ActionsPage.h"
#include "base/ResultFacts.h"
#include "keys/KeysPage.h"
#include "platform/HtmlViewer.h"
#include "shell/AssistancePage.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLineEdit>
#include <QPalette>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tolvane;
using namespace tolvane::test;

TEST(ConfigPageSwitch, RefreshesThePageThatBecomesVisible)
{
    auto appDir = MakeFixtureAppDir();
    TestContext t;
    t.load(*appDir);
    MainWindow window(t.ctx);
    // Every page exists before the refreshes are watched.
    for (int page = 0; page < MainWindow::PageCount; ++page)
        ASSERT_TRUE(window.page(page));
    // Each refresh leaves a mark: the command line box loses a hand edit; the key tree takes
    // a listing that grows by one key per selection.
    auto* commandLine = window.actionsPage()->findChild<QLineEdit*>("commandline");
    auto* readKeys = window.keysPage()->findChild<QCheckBox*>("readkeys");
    ASSERT_TRUE(commandLine && readKeys);
    int listed = 0;
    const auto prime = [&] {
        ++listed;
        QByteArray listing = "Type bits/keyID    Date       User ID\r\n";
        for (int i = 0; i < listed; ++i)
            listing += QStringLiteral("pub  1024/%1 2000/01/01 Key %2\r\n")
                           .arg(QString::number(0x10000000 + i, 16).toUpper())
                           .arg(i)
                           .toLatin1();
        ASSERT_TRUE(WriteFile(t.ctx.KeysFile, listing));
        readKeys->setChecked(true);
        commandLine->setText("hand-edited");
    };
    const auto refreshes = [&] {
        QStringList calls;
        if (commandLine->text() != "hand-edited")
            calls << "makecommandline";
        if (int(window.keysPage()->keyTable().size()) == listed)
            calls << "ReadKeyring";
        return calls;
    };
    QStringList calls;
    HtmlViewer* viewer = window.assistancePage()->viewer();
    int requests = 0;
    QObject::connect(viewer, &HtmlViewer::retrievalStarted, [&] { ++requests; });

    auto* tabs = window.findChild<QTabWidget*>("pageTabs");
    ASSERT_TRUE(tabs);
    const auto select = [&](int page) {
        prime();
        tabs->setCurrentIndex(page);
        calls = refreshes();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "page " << page;
    };

    select(1);
    EXPECT_EQ(calls, QStringList{"ReadKeyring"});
    select(2);
    EXPECT_TRUE(calls.isEmpty());
    select(3);
    EXPECT_TRUE(calls.isEmpty());
    select(0);
    EXPECT_EQ(calls, QStringList{"makecommandline"});

    // The first visit of the Assistance page loads the manual, once.
    select(4);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(requests, 1);
    ASSERT_TRUE(WaitUntil([&] { return viewer->tag == "done"; }));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(viewer->url(), HelpPageUrl());
    EXPECT_TRUE(viewer->browser()->toPlainText().contains("Tolvane for PGP"));
    select(2);
    select(4);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(t.prompts.records().empty());

    // A failed load is reported and clears the mark, so the next visit asks again.
    select(3);
    viewer->load(QUrl::fromLocalFile(appDir->path() + "no-such-page.html"));
    ASSERT_TRUE(WaitUntil([&] { return !t.prompts.records().empty(); }));
    const QString msg = t.prompts.messages().value(0);
    EXPECT_TRUE(msg.startsWith(t.ctx.LangText(Text(56)) + "\r\n\r\n")) << msg.toStdString();
    EXPECT_GT(msg.size(), t.ctx.LangText(Text(56)).size() + 4);
    EXPECT_TRUE(viewer->tag.isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const int before = requests;
    select(4);
    EXPECT_EQ(requests, before + 1);
    ASSERT_TRUE(WaitUntil([&] { return viewer->tag == "done"; }));
}

// A page is built by its first visit or by the first call another page makes on it, and shown
// as if it had always been there; such calls work before and after.
TEST(ConfigPageSwitch, PagesAreBuiltOnFirstUse)
{
    auto appDir = MakeFixtureAppDir();
    TestContext t;
    t.load(*appDir);
    MainWindow window(t.ctx);
    window.show();
    for (int page = MainWindow::Keys; page < MainWindow::PageCount; ++page)
        EXPECT_FALSE(window.isPageBuilt(page)) << page;

    auto* tabs = window.findChild<QTabWidget*>("pageTabs");
    ASSERT_TRUE(tabs);
    tabs->setCurrentIndex(MainWindow::Configure);
    ASSERT_TRUE(window.isPageBuilt(MainWindow::Configure));
    EXPECT_TRUE(window.page(MainWindow::Configure)->isVisible());
    EXPECT_FALSE(window.isPageBuilt(MainWindow::Package));

    // A package call through the context builds the package page, which then answers that call
    // and the next.
    ASSERT_EQ(&t.ctx.pages(), static_cast<PageServices*>(&window));
    t.ctx.pages().PackageCheck(appDir->path() + "no-such-result.asc", ResultFacts{});
    EXPECT_TRUE(window.isPageBuilt(MainWindow::Package));
    EXPECT_FALSE(window.page(MainWindow::Package)->isVisible());
    t.ctx.pages().PackageCheck(appDir->path() + "no-such-result.asc", ResultFacts{});
    EXPECT_TRUE(t.prompts.records().empty()) << t.prompts.texts().join("|").toStdString();
    tabs->setCurrentIndex(MainWindow::Package);
    EXPECT_TRUE(window.page(MainWindow::Package)->isVisible());
}

// Every page of the shipped manual links only to pages and pictures that exist.
TEST(ConfigHelpPage, ManualLinksResolve)
{
    const QString root = HelpPageUrl().toLocalFile();
    ASSERT_TRUE(QFileInfo::exists(root)) << root.toStdString();
    const QDir dir = QFileInfo(root).dir();
    static const QRegularExpression ref(QStringLiteral("(?:href|src)=\"([^\"]+)\""));
    static const QRegularExpression anchor(QStringLiteral("(?:id|name)=\"([^\"]+)\""));
    int pages = 0;
    QDirIterator it(dir.path(), {"*.html"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString page = it.next();
        ++pages;
        const QString text = QString::fromUtf8(ReadFile(page));
        for (auto m = ref.globalMatch(text); m.hasNext();) {
            const QString target = m.next().captured(1);
            if (target.startsWith("http://") || target.startsWith("https://"))
                continue;
            const QUrl resolved = QUrl::fromLocalFile(page).resolved(QUrl(target));
            const QString file = resolved.toLocalFile();
            EXPECT_TRUE(QFileInfo::exists(file))
                << page.toStdString() << " -> " << target.toStdString();
            if (resolved.hasFragment() && file.endsWith(".html")) {
                QStringList ids;
                const QString targetText = QString::fromUtf8(ReadFile(file));
                for (auto a = anchor.globalMatch(targetText); a.hasNext();)
                    ids << a.next().captured(1);
                EXPECT_TRUE(ids.contains(resolved.fragment()))
                    << page.toStdString() << " -> " << target.toStdString();
            }
        }
    }
    EXPECT_GT(pages, 0);
}

// The manual follows the language, and its colours follow the palette: on a dark window the
// headings and shaded boxes stay readable.
TEST(ConfigHelpPage, LanguageAndPalette)
{
    EXPECT_TRUE(HelpPageUrl("german").toLocalFile().endsWith("/help/german/index.html"));
    EXPECT_TRUE(HelpPageUrl("english").toLocalFile().endsWith("/help/index.html"));
    EXPECT_TRUE(HelpPageUrl("klingon").toLocalFile().endsWith("/help/index.html"));
    const QString german = QString::fromUtf8(ReadFile(HelpPageUrl("german").toLocalFile()));
    EXPECT_TRUE(german.contains("<html lang=\"de\">"));
    EXPECT_TRUE(german.contains("Schlüssel"));

    // Contrast of the heading colour against the window it is shown on.
    const auto contrast = [](const QColor& a, const QColor& b) {
        const auto lum = [](const QColor& c) {
            const auto ch = [](double v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
        };
        const double x = lum(a), y = lum(b);
        return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
    };
    for (const QColor& window : {QColor(Qt::white), QColor(0xef, 0xef, 0xef),
                                 QColor(0x20, 0x20, 0x20), QColor(Qt::black)}) {
        QPalette palette;
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::Base, window);
        EXPECT_GE(contrast(AccentColor(palette), window), 4.5) << window.name().toStdString();
        EXPECT_TRUE(HelpStyleSheet(palette).contains(AccentColor(palette).name()));
    }
}

// A window too narrow for the Actions page's two columns (large scaling on a small screen) puts
// the options below the input instead of scrolling sideways: every option and GO stay within
// the page's width. Wide again, the columns stand side by side.
TEST(ActionsPageWidth, NarrowWindowStacksTheColumnsWideWindowPutsThemSideBySide)
{
    auto appDir = MakeFixtureAppDir();
    TestContext t;
    t.load(*appDir);
    MainWindow window(t.ctx);
    window.show();
    auto* scroll = window.findChild<QScrollArea*>("pageScroll0");
    auto* input = window.actionsPage()->findChild<QWidget*>("inputTabs");
    auto* output = window.actionsPage()->findChild<QWidget*>("outputTabs");
    auto* go = window.actionsPage()->findChild<QWidget*>("goButton");
    ASSERT_TRUE(scroll && input && output && go);
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };
    const struct
    {
        QSize size;
        bool sideBySide;
    } cases[] = {
        {{940, 660}, true},
        {{624, 464}, false}, // 1280x1024 at a scale of 2
        {{940, 660}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.width());
        window.resize(c.size);
        settle();
        EXPECT_EQ(output->mapTo(window.actionsPage(), QPoint()).x() >
                      input->mapTo(window.actionsPage(), QPoint()).x(),
                  c.sideBySide);
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(go->mapTo(scroll->widget(), QPoint(go->width(), 0)).x(),
                  scroll->viewport()->width());
    }
}
