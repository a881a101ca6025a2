/*
 * Shows the shipped HTML manual in an embedded viewer styled from the desktop palette, with back,
 * forward and contents buttons. The viewer's load signals drive the busy pointer, an error message
 * and the enabling of the arrows, so all three follow each retrieval.
 */
#include "AssistancePage.h"

#include "Startup.h"
#include "base/AppContext.h"
#include "platform/HtmlViewer.h"
#include "platform/Prompts.h"
#include "platform/WindowHelpers.h"
#include "ui_AssistancePage.h"

#include <QColor>
#include <QFileInfo>
#include <QPalette>
#include <QTextBrowser>
#include <QTextDocument>

namespace tolvane {

QUrl HelpPageUrl(const QString& language)
{
    // A language's own manual when it ships one (help/german/index.html), else the English one.
    const QString own =
        ShippedDataDir() + QStringLiteral("help/") + language + QStringLiteral("/index.html");
    // For language "german" the path is the data directory plus help/german/index.html; an empty
    // language or a missing file falls back to help/index.html.
    if (!language.isEmpty() && QFileInfo::exists(own))
        return QUrl::fromLocalFile(own);
    return QUrl::fromLocalFile(ShippedDataDir() + QStringLiteral("help/index.html"));
}

QColor AccentColor(const QPalette& palette)
{
    // A window lightness below 128 marks a dark background, which gets the light blue; a light
    // background gets the dark blue.
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(0x8f, 0xb0, 0xff)
                                                             : QColor(0x1f, 0x3f, 0xbf);
}

QString HelpStyleSheet(const QPalette& palette)
{
    // The page's colours come from the desktop's palette, so that a dark one keeps the headings
    // and the shaded boxes readable.
    const QString heading = AccentColor(palette).name();
    const QString shade = palette.color(QPalette::AlternateBase).name();
    const QString text = palette.color(QPalette::Text).name();
    // Headings h1 and h2 get the accent colour; .note boxes and table headers get the
    // alternate-base background with the normal text colour.
    return QStringLiteral("h1, h2 { color: %1; }\n.note, th { background-color: %2; color: %3; }\n")
        .arg(heading, shade, text);
}

AssistancePage::AssistancePage(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_ui(new Ui::AssistancePage)
{
    m_ui->setupUi(this);
    HtmlViewer* viewer = m_ui->assistance;
    // Set before any page loads, because a default style sheet applies to HTML set into the
    // document afterwards.
    viewer->browser()->document()->setDefaultStyleSheet(HelpStyleSheet(palette()));
    // The manual links to the web for further reading; a file elsewhere is not ours to show.
    viewer->setAllowedSchemes(
        {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https")});

    connect(viewer, &HtmlViewer::retrievalStarted, this, [] { SetBusyPointer(); });
    connect(viewer, &HtmlViewer::retrievalEnded, this, [this] {
        SetNormalPointer();
        // The tag marks that the last retrieval completed; the error path clears it.
        m_ui->assistance->tag = QStringLiteral("done");
        updateNavigation();
    });
    connect(viewer, &HtmlViewer::loadError, this, [this](const QString& description) {
        SetNormalPointer();
        // The two line breaks put a blank line between the general error text and the description.
        m_ctx.prompts->message(m_ctx.LangText(Text::ErrorOccurred) + QStringLiteral("\r\n\r\n") +
                               description);
        m_ui->assistance->tag.clear();
        updateNavigation();
    });
    connect(m_ui->helpBack, &QToolButton::clicked, viewer, &HtmlViewer::back);
    connect(m_ui->helpForward, &QToolButton::clicked, viewer, &HtmlViewer::forward);
    connect(m_ui->helpContents, &QToolButton::clicked, this, &AssistancePage::loadHelpPage);
    // Sets the arrows once for the empty history, before anything loads.
    updateNavigation();
}

AssistancePage::~AssistancePage() = default;

HtmlViewer* AssistancePage::viewer() const
{
    return m_ui->assistance;
}

void AssistancePage::loadHelpPage()
{
    // Reads the language setting at each press, so the contents button follows a changed language.
    m_ui->assistance->load(HelpPageUrl(m_ctx.ConfigItem(Setting::Language)));
}

void AssistancePage::updateNavigation()
{
    m_ui->helpBack->setEnabled(m_ui->assistance->canGoBack());
    m_ui->helpForward->setEnabled(m_ui->assistance->canGoForward());
}

} // namespace tolvane
