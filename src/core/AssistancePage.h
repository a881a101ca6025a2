/*
 * Declares the assistance tab page, built from a designer form; it holds a reference to
 * AppContext, which must outlive it.
 */
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class AssistancePage;
}

namespace tolvane {

class AppContext;

class AssistancePage : public QWidget
{
    Q_OBJECT
public:
    explicit AssistancePage(AppContext& ctx, QWidget* parent = nullptr);
    ~AssistancePage() override;

private:
    AppContext& m_ctx;
    std::unique_ptr<Ui::AssistancePage> m_ui;
};

} // namespace tolvane
