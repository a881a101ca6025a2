#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class KeysPage;
}

namespace tolvane {

class AppContext;

class KeysPage : public QWidget
{
    Q_OBJECT
public:
    explicit KeysPage(AppContext& ctx, QWidget* parent = nullptr);
    ~KeysPage() override;

private:
    AppContext& m_ctx;
    std::unique_ptr<Ui::KeysPage> m_ui;
};

} // namespace tolvane
