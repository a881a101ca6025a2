#include "KeyringListing.h"

#include "KeyDetailsLoader.h"
#include "KeyTreeModel.h"
#include "base/AppContext.h"
#include "base/Files.h"
#include "base/KeyListing.h"
#include "base/PgpArguments.h"
#include "base/Text.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpSession.h"
#include "pgp/PgpWait.h"
#include "pgp/RunRecord.h"
#include "platform/Prompts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

namespace tolvane {

KeyringListing::KeyringListing(AppContext& ctx, KeyTreeModel& model, KeyDetailsLoader& details,
                               const ListingControls& controls, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_model(model), m_details(details), m_controls(controls)
{
    m_ticker = new QTimer(this);
    m_ticker->setInterval(250);
    connect(m_ticker, &QTimer::timeout, this, &KeyringListing::updateStatus);
}

void KeyringListing::create(const QString& params)
{
    // One listing at a time: a second one would write into the same files. The running one
    // marks the tree for rebuilding when it ends.
    if (m_running)
        return;
    QPointer<KeyringListing> self(this);
    m_running = true;
    m_counter = ListingKeyCounter();
    m_scanned = 0;
    m_clock.start();
    emit runningChanged(true);
    updateStatus();
    m_controls.status->setVisible(true);
    m_ticker->start();

    bool listed = false;
    bool cancelled = false;
    QString note;
    m_cancelled = false;
    if (const auto abandoned = m_abandonedRun) {
        // A cancelled PGP may still be listing into the same file: it must have ended first.
        WaitForPgpFile(m_ctx, WaitSpec::until([&] {
                                  return abandoned->finished() || m_cancelled;
                              }).withTimer(TimerStart::Restart));
        if (!self)
            return;
        if (!m_cancelled || abandoned->finished())
            m_abandonedRun.reset();
        cancelled = m_cancelled;
    }
    // The last listing's file stays until this one is complete: a cancelled run keeps it.
    QFile::remove(m_ctx.WorkFile);
    std::shared_ptr<PgpRunRecord> run;
    if (!cancelled)
        run = StartPgpRun(
            m_ctx, CapturedRun(ListKeysArguments(params), m_ctx.WorkFile, QDir::currentPath()));
    if (run && run->started()) {
        // The listing is complete once PGP has exited; a run that keeps writing is never cut
        // off, one that stops writing for a whole run-timer interval is given up. Esc on the
        // page, or another operation stopping the waits, cancels it.
        RestartRunTimer(m_ctx);
        WaitEnd end =
            WaitForPgpFile(m_ctx, WaitSpec::until([&] { return run->finished() || m_cancelled; })
                                      .boundedBy(m_ctx.WorkFile)
                                      .clearingQuit()
                                      .endedByQuit());
        if (!self)
            return;
        cancelled = end == WaitEnd::Cancelled || m_cancelled;
        RestartRunTimer(m_ctx);
        if (cancelled) {
            // Cancel ends PGP too, not only the wait for it.
            run->stop();
            if (!run->finished())
                m_abandonedRun = run;
            QFile::remove(m_ctx.WorkFile);
        } else if (end == WaitEnd::Ready) {
            QFile::remove(m_ctx.KeysFile);
            listed = QFile::rename(m_ctx.WorkFile, m_ctx.KeysFile);
            // PGP listed what it could and said why the rest is missing (PGP 2.x keys without
            // GnuPG 1.4, a damaged ring): the tree alone would not tell.
            if (run->finished() && run->exitStatus() != 0)
                note = m_ctx.LangText(Text::KeyListingIncomplete) + QLatin1Char(' ') +
                       run->diagnostics(4).join(QLatin1Char(' '));
        } else {
            QFile::remove(m_ctx.KeysFile);
            m_ctx.prompts->message(m_ctx.LangText(Text::NoOutputInTime));
            if (!self)
                return;
        }
    } else if (!cancelled) {
        QFile::remove(m_ctx.KeysFile);
    }

    m_ticker->stop();
    if (!note.isEmpty())
        m_controls.status->setText(note);
    m_controls.status->setVisible(!note.isEmpty());
    m_running = false;
    m_cancelled = false;
    emit runningChanged(false);
    if (cancelled)
        return; // the tree and its file stay those of the last complete listing
    ++m_generation;
    m_controls.rebuild->setChecked(true);
    if (listed)
        m_details.refresh();
}

void KeyringListing::cancel()
{
    if (m_running)
        m_cancelled = true;
}

void KeyringListing::updateStatus()
{
    // Count the keys PGP has listed so far by reading only what it wrote since the last look.
    QFile file(m_ctx.WorkFile);
    if (file.open(QIODevice::ReadOnly) && file.size() > m_scanned && file.seek(m_scanned)) {
        const QByteArray more = file.read(4 * 1024 * 1024);
        m_counter.feed(more);
        m_scanned += more.size();
    }
    const QLocale locale;
    // Against the keys of the last listing, which the tree still shows, with the time so far.
    const qint64 total = qint64(m_model.keys().size());
    const qint64 seconds = m_clock.isValid() ? m_clock.elapsed() / 1000 : 0;
    const QString elapsed =
        QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (total > 0)
        m_controls.status->setText(
            m_ctx.LangText(Text::ListingProgress)
                .arg(locale.toString(m_counter.keys), locale.toString(total), elapsed));
    else
        m_controls.status->setText(
            m_ctx.LangText(Text::ListingScanned)
                .arg(locale.toString(m_counter.keys), locale.formattedDataSize(m_scanned)) +
            QLatin1Char(' ') + elapsed);
}

void KeyringListing::read()
{
    QPointer<KeyringListing> self(this);
    if (m_building)
        return; // the build under way reads any newer listing when it ends
    if (!QFileInfo::exists(m_ctx.KeysFile)) {
        create(QStringLiteral("kc"));
        if (!self)
            return;
        QCoreApplication::processEvents();
        if (!self)
            return;
    }
    if (!m_controls.rebuild->isChecked() || m_building || m_running)
        return;

    m_building = true;
    for (;;) {
        const quint64 generation = m_generation;
        m_model.clear();
        m_details.dropSearch();
        QFile file(m_ctx.KeysFile);
        if (!file.open(QIODevice::ReadOnly)) {
            m_building = false;
            // A folder the listing cannot be written to is the cause, not the keyring.
            const QString folder = QFileInfo(m_ctx.KeysFile).absolutePath();
            const QString problem = DirectoryWriteProblem(folder);
            if (!problem.isEmpty())
                m_ctx.prompts->message(m_ctx.LangText(Text::CannotWriteKeyListing) +
                                       QStringLiteral("\r\n\r\n") + folder +
                                       QStringLiteral("\r\n") + problem);
            else
                m_ctx.prompts->message(m_ctx.LangText(Text::KeyListingUnreadable) +
                                       QStringLiteral(" pubring.pgp in ") + PgpHome());
            return;
        }
        QByteArray text = file.readAll();
        file.close();

        // Parse in one go; let the window breathe every few milliseconds and show how far the
        // build got once it takes longer than half a second.
        QElapsedTimer total;
        QElapsedTimer sinceEvents;
        total.start();
        sinceEvents.start();
        const qsizetype size = text.size();
        KeyListing listing = ParseKeyListing(text, [&](qsizetype done) {
            if (sinceEvents.elapsed() < 8)
                return true;
            if (total.elapsed() >= 500) {
                m_controls.buildProgress->setVisible(true);
                m_controls.buildProgress->setValue(int(done * 1000 / std::max<qsizetype>(size, 1)));
            }
            QCoreApplication::processEvents();
            sinceEvents.restart();
            return !self.isNull();
        });
        if (!self)
            return;
        text = QByteArray();
        m_model.setListing(std::move(listing), m_ctx.LangText(Text::TabMyKeyring),
                           m_ctx.LangText(Text::LegacyKeyMark));
        m_controls.buildProgress->setVisible(false);
        // The details file is read when a key is chosen or searched for, not with every tree.
        m_details.forget(false);
        emit treeBuilt();
        if (generation == m_generation)
            break;
        // A newer listing came in while this one was read: read that one too.
    }
    m_controls.rebuild->setChecked(false);
    m_building = false;
}

} // namespace tolvane
