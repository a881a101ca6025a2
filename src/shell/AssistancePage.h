#pragma once

#include <QUrl>
#include <QWidget>

#include <memory>

namespace Ui {
class AssistancePage;
}

namespace tolvane {

class AppContext;
class HtmlViewer;

// The address of the manual we ship; fixed in the program, not a setting.
QUrl HelpPageUrl();

// The Assistance page: the manual, shown in the viewer `assistance`.
class AssistancePage : public QWidget
{
    Q_OBJECT
public:
    explicit AssistancePage(AppContext& ctx, QWidget* parent = nullptr);
    ~AssistancePage() override;

    HtmlViewer* viewer() const;
    // Asks the viewer for the manual's first page.
    void loadHelpPage();

private:
    void updateNavigation();

    AppContext& m_ctx;
    std::unique_ptr<Ui::AssistancePage> m_ui;
};

} // namespace tolvane
