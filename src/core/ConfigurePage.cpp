/*
 * Builds the configure page's designer form on itself and keeps the shared context.
 */
#include "ConfigurePage.h"

#include "ui_ConfigurePage.h"

namespace tolvane {

ConfigurePage::ConfigurePage(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_ui(new Ui::ConfigurePage)
{
    m_ui->setupUi(this);
}

ConfigurePage::~ConfigurePage() = default;

} // namespace tolvane
