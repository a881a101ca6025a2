#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class ActionsPage;
}

namespace tolvane {

class AppContext;

class ActionsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ActionsPage(AppContext& ctx, QWidget* parent = nullptr);
    ~ActionsPage() override;

private:
    AppContext& m_ctx;
    std::unique_ptr<Ui::ActionsPage> m_ui;
};

} // namespace tolvane
