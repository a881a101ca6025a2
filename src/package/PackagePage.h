#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class PackagePage;
}

namespace tolvane {

class AppContext;

class PackagePage : public QWidget
{
    Q_OBJECT
public:
    explicit PackagePage(AppContext& ctx, QWidget* parent = nullptr);
    ~PackagePage() override;

private:
    AppContext& m_ctx;
    std::unique_ptr<Ui::PackagePage> m_ui;
};

} // namespace tolvane
