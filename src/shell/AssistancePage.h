#pragma once

#include <QUrl>
#include <QWidget>

#include <memory>

class QColor;
class QPalette;

namespace Ui {
class AssistancePage;
}

namespace tolvane {

class AppContext;
class HtmlViewer;

// The address of the manual we ship, in the language of Setting::Language when there is one for
// it (else English); fixed in the program, not a setting.
QUrl HelpPageUrl(const QString& language = QString());

// The program's blue for a palette: the logo's dark blue on a light window, a light blue on a
// dark one.
QColor AccentColor(const QPalette& palette);

// The help page's colours from a palette: headings in the accent colour, shaded boxes in its
// alternate base colour with its text colour.
QString HelpStyleSheet(const QPalette& palette);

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
