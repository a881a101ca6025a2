#include "MainWindow.h"

#include "AssistancePage.h"
#include "ConfigurePage.h"
#include "SplashWindow.h"
#include "actions/ActionsPage.h"
#include "base/AppContext.h"
#include "keys/KeysPage.h"
#include "package/PackagePage.h"
#include "platform/HtmlViewer.h"
#include "platform/WindowHelpers.h"
#include "ui_MainWindow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tolvane {

struct MainWindow::PageHooks
{
    std::function<void(const QString&)> createKeyFile;
    std::function<void()> readKeyring;
    std::function<void(const QString&)> createPackage;
    std::function<void(const QString&)> openPackageForViewing;
    std::function<void(const QString&, const QString&)> packageInput;
    std::function<void(const QString&)> packageCheck;
};

MainWindow::MainWindow(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_ui(new Ui::MainWindow), m_hooks(new PageHooks)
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
    // Design texts; start-up replaces them from the language table.
    m_ui->SSTab1->addTab(m_holders[Actions], QStringLiteral("Actions"));
    m_ui->SSTab1->addTab(m_holders[Keys], QStringLiteral("Key Mgmt."));
    m_ui->SSTab1->addTab(m_holders[Package], QStringLiteral("Package"));
    m_ui->SSTab1->addTab(m_holders[Configure], QStringLiteral("Configure"));
    m_ui->SSTab1->addTab(m_holders[Assistance], QStringLiteral("Assistance"));
    m_ui->SSTab1->setCurrentIndex(0);
    installPageHooks();

    connect(m_ui->SSTab1, &QTabWidget::currentChanged, this, &MainWindow::onPageChanged);
    m_ctx.ShowPage = [this](int page) { m_ui->SSTab1->setCurrentIndex(page); };

    // The status line: where GO's output went. Plain text, selectable, so a path can be copied.
    auto* status = new QLabel(this);
    status->setObjectName(QStringLiteral("statusline"));
    status->setTextFormat(Qt::PlainText);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // a long path: no wider
    m_ui->mainLayout->addWidget(status);
    m_ctx.ShowStatus = [status](const QString& text) {
        status->setText(text);
        status->setToolTip(text);
    };
}

MainWindow::~MainWindow()
{
    // The pages' own destructors clear their hooks; the stand-ins for pages never built point
    // into this window and go too.
    for (int i = Keys; i < PageCount; ++i)
        delete m_pages[i];
    m_ctx.ShowPage = nullptr;
    m_ctx.ShowStatus = nullptr;
    m_ctx.CreateKeyFile = nullptr;
    m_ctx.ReadKeyring = nullptr;
    m_ctx.CreatePackage = nullptr;
    m_ctx.OpenPackageForViewing = nullptr;
    m_ctx.PackageInput = nullptr;
    m_ctx.PackageCheck = nullptr;
}

void MainWindow::installPageHooks()
{
    PageHooks& h = *m_hooks;
    h.createKeyFile = [this](const QString& sParams) { keysPage()->CreateKeyFile(sParams); };
    h.readKeyring = [this] { keysPage()->ReadKeyring(); };
    h.createPackage = [this](const QString& sOutputFile) {
        packagePage()->CreatePackage(sOutputFile);
    };
    h.openPackageForViewing = [this](const QString& sFileName) {
        packagePage()->OpenPackageForViewing(sFileName);
    };
    h.packageInput = [this](const QString& sRecipients, const QString& sWaitPath) {
        packagePage()->PackageInput(sRecipients, sWaitPath);
    };
    h.packageCheck = [this](const QString& sWaitPath) { packagePage()->PackageCheck(sWaitPath); };
    m_ctx.CreateKeyFile = std::ref(h.createKeyFile);
    m_ctx.ReadKeyring = std::ref(h.readKeyring);
    m_ctx.CreatePackage = std::ref(h.createPackage);
    m_ctx.OpenPackageForViewing = std::ref(h.openPackageForViewing);
    m_ctx.PackageInput = std::ref(h.packageInput);
    m_ctx.PackageCheck = std::ref(h.packageCheck);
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

ConfigurePage* MainWindow::configurePage()
{
    return static_cast<ConfigurePage*>(page(Configure));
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
        if (m_ctx.makecommandline)
            m_ctx.makecommandline();
        break;
    case Keys:
        if (m_ctx.ReadKeyring)
            m_ctx.ReadKeyring();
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
