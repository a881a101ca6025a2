#include "MainWindow.h"

#include "AssistancePage.h"
#include "ConfigurePage.h"
#include "SplashWindow.h"
#include "actions/ActionsPage.h"
#include "actions/InputBrowser.h"
#include "base/AppContext.h"
#include "keys/KeysPage.h"
#include "package/PackagePage.h"
#include "platform/HtmlViewer.h"
#include "platform/ProcessStarter.h"
#include "platform/WindowHelpers.h"
#include "ui_MainWindow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tolvane {

MainWindow::MainWindow(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_ui(new Ui::MainWindow)
{
    m_ui->setupUi(this);
    m_ui->introvisible->setVisible(false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);

    m_actions = new ActionsPage(ctx, this);
    m_pages[Actions] = m_holders[Actions] = m_actions;
    for (int i = Keys; i < PageCount; ++i) {
        auto* holder = new QWidget(this);
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        m_holders[i] = holder;
    }
    // Design texts; start-up replaces them from the language table. Each page scrolls when the
    // window is smaller than it (a small screen, or large scaling), so GO stays reachable.
    const char* designTexts[] = {"Actions", "Key Mgmt.", "Package", "Configure", "Assistance"};
    for (int i = 0; i < PageCount; ++i) {
        auto* scroll = new QScrollArea(m_ui->pageTabs);
        scroll->setObjectName(QStringLiteral("pageScroll%1").arg(i));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // Not a stop of its own for the Tab key: the page's controls are.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setWidget(m_holders[i]);
        if (i == Actions) {
            // The Actions page takes one column when its two do not fit side by side.
            m_actionsView = scroll->viewport();
            m_actionsView->installEventFilter(this);
        }
        m_ui->pageTabs->addTab(scroll, QString::fromLatin1(designTexts[i]));
    }
    m_ui->pageTabs->setCurrentIndex(0);
    // Every tab's name stays in sight, without arrows to scroll the tabs: a page too wide for
    // the window scrolls as a whole instead.
    for (auto* tabs : findChildren<QTabWidget*>())
        tabs->setUsesScrollButtons(false);

    connect(m_ui->pageTabs, &QTabWidget::currentChanged, this, &MainWindow::onPageChanged);

    // The status line: where GO's output went. Plain text, selectable, so a path can be copied.
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusline"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path makes it no wider.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_openFolder = new QPushButton(this);
    m_openFolder->setObjectName(QStringLiteral("openOutputFolder"));
    m_openFolder->setVisible(false);
    connect(m_openFolder, &QPushButton::clicked, this, [this] {
        if (m_ctx.starter && !m_outputFolder.isEmpty())
            m_ctx.starter->openFolder(m_outputFolder);
    });
    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_openFolder);
    m_ui->mainLayout->addLayout(statusRow);
    m_ctx.setPages(this);
    FitToScreen(this);
}

void FitToScreen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    // Room for the window frame and title bar, which the window's size leaves out.
    const QSize room = screen->availableGeometry().size() - QSize(16, 48);
    const QSize wanted = window->size().boundedTo(room);
    if (wanted != window->size())
        window->resize(wanted);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_actionsView && event->type() == QEvent::Resize)
        m_actions->fitToWidth(m_actionsView->width());
    return QWidget::eventFilter(watched, event);
}

MainWindow::~MainWindow()
{
    // The viewport outlives this part of the window: no resize of it may reach a page gone.
    if (m_actionsView)
        m_actionsView->removeEventFilter(this);
    // No call from a page on its way out may build another page.
    if (&m_ctx.pages() == this)
        m_ctx.setPages(nullptr);
    for (int i = Keys; i < PageCount; ++i)
        delete m_pages[i];
}

void MainWindow::CreateKeyFile(const QString& params)
{
    keysPage()->CreateKeyFile(params);
}

void MainWindow::ReadKeyring()
{
    keysPage()->ReadKeyring();
}

void MainWindow::PackageInput(const QString& recipients, const QString& waitPath)
{
    packagePage()->PackageInput(recipients, waitPath);
}

void MainWindow::PackageCheck(const QString& waitPath, const ResultFacts& facts)
{
    packagePage()->PackageCheck(waitPath, facts);
}

void MainWindow::CreatePackage(const QString& outputFile)
{
    packagePage()->CreatePackage(outputFile);
}

void MainWindow::OpenPackageForViewing(const QString& fileName)
{
    packagePage()->OpenPackageForViewing(fileName);
}

void MainWindow::ShowPage(int page)
{
    m_ui->pageTabs->setCurrentIndex(page);
}

void MainWindow::ShowStatus(const QString& text)
{
    m_status->setText(text);
    m_status->setToolTip(text);
    m_outputFolder.clear();
    m_openFolder->setVisible(false);
}

void MainWindow::ShowOutputStatus(const QString& text, const QString& folder)
{
    ShowStatus(text);
    m_outputFolder = folder;
    m_openFolder->setText(m_ctx.LangText(Text::OpenFolder));
    m_openFolder->setToolTip(folder);
    m_openFolder->setVisible(!folder.isEmpty());
}

void MainWindow::SetBrowserStartDirectory(const QString& directory)
{
    m_actions->browser()->setStartDirectory(directory);
}

bool MainWindow::isPageBuilt(int index) const
{
    return index >= 0 && index < PageCount && m_pages[index];
}

QWidget* MainWindow::page(int index)
{
    if (index < 0 || index >= PageCount)
        return nullptr;
    if (m_pages[index])
        return m_pages[index];
    QWidget* holder = m_holders[index];
    QWidget* built = nullptr;
    switch (index) {
    case Keys:
        built = new KeysPage(m_ctx, holder);
        break;
    case Package:
        built = new PackagePage(m_ctx, holder);
        break;
    case Configure:
        built = new ConfigurePage(m_ctx, holder);
        break;
    case Assistance:
        built = new AssistancePage(m_ctx, holder);
        break;
    default:
        break;
    }
    m_pages[index] = built;
    for (auto* tabs : built->findChildren<QTabWidget*>())
        tabs->setUsesScrollButtons(false);
    holder->layout()->addWidget(built);
    if (m_pageSetup)
        m_pageSetup(built);
    if (holder->isVisible())
        built->show();
    return built;
}

KeysPage* MainWindow::keysPage()
{
    return static_cast<KeysPage*>(page(Keys));
}

PackagePage* MainWindow::packagePage()
{
    return static_cast<PackagePage*>(page(Package));
}

AssistancePage* MainWindow::assistancePage()
{
    return static_cast<AssistancePage*>(page(Assistance));
}

void MainWindow::closeSplash()
{
    if (m_ui->introvisible->isChecked()) {
        m_ui->introvisible->setChecked(false);
        if (m_splash)
            m_splash->close();
    }
}

bool MainWindow::introVisible() const
{
    return m_ui->introvisible->isChecked();
}

void MainWindow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    closeSplash();
}

void MainWindow::onPageChanged(int index)
{
    SetBusyPointer();
    page(index);
    switch (index) {
    case Actions:
        m_actions->makecommandline();
        break;
    case Keys:
        keysPage()->ReadKeyring();
        break;
    case Assistance:
        // The manual is loaded on the first visit and again after a failed load.
        if (assistancePage()->viewer()->tag != QLatin1String("done"))
            assistancePage()->loadHelpPage();
        break;
    default:
        break;
    }
    SetNormalPointer();
}

} // namespace tolvane
