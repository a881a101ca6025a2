#include "ActionsPage.h"

#include "ui_ActionsPage.h"

namespace tolvane {

ActionsPage::ActionsPage(AppContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx), m_ui(new Ui::ActionsPage)
{
    m_ui->setupUi(this);
}

ActionsPage::~ActionsPage() = default;

} // namespace tolvane
