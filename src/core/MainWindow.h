#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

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

// The main window: one five-page tab control; every function lives on one of its pages.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~MainWindow() override;

    ActionsPage* actionsPage() const { return m_actions; }
    KeysPage* keysPage() const { return m_keys; }
    PackagePage* packagePage() const { return m_package; }
    ConfigurePage* configurePage() const { return m_configure; }
    AssistancePage* assistancePage() const { return m_assistance; }

    // The splash window is closed at the first paint while introvisible is set.
    void setSplash(QWidget* splash) { m_splash = splash; }
    void closeSplash();
    bool introVisible() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onPageChanged(int index);

    AppContext& m_ctx;
    std::unique_ptr<Ui::MainWindow> m_ui;
    ActionsPage* m_actions = nullptr;
    KeysPage* m_keys = nullptr;
    PackagePage* m_package = nullptr;
    ConfigurePage* m_configure = nullptr;
    AssistancePage* m_assistance = nullptr;
    QPointer<QWidget> m_splash;
};

} // namespace tolvane
