/*
 * Builds the main window: it creates the five pages as children, puts them in the tab control, and
 * runs a refresh hook from AppContext when some pages are shown. It also publishes ShowPage so
 * other code can switch tabs, and closes the splash window at the first paint.
 */
#include "MainWindow.h"

#include "AppContext.h"
#include "AssistancePage.h"
#include "ConfigurePage.h"
#include "SplashWindow.h"
#include "actions/ActionsPage.h"
#include "keys/KeysPage.h"
#include "package/PackagePage.h"
#include "platform/HtmlViewer.h"
#include "platform/WindowHelpers.h"
#include "ui_MainWindow.h"

namespace tolvane {

MainWindow::MainWindow(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_ui(new Ui::MainWindow)
{
    m_ui->setupUi(this);
    // The hidden introvisible check box works only as a flag that says whether the splash is still
    // up.
    m_ui->introvisible->setVisible(false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);

    m_actions = new ActionsPage(ctx, this);
    m_keys = new KeysPage(ctx, this);
    m_package = new PackagePage(ctx, this);
    m_configure = new ConfigurePage(ctx, this);
    m_assistance = new AssistancePage(ctx, this);
    // Design texts; start-up replaces them from the language table.
    m_ui->SSTab1->addTab(m_actions, QStringLiteral("Actions"));
    m_ui->SSTab1->addTab(m_keys, QStringLiteral("Key Mgmt."));
    m_ui->SSTab1->addTab(m_package, QStringLiteral("Package"));
    m_ui->SSTab1->addTab(m_configure, QStringLiteral("Configure"));
    m_ui->SSTab1->addTab(m_assistance, QStringLiteral("Assistance"));
    m_ui->SSTab1->setCurrentIndex(0);

    connect(m_ui->SSTab1, &QTabWidget::currentChanged, this, &MainWindow::onPageChanged);
    // The lambda captures this, so the destructor clears ShowPage; otherwise a later call would
    // reach a destroyed window.
    m_ctx.ShowPage = [this](int page) { m_ui->SSTab1->setCurrentIndex(page); };
}

MainWindow::~MainWindow()
{
    m_ctx.ShowPage = nullptr;
}

void MainWindow::closeSplash()
{
    // Unchecking first means only the first paint while the flag is set closes the splash; later
    // paints do nothing.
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
    // The pointer stays busy while a page refreshes; the hooks are installed elsewhere and may be
    // unset, so each is tested before it is called.
    SetBusyPointer();
    switch (index) {
    case 0:
        if (m_ctx.makecommandline)
            m_ctx.makecommandline();
        break;
    case 1:
        if (m_ctx.ReadKeyring)
            m_ctx.ReadKeyring();
        break;
    case 4:
        // The manual is loaded on the first visit and again after a failed load.
        if (m_assistance->viewer()->tag != QLatin1String("done"))
            m_assistance->loadHelpPage();
        SetNormalPointer();
        break;
    default:
        break;
    }
    SetNormalPointer();
}

} // namespace tolvane
