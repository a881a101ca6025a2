/*
 * Declares the configure tab page, built from a designer form; it holds a reference to AppContext,
 * which must outlive it.
 */
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class ConfigurePage;
}

namespace tolvane {

class AppContext;

class ConfigurePage : public QWidget
{
    Q_OBJECT
public:
    explicit ConfigurePage(AppContext& ctx, QWidget* parent = nullptr);
    ~ConfigurePage() override;

private:
    AppContext& m_ctx;
    std::unique_ptr<Ui::ConfigurePage> m_ui;
};

} // namespace tolvane
