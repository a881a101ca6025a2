#include "KeyserverTab.h"

#include "KeyDetailsLoader.h"
#include "KeyFinder.h"
#include "KeyOperations.h"
#include "base/AppContext.h"
#include "base/KeyData.h"
#include "base/PgpArguments.h"
#include "base/Text.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpSession.h"
#include "pgp/RunRecord.h"
#include "platform/HtmlViewer.h"
#include "platform/Prompts.h"
#include "platform/WindowHelpers.h"

#include <QPushButton>
#include <QSet>
#include <QTextBrowser>
#include <QToolButton>

namespace tolvane {

namespace {

const QString NewLines = QStringLiteral("\r\n\r\n");

} // namespace

KeyserverTab::KeyserverTab(AppContext& ctx, KeyDetailsLoader& details,
                           const KeyserverControls& controls, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_details(details), m_controls(controls)
{
    m_controls.view->setAllowedSchemes({QStringLiteral("http"), QStringLiteral("https")});
    m_controls.view->setMaxBytes(HtmlViewer::kDefaultMaxBytes);
    m_finder = new KeyFinder(this);
    connect(m_finder, &KeyFinder::finished, this, [this](const KeyLookupResult& result) {
        m_controls.view->browser()->setPlainText(DescribeKeyLookup(m_ctx, result));
        pageTextComplete();
    });
}

void KeyserverTab::tabChanged(int index)
{
    SetBusyPointer();
    if (index == 1 && m_controls.view->tag != QLatin1String("done"))
        m_controls.view->load(QUrl(m_ctx.ConfigItem(Setting::KeyserverPage)));
    SetNormalPointer();
}

void KeyserverTab::retrievalStarted()
{
    SetBusyPointer();
    updateNavigation();
}

void KeyserverTab::retrievalEnded()
{
    SetNormalPointer();
    m_controls.view->tag = QStringLiteral("done");
    updateNavigation();
}

void KeyserverTab::pageTextComplete()
{
    // What the view shows, not the page's source: markup can hide a block from the eye.
    const QString text = m_controls.view->browser()->toPlainText();
    m_controls.addKeys->setEnabled(text.contains(QLatin1String("BEGIN PGP PUBLIC KEY")) &&
                                   text.contains(QLatin1String("END PGP PUBLIC KEY")));
    SetNormalPointer();
    updateNavigation();
}

void KeyserverTab::loadFailed(const QString& description)
{
    SetNormalPointer();
    // Said in the page itself: opening the tab without a network is no error to click away.
    m_controls.view->browser()->setPlainText(m_ctx.LangText(Text::KeyserverPageUnreachable) +
                                             QStringLiteral("\n\n") + description);
    m_controls.addKeys->setEnabled(false);
    m_controls.view->tag.clear();
    updateNavigation();
}

void KeyserverTab::addShownKeys()
{
    // Only the public key blocks the view shows, and only once the user has seen which keys
    // they are.
    const ShownKeyBlocks shown = FindShownKeyBlocks(m_controls.view->browser()->toPlainText());
    QString secretNote;
    if (shown.secretBlocks > 0)
        secretNote = NewLines + m_ctx.LangText(Text::SecretKeysLeftOut) + QLatin1Char(' ') +
                     QString::number(shown.secretBlocks);
    if (shown.unreadableBlocks > 0)
        secretNote += NewLines + m_ctx.LangText(Text::UnreadableBlocksLeftOut) + QLatin1Char(' ') +
                      QString::number(shown.unreadableBlocks);
    if (shown.publicBlocks.isEmpty()) {
        m_ctx.prompts->message(m_ctx.LangText(Text::NoShownKey) + secretNote);
        return;
    }
    if (!m_ctx.prompts->question(m_ctx.LangText(Text::AddShownKeys) + NewLines +
                                 DescribeShownKeys(shown.keys) + secretNote))
        return;
    if (!WriteScratchFile(
            m_ctx, m_ctx.OutputTempFile,
            (shown.publicBlocks.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()))
        return;
    // The blocks are the packets read here, armoured anew; PGP refuses them when GnuPG finds a
    // key in them that was not shown.
    LaunchPgp(m_ctx, AddShownKeysArguments(m_ctx.OutputTempFile, OnlyKeysArgument(shown.keys)),
              false);
    ReportFailureWhenEnded(m_ctx, Pgp(m_ctx).lastRun);
}

void KeyserverTab::reset()
{
    m_finder->stop();
    SetBusyPointer();
    m_controls.view->tag.clear();
    m_controls.view->load(QUrl(m_ctx.ConfigItem(Setting::KeyserverPage)));
    SetNormalPointer();
}

void KeyserverTab::updateNavigation()
{
    m_controls.back->setEnabled(m_controls.view->canGoBack());
    m_controls.forward->setEnabled(m_controls.view->canGoForward());
}

QUrl KeyserverTab::searchUrl(const QString& text) const
{
    // The standard HKP index query on the server of the configured page.
    const QUrl page(m_ctx.ConfigItem(Setting::KeyserverPage));
    QUrl url;
    url.setScheme(page.scheme());
    url.setAuthority(page.authority());
    url.setPath(QStringLiteral("/pks/lookup"));
    url.setQuery(QStringLiteral("search=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(text.trimmed())) +
                     QStringLiteral("&op=index"),
                 QUrl::StrictMode);
    return url;
}

void KeyserverTab::search(const QString& text)
{
    if (text.trimmed().isEmpty())
        return;
    // An address or a key id is looked up where keys are published; other text is the
    // keyserver's own search page.
    QSet<QString> held;
    for (const KeyDetails& key : m_details.details())
        held.insert(key.fingerprint.toUpper().remove(QLatin1Char(' ')));
    if (m_finder->start(text, m_ctx.ConfigItem(Setting::KeyserverPage), held)) {
        m_controls.view->stop();
        m_controls.view->tag.clear();
        m_controls.view->browser()->setPlainText(m_ctx.LangText(Text::LookingUp) +
                                                 QLatin1Char(' ') + text.trimmed());
        m_controls.addKeys->setEnabled(false);
        return;
    }
    m_finder->stop();
    m_controls.view->load(searchUrl(text));
}

} // namespace tolvane
