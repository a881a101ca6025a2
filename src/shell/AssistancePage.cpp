#include "AssistancePage.h"

#include "Startup.h"
#include "base/AppContext.h"
#include "platform/HtmlViewer.h"
#include "platform/Prompts.h"
#include "platform/WindowHelpers.h"
#include "ui_AssistancePage.h"

namespace tolvane {

QUrl HelpPageUrl()
{
    return QUrl::fromLocalFile(ShippedDataDir() + QStringLiteral("help/index.html"));
}

AssistancePage::AssistancePage(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_ui(new Ui::AssistancePage)
{
    m_ui->setupUi(this);
    HtmlViewer* viewer = m_ui->assistance;
    // The manual links to the web for further reading; a file elsewhere is not ours to show.
    viewer->setAllowedSchemes(
        {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https")});

    connect(viewer, &HtmlViewer::retrievalStarted, this, [] { SetBusyPointer(); });
    connect(viewer, &HtmlViewer::retrievalEnded, this, [this] {
        SetNormalPointer();
        m_ui->assistance->tag = QStringLiteral("done");
        updateNavigation();
    });
    connect(viewer, &HtmlViewer::loadError, this, [this](const QString& description) {
        SetNormalPointer();
        m_ctx.prompts->message(m_ctx.LangText(Text::ErrorOccurred) + QStringLiteral("\r\n\r\n") +
                               description);
        m_ui->assistance->tag.clear();
        updateNavigation();
    });
    connect(m_ui->helpBack, &QToolButton::clicked, viewer, &HtmlViewer::back);
    connect(m_ui->helpForward, &QToolButton::clicked, viewer, &HtmlViewer::forward);
    connect(m_ui->helpContents, &QToolButton::clicked, this, &AssistancePage::loadHelpPage);
    updateNavigation();
}

AssistancePage::~AssistancePage() = default;

HtmlViewer* AssistancePage::viewer() const
{
    return m_ui->assistance;
}

void AssistancePage::loadHelpPage()
{
    m_ui->assistance->load(HelpPageUrl());
}

void AssistancePage::updateNavigation()
{
    m_ui->helpBack->setEnabled(m_ui->assistance->canGoBack());
    m_ui->helpForward->setEnabled(m_ui->assistance->canGoForward());
}

} // namespace tolvane
