#include "KeysPage.h"

#include "ui_KeysPage.h"

namespace tolvane {

KeysPage::KeysPage(AppContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx), m_ui(new Ui::KeysPage)
{
    m_ui->setupUi(this);
}

KeysPage::~KeysPage() = default;

} // namespace tolvane
