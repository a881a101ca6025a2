#include "PackagePage.h"

#include "ui_PackagePage.h"

namespace tolvane {

PackagePage::PackagePage(AppContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx), m_ui(new Ui::PackagePage)
{
    m_ui->setupUi(this);
}

PackagePage::~PackagePage() = default;

} // namespace tolvane
