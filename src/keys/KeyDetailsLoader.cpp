#include "KeyDetailsLoader.h"

#include "KeyTreeModel.h"
#include "base/AppContext.h"
#include "base/Files.h"
#include "base/PgpArguments.h"
#include "pgp/KeyBackup.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpSession.h"
#include "pgp/PgpWait.h"
#include "pgp/RunRecord.h"
#include "platform/ProcessStarter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cstdio>
#include <memory>

namespace tolvane {

namespace {

// Details of keys beyond this are not PGP's listing.
constexpr qsizetype MaxDetailsBytes = qsizetype(512) * 1024 * 1024;

QString DetailsFileOf(const AppContext& ctx)
{
    return ctx.AppDir + QStringLiteral("keys.dtl");
}

} // namespace

KeyDetailsLoader::KeyDetailsLoader(AppContext& ctx, const KeyTreeModel& model, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_model(model)
{
}

void KeyDetailsLoader::forget(bool known)
{
    m_details.clear();
    m_detailsOfRow.clear();
    m_detailsRead = known;
    if (known)
        m_detailsOfRow.assign(m_model.keys().size(), -1);
    m_filterStale = true;
    // Reading the details and preparing the find box's search take a while on a large keyring:
    // they start now, off this thread, rather than with the first letter typed.
    m_search.start(KeyListing{m_model.keys(), m_model.signatures()},
                   known ? QString() : DetailsFileOf(m_ctx), MaxDetailsBytes);
}

bool KeyDetailsLoader::adoptSearch()
{
    std::optional<KeySearch> search = m_search.take();
    if (!search)
        return false;
    if (!m_detailsRead) {
        m_details = std::move(search->details);
        m_detailsOfRow = std::move(search->detailsOfRow);
        m_detailsRead = true;
    }
    m_filter = std::move(search->filter);
    m_filterStale = false;
    return true;
}

void KeyDetailsLoader::read()
{
    if (m_detailsRead || adoptSearch())
        return;
    m_detailsRead = true;
    // Details come with a listing run; building the tree from the last listing runs nothing.
    QFile file(DetailsFileOf(m_ctx));
    if (file.open(QIODevice::ReadOnly) && file.size() <= MaxDetailsBytes)
        m_details = ParseKeyDetails(file.readAll());
    m_detailsOfRow = PairDetailsWithKeys(m_model.keys(), m_details);
    m_filterStale = true;
}

const std::vector<KeyDetails>& KeyDetailsLoader::details()
{
    read();
    return m_details;
}

const KeyDetails* KeyDetailsLoader::detailsOfRow(qsizetype row)
{
    read();
    if (row < 0 || size_t(row) >= m_detailsOfRow.size())
        return nullptr;
    const qsizetype d = m_detailsOfRow[size_t(row)];
    if (d < 0 || size_t(d) >= m_details.size())
        return nullptr;
    return &m_details[size_t(d)];
}

KeyFilter& KeyDetailsLoader::filter()
{
    if (m_filterStale)
        adoptSearch(); // prepared in the background since the listing came
    if (m_filterStale) {
        read();
        KeyListing listing{m_model.keys(), m_model.signatures()};
        m_filter.setListing(listing, m_details, m_detailsOfRow);
        m_filterStale = false;
    }
    return m_filter;
}

QString KeyDetailsLoader::html(qsizetype row)
{
    if (const KeyDetails* key = detailsOfRow(row)) {
        QString html = KeyDetailsHtml(*key, QDateTime::currentDateTimeUtc(),
                                      [this](Text t) { return m_ctx.LangText(t); });
        if (key->secret) {
            const OwnKeyFacts facts = OwnKeyFactsOf(*key);
            // PGP's own record of the key says what its home keeps, and the health list names
            // what is missing; without the record the home's files are all there is.
            if (facts.listed)
                html += KeyKeepingHtml(
                    m_ctx, KeyKeeping{facts.care.contains(QLatin1Char('r')), facts.lastBackup},
                    false);
            else
                html += KeyKeepingHtml(m_ctx, KeyKeepingOf(PgpHome(), key->fingerprint));
            html += KeyHealthHtml(FindKeyHealth(facts, QDateTime::currentSecsSinceEpoch()),
                                  [this](Text t) { return m_ctx.LangText(t); });
        }
        return html;
    }
    // Without details the listing's own fields are all there is; a PGP 2.x key is read only.
    const KeyRow& key = m_model.keys()[size_t(row)];
    return QStringLiteral("<p>") + QChar(0x2068) + key.userId().toHtmlEscaped() + QChar(0x2069) +
           QStringLiteral("<br><tt>") + key.keyField().toHtmlEscaped() + QStringLiteral("</tt> ") +
           key.date().toHtmlEscaped() + QStringLiteral("</p><p><i>") +
           m_ctx.LangText(key.legacy ? Text::LegacyKeyNote : Text::NoDetails).toHtmlEscaped() +
           QStringLiteral("</i></p>");
}

void KeyDetailsLoader::refresh()
{
    if (m_run) {
        m_again = true; // the keyring changed while the last one ran
        return;
    }
    m_again = false;
    const QString program = m_ctx.ConfigItem(Setting::PgpProgram);
    if (program.isEmpty() || !m_ctx.starter)
        return;
    // PGP lists the details into a file of their own, without a window; the file appears whole
    // or not at all.
    const QString target = DetailsFileOf(m_ctx);
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    PgpRunDescription details = CapturedRun(KeyDetailsArguments(), part, QDir::currentPath());
    details.inTerminal = false;
    const auto run = StartPgpRun(m_ctx, details);
    if (!run->started())
        return;
    m_run = run;
    QPointer<KeyDetailsLoader> self(this);
    // A run that wrote nothing for two minutes is not coming back.
    WhenRunEnds(
        m_ctx, run,
        [this, self, target, part](AppContext&, const PgpRunRecord& ended) {
            // The details replace the last ones in one step, and only when PGP listed them all.
            const bool ok = ended.finished() && ended.exitStatus() == 0 &&
                            std::rename(QFile::encodeName(part).constData(),
                                        QFile::encodeName(target).constData()) == 0;
            QFile::remove(part);
            if (!self)
                return;
            m_run.reset();
            if (m_again) {
                refresh();
                return;
            }
            // A PGP that does not know the option lists no details: the tree shows what it has.
            forget(!ok);
            emit refreshed();
        },
        120000);
}

} // namespace tolvane
