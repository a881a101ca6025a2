/*
 * Builds the assistance page's designer form on itself and keeps the shared context.
 */
#include "AssistancePage.h"

#include "ui_AssistancePage.h"

namespace tolvane {

AssistancePage::AssistancePage(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_ui(new Ui::AssistancePage)
{
    m_ui->setupUi(this);
}

AssistancePage::~AssistancePage() = default;

} // namespace tolvane
