#pragma once

#include "base/PageServices.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace Ui {
class MainWindow;
}

namespace tolvane {

class AppContext;
class ActionsPage;
class KeysPage;
class PackagePage;
class ConfigurePage;
class AssistancePage;
class SplashWindow;

// Makes a window no larger than the screen's free area (the frame and title bar allowed for).
void FitToScreen(QWidget* window);

// The main window: one five-page tab control; every function lives on one of its pages.
//
// Only the first page is built with the window. The others are built on their first visit, or
// when another page first calls on them through the context's page services (listing the
// keyring, building a package): most sessions never open most pages, and start-up should not
// pay for them.
class MainWindow : public QWidget, public PageServices
{
    Q_OBJECT
public:
    enum Page
    {
        Actions,
        Keys,
        Package,
        Configure,
        Assistance,
        PageCount
    };

    explicit MainWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Each accessor builds its page if it does not exist yet.
    ActionsPage* actionsPage() const { return m_actions; }
    KeysPage* keysPage();
    PackagePage* packagePage();
    AssistancePage* assistancePage();
    // The page at `index`, built if need be.
    QWidget* page(int index);
    bool isPageBuilt(int index) const;

    // What start-up did to the controls of the pages built so far, to be done to each page
    // built later (its captions, the lists start-up fills).
    void setPageSetup(std::function<void(QWidget*)> setup) { m_pageSetup = std::move(setup); }

    // The splash window is closed at the first paint while introvisible is set.
    void setSplash(QWidget* splash) { m_splash = splash; }
    void closeSplash();
    bool introVisible() const;

    // --- page services ---
    void CreateKeyFile(const QString& params) override;
    void ReadKeyring() override;
    void PackageInput(const QString& recipients, const QString& waitPath) override;
    void PackageCheck(const QString& waitPath, const ResultFacts& facts) override;
    void CreatePackage(const QString& outputFile) override;
    void OpenPackageForViewing(const QString& fileName) override;
    void ShowPage(int page) override;
    void ShowStatus(const QString& text) override;
    void ShowOutputStatus(const QString& text, const QString& folder) override;
    void SetBrowserStartDirectory(const QString& directory) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onPageChanged(int index);

    AppContext& m_ctx;
    std::unique_ptr<Ui::MainWindow> m_ui;
    ActionsPage* m_actions = nullptr;
    QWidget* m_actionsView = nullptr; // the Actions page's scroll viewport
    // The tab of each page; a page not built yet has an empty holder there.
    std::array<QWidget*, PageCount> m_holders{};
    std::array<QWidget*, PageCount> m_pages{};
    std::function<void(QWidget*)> m_pageSetup;
    QLabel* m_status = nullptr;
    QPushButton* m_openFolder = nullptr; // beside the status line after a file was written
    QString m_outputFolder;
    QPointer<QWidget> m_splash;
};

} // namespace tolvane
