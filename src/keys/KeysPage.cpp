#include "KeysPage.h"

#include "base/Text.h"
#include "platform/WindowHelpers.h"

#include "KeyDragDrop.h"
#include "KeyFinder.h"
#include "KeyTreeModel.h"
#include "base/AppContext.h"
#include "base/FileArgument.h"
#include "base/Files.h"
#include "base/KeyData.h"
#include "mail/MailAccountSend.h"
#include "pgp/KeyBackup.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpSession.h"
#include "pgp/PgpWait.h"
#include "pgp/RunRecord.h"
#include "platform/Clipboard.h"
#include "platform/HtmlViewer.h"
#include "platform/Icons.h"
#include "platform/MailTransport.h"
#include "platform/ProcessStarter.h"
#include "platform/ProgramTexts.h"
#include "platform/Prompts.h"
#include "ui_KeysPage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QShortcut>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <new>

// The icons are compiled into the library; a static library must load them explicitly.
static void InitKeysResources()
{
    Q_INIT_RESOURCE(keys);
}

namespace tolvane {

namespace {

const QString NewLines = QStringLiteral("\r\n\r\n");

// Scratch files that hand keys to PGP are readable by their owner only. A failed write is
// reported: PGP must not be started on whatever an earlier run left there.
bool WriteScratchFile(AppContext& ctx, const QString& path, const QByteArray& bytes)
{
    QString error;
    if (WritePrivateFile(path, bytes, &error))
        return true;
    ctx.prompts->message(ctx.LangText(Text::ErrorOccurred) + NewLines + path +
                         QStringLiteral("\r\n") + error);
    return false;
}

// Details of keys beyond this are not PGP's listing.
constexpr qsizetype MaxDetailsBytes = qsizetype(512) * 1024 * 1024;

QString DetailsFileOf(const AppContext& ctx)
{
    return ctx.AppDir + QStringLiteral("keys.dtl");
}

const QByteArray KeyBlockEnd = QByteArrayLiteral("-----END PGP PUBLIC KEY BLOCK-----");

void SetPicture(QLabel* label, const QString& resource)
{
    QPixmap picture(resource);
    if (!picture.isNull())
        label->setPixmap(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

KeysPage::KeysPage(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_ui(new Ui::KeysPage)
{
    InitKeysResources();
    m_ui->setupUi(this);
    AddClearButton(m_ui->keySearchText);
    m_model = new KeyTreeModel(this);
    m_ui->TreeView1->setModel(m_model);

    SetPicture(m_ui->Image2, QStringLiteral(":/icons/sign.png"));
    SetPicture(m_ui->Image6, QStringLiteral(":/icons/clipboard.png"));
    SetPicture(m_ui->Image3, QStringLiteral(":/icons/file.png"));
    SetPicture(m_ui->Image4, QStringLiteral(":/icons/mailbox.png"));
    SetPicture(m_ui->Image1, QStringLiteral(":/icons/trash.png"));
    m_ui->Image6->isDragSource = true;
    m_ui->Image3->isDragSource = true;

    m_ui->HTML1->setAllowedSchemes({QStringLiteral("http"), QStringLiteral("https")});
    m_ui->HTML1->setMaxBytes(HtmlViewer::kDefaultMaxBytes);

    // Finding keys: Ctrl+F anywhere on the page, Esc in the box clears it.
    m_ui->keyFilterLabel->setText(m_ctx.LangText(Text::KeyFilterCaption));
    m_ui->keyFilter->setToolTip(m_ctx.LangText(Text::KeyFilterTip));
    m_ui->keyFilter->setAccessibleName(m_ctx.LangText(Text::KeyFilterCaption));
    m_ui->keyFilter->setClearButtonEnabled(true);
    m_ui->keyFilter->installEventFilter(this);
    m_ui->keyDetails->setAccessibleName(m_ctx.LangText(Text::KeyDetails));
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        m_ui->SSTab4->setCurrentIndex(0);
        m_ui->keyFilter->setFocus(Qt::ShortcutFocusReason);
        m_ui->keyFilter->selectAll();
    });
    connect(m_ui->keyFilter, &QLineEdit::textChanged, this, &KeysPage::applyFilter);
    // Esc anywhere on the page stops a listing under way; the tree stays as it was.
    m_stopListing = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_stopListing->setContext(Qt::WidgetWithChildrenShortcut);
    m_stopListing->setEnabled(false); // only while a listing runs: Esc clears the find box else
    connect(m_stopListing, &QShortcut::activated, this, &KeysPage::cancelListing);
    m_ui->treeSplitter->setSizes({600, 300});

    m_listingTicker = new QTimer(this);
    m_listingTicker->setInterval(250);
    connect(m_listingTicker, &QTimer::timeout, this, &KeysPage::updateListingStatus);

    // The key clicked last is the one the drops act on.
    connect(m_ui->TreeView1, &KeyTreeView::nodeChosen, this, [this](const QModelIndex& index) {
        if (m_model->kind(index) != KeyTreeModel::Kind::None)
            setSelectedKeyIndex(SelectedKeyIndexForNode(m_model->nodeKey(index)));
        showDetails(index);
    });
    connect(m_ui->TreeView1, &KeyTreeView::dropped, this, &KeysPage::DropOnTree);
    connect(m_ui->TreeView1, &KeyTreeView::addToSubsetRequested, this,
            [this] { DropOnSubset(QStringLiteral("TreeView1")); });
    connect(m_ui->TreeView1, &KeyTreeView::removeRequested, this,
            [this] { DropOnTrash(QStringLiteral("TreeView1")); });
    connect(m_ui->TreeView1, &QWidget::customContextMenuRequested, this, &KeysPage::showTreeMenu);
    connect(m_ui->List7, &SubsetList::dropped, this, &KeysPage::DropOnSubset);
    connect(m_ui->List7, &SubsetList::removeRequested, this, &KeysPage::removeSubsetEntry);
    connect(m_ui->Image2, &DropIcon::dropped, this, &KeysPage::DropOnSign);
    connect(m_ui->Image6, &DropIcon::dropped, this, &KeysPage::DropOnClipboard);
    connect(m_ui->Image3, &DropIcon::dropped, this, &KeysPage::DropOnFile);
    connect(m_ui->Image4, &DropIcon::dropped, this, &KeysPage::DropOnMailbox);
    connect(m_ui->Image1, &DropIcon::dropped, this, &KeysPage::DropOnTrash);
    // Keyboard users act on the selected key by Enter on an icon.
    const auto tree = QStringLiteral("TreeView1");
    connect(m_ui->Image2, &DropIcon::activated, this, [this, tree] { DropOnSign(tree); });
    connect(m_ui->Image6, &DropIcon::activated, this, [this, tree] { DropOnClipboard(tree); });
    connect(m_ui->Image3, &DropIcon::activated, this, [this, tree] { DropOnFile(tree); });
    connect(m_ui->Image4, &DropIcon::activated, this, [this, tree] { DropOnMailbox(tree); });
    connect(m_ui->Image1, &DropIcon::activated, this, [this, tree] { DropOnTrash(tree); });

    connect(m_ui->Command10, &QPushButton::clicked, this, [this] {
        QPointer<KeysPage> self(this);
        CreateKeyFile(QStringLiteral("kv"));
        if (self)
            ReadKeyring();
    });
    connect(m_ui->Command11, &QPushButton::clicked, this, [this] {
        QPointer<KeysPage> self(this);
        SetBusyPointer();
        CreateKeyFile(QStringLiteral("kc"));
        if (self)
            ReadKeyring();
        SetNormalPointer();
    });

    connect(&m_ctx.keySubset, &KeySubset::changed, this, &KeysPage::showSubset);
    showSubset();

    // The keyserver page.
    connect(m_ui->SSTab4, &QTabWidget::currentChanged, this, &KeysPage::onTabChanged);
    HtmlViewer* viewer = m_ui->HTML1;
    connect(viewer, &HtmlViewer::retrievalStarted, this, [this] {
        SetBusyPointer();
        updateNavigation();
    });
    connect(viewer, &HtmlViewer::retrievalEnded, this, [this] {
        SetNormalPointer();
        m_ui->HTML1->tag = QStringLiteral("done");
        updateNavigation();
    });
    connect(viewer, &HtmlViewer::pageTextComplete, this, &KeysPage::onPageTextComplete);
    connect(viewer, &HtmlViewer::notified, this, [] { SetNormalPointer(); });
    connect(viewer, &HtmlViewer::loadError, this, &KeysPage::onViewerError);
    connect(m_ui->Command6, &QPushButton::clicked, this, &KeysPage::addPageKey);
    connect(m_ui->Command9, &QPushButton::clicked, this, &KeysPage::resetPage);
    connect(m_ui->keyserverBack, &QToolButton::clicked, viewer, &HtmlViewer::back);
    connect(m_ui->keyserverForward, &QToolButton::clicked, viewer, &HtmlViewer::forward);
    m_finder = new KeyFinder(this);
    connect(m_finder, &KeyFinder::finished, this, [this](const KeyLookupResult& result) {
        m_ui->HTML1->browser()->setPlainText(DescribeKeyLookup(m_ctx, result));
        onPageTextComplete();
    });
    connect(m_ui->keySearchButton, &QPushButton::clicked, this,
            [this] { SearchKeyserver(m_ui->keySearchText->text()); });
    connect(m_ui->keySearchText, &QLineEdit::returnPressed, this,
            [this] { SearchKeyserver(m_ui->keySearchText->text()); });
}

KeysPage::~KeysPage() = default;

const KeyTable& KeysPage::keyTable() const
{
    return m_model->keys();
}

const SignatureTable& KeysPage::signatureTable() const
{
    return m_model->signatures();
}

bool KeysPage::readkeys() const
{
    return m_ui->readkeys->isChecked();
}

HtmlViewer* KeysPage::viewer() const
{
    return m_ui->HTML1;
}

void KeysPage::setSelectedKeyIndex(qsizetype index)
{
    m_selectedKeyIndex = index;
    m_ui->Text6->setText(QString::number(index));
}

// --- the listing ---

void KeysPage::CreateKeyFile(const QString& sParams)
{
    // One listing at a time: a second one would write into the same files. The running one
    // marks the tree for rebuilding when it ends.
    if (m_listingRunning)
        return;
    QPointer<KeysPage> self(this);
    m_listingRunning = true;
    m_listingScanned = 0;
    m_listingKeys = 0;
    m_listingAtLineStart = true;
    m_listingClock.start();
    m_stopListing->setEnabled(true);
    m_ui->Command10->setEnabled(false);
    m_ui->Command11->setEnabled(false);
    updateListingStatus();
    m_ui->listingStatus->setVisible(true);
    m_listingTicker->start();

    bool listed = false;
    bool cancelled = false;
    m_listingCancelled = false;
    if (const auto abandoned = m_abandonedRun) {
        // A cancelled PGP may still be listing into the same file: it must have ended first.
        WaitForPgpFile(m_ctx, WaitSpec::until([&] {
                                  return abandoned->finished() || m_listingCancelled;
                              }).withTimer(TimerStart::Restart));
        if (!self)
            return;
        if (!m_listingCancelled || abandoned->finished())
            m_abandonedRun.reset();
        cancelled = m_listingCancelled;
    }
    // The last listing's file stays until this one is complete: a cancelled run keeps it.
    QFile::remove(m_ctx.WorkFile);
    std::shared_ptr<PgpRunRecord> run;
    if (!cancelled)
        run = StartPgpRun(
            m_ctx, CapturedRun(ListKeysArguments(sParams), m_ctx.WorkFile, QDir::currentPath()));
    if (run && run->started()) {
        // The listing is complete once PGP has exited; a run that keeps writing is never cut
        // off, one that stops writing for a whole run-timer interval is given up. Esc on the
        // page, or another operation stopping the waits, cancels it.
        RestartRunTimer(m_ctx);
        WaitEnd end = WaitForPgpFile(
            m_ctx, WaitSpec::until([&] { return run->finished() || m_listingCancelled; })
                       .boundedBy(m_ctx.WorkFile)
                       .clearingQuit()
                       .endedByQuit());
        if (!self)
            return;
        cancelled = end == WaitEnd::Cancelled || m_listingCancelled;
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
        } else {
            QFile::remove(m_ctx.KeysFile);
            m_ctx.prompts->message(m_ctx.LangText(Text::NoOutputInTime));
            if (!self)
                return;
        }
    } else if (!cancelled) {
        QFile::remove(m_ctx.KeysFile);
    }

    m_listingTicker->stop();
    m_ui->listingStatus->setVisible(false);
    m_ui->Command10->setEnabled(true);
    m_ui->Command11->setEnabled(true);
    m_listingRunning = false;
    m_listingCancelled = false;
    m_stopListing->setEnabled(false);
    if (cancelled)
        return; // the tree and its file stay those of the last complete listing
    ++m_listingGeneration;
    m_ui->readkeys->setChecked(true);
    if (listed)
        refreshDetails();
}

void KeysPage::cancelListing()
{
    if (m_listingRunning)
        m_listingCancelled = true;
}

void KeysPage::updateListingStatus()
{
    // Count the keys PGP has listed so far by reading only what it wrote since the last look.
    QFile file(m_ctx.WorkFile);
    if (file.open(QIODevice::ReadOnly) && file.size() > m_listingScanned &&
        file.seek(m_listingScanned)) {
        const QByteArray more = file.read(4 * 1024 * 1024);
        for (qsizetype i = 0; i < more.size(); ++i) {
            const char c = more[i];
            if (m_listingAtLineStart && c == 'p' && i + 2 < more.size() && more[i + 1] == 'u' &&
                more[i + 2] == 'b')
                ++m_listingKeys;
            m_listingAtLineStart = c == '\n';
        }
        m_listingScanned += more.size();
    }
    const QLocale locale;
    // Against the keys of the last listing, which the tree still shows, with the time so far.
    const qint64 total = qint64(m_model->keys().size());
    const qint64 seconds = m_listingClock.isValid() ? m_listingClock.elapsed() / 1000 : 0;
    const QString elapsed =
        QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (total > 0)
        m_ui->listingStatus->setText(
            m_ctx.LangText(Text::ListingProgress)
                .arg(locale.toString(m_listingKeys), locale.toString(total), elapsed));
    else
        m_ui->listingStatus->setText(
            m_ctx.LangText(Text::ListingScanned)
                .arg(locale.toString(m_listingKeys), locale.formattedDataSize(m_listingScanned)) +
            QLatin1Char(' ') + elapsed);
}

void KeysPage::ReadKeyring()
{
    QPointer<KeysPage> self(this);
    if (m_building)
        return; // the build under way reads any newer listing when it ends
    if (!QFileInfo::exists(m_ctx.KeysFile)) {
        CreateKeyFile(QStringLiteral("kc"));
        if (!self)
            return;
        QCoreApplication::processEvents();
        if (!self)
            return;
    }
    if (!m_ui->readkeys->isChecked() || m_building || m_listingRunning)
        return;

    m_building = true;
    for (;;) {
        const quint64 generation = m_listingGeneration;
        m_model->clear();
        m_search.drop();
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
                m_ui->buildProgress->setVisible(true);
                m_ui->buildProgress->setValue(int(done * 1000 / std::max<qsizetype>(size, 1)));
            }
            QCoreApplication::processEvents();
            sinceEvents.restart();
            return !self.isNull();
        });
        if (!self)
            return;
        text = QByteArray();
        m_model->setListing(std::move(listing), m_ctx.LangText(Text::TabMyKeyring),
                            m_ctx.LangText(Text::LegacyKeyMark));
        m_ui->buildProgress->setVisible(false);
        // The details file is read when a key is chosen or searched for, not with every tree.
        forgetDetails(false);
        applyFilter();
        if (generation == m_listingGeneration)
            break;
        // A newer listing came in while this one was read: read that one too.
    }
    m_ui->readkeys->setChecked(false);
    m_building = false;
}

// --- finding keys and their details ---

bool KeysPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->keyFilter && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        !m_ui->keyFilter->text().isEmpty() && !m_listingRunning) {
        m_ui->keyFilter->clear();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void KeysPage::setFilterText(const QString& text)
{
    m_ui->keyFilter->setText(text);
}

void KeysPage::applyFilter()
{
    const QString text = m_ui->keyFilter->text();
    const qsizetype total = qsizetype(m_model->keys().size());
    if (text.trimmed().isEmpty()) {
        m_model->clearFilter();
        m_ui->keyFilterCount->clear();
    } else {
        if (m_filterStale)
            adoptSearch(); // prepared in the background since the listing came
        if (m_filterStale) {
            readDetails();
            KeyListing listing{m_model->keys(), m_model->signatures()};
            m_filter.setListing(listing, m_details, m_detailsOfRow);
            m_filterStale = false;
        }
        m_model->setFilter(m_filter.filter(text));
        const QLocale locale;
        m_ui->keyFilterCount->setText(
            m_ctx.LangText(Text::KeysShown)
                .arg(locale.toString(m_model->visibleKeyCount()), locale.toString(total)));
        // Show what was found: the keys, and their signatures when only a few keys are left.
        if (m_model->hasRoot()) {
            m_ui->TreeView1->expand(m_model->rootIndex());
            if (m_model->visibleKeyCount() <= 20)
                for (int p = 0; p < m_model->visibleKeyCount(); ++p)
                    m_ui->TreeView1->expand(m_model->index(p, 0, m_model->rootIndex()));
        }
    }
    if (m_selectedKeyIndex >= 0) {
        const QModelIndex chosen = m_model->findNode(KeyNodeKey(m_selectedKeyIndex));
        if (chosen.isValid())
            m_ui->TreeView1->setCurrentIndex(chosen);
    }
}

void KeysPage::forgetDetails(bool known)
{
    m_details.clear();
    m_detailsOfRow.clear();
    m_detailsRead = known;
    if (known)
        m_detailsOfRow.assign(m_model->keys().size(), -1);
    m_filterStale = true;
    // Reading the details and preparing the find box's search take a while on a large keyring:
    // they start now, off this thread, rather than with the first letter typed.
    m_search.start(KeyListing{m_model->keys(), m_model->signatures()},
                   known ? QString() : DetailsFileOf(m_ctx), MaxDetailsBytes);
}

bool KeysPage::adoptSearch()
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

void KeysPage::readDetails()
{
    if (m_detailsRead || adoptSearch())
        return;
    m_detailsRead = true;
    // Details come with a listing run; building the tree from the last listing runs nothing.
    QFile file(DetailsFileOf(m_ctx));
    if (file.open(QIODevice::ReadOnly) && file.size() <= MaxDetailsBytes)
        m_details = ParseKeyDetails(file.readAll());
    m_detailsOfRow = PairDetailsWithKeys(m_model->keys(), m_details);
    m_filterStale = true;
}

const std::vector<KeyDetails>& KeysPage::keyDetails()
{
    readDetails();
    return m_details;
}

void KeysPage::refreshDetails()
{
    if (m_detailsRun) {
        m_detailsAgain = true; // the keyring changed while the last one ran
        return;
    }
    m_detailsAgain = false;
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
    m_detailsRun = run;
    QPointer<KeysPage> self(this);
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
            m_detailsRun.reset();
            if (m_detailsAgain) {
                refreshDetails();
                return;
            }
            // A PGP that does not know the option lists no details: the tree shows what it has.
            forgetDetails(!ok);
            if (!m_ui->keyFilter->text().trimmed().isEmpty())
                applyFilter();
            showDetails(m_ui->TreeView1->currentIndex());
            emit detailsLoaded();
        },
        120000);
}

void KeysPage::showDetails(const QModelIndex& index)
{
    qsizetype row = -1;
    if (m_model->kind(index) == KeyTreeModel::Kind::Key)
        row = SelectedKeyIndexForNode(m_model->nodeKey(index));
    else if (m_model->kind(index) == KeyTreeModel::Kind::Signature)
        row = SelectedKeyIndexForNode(m_model->nodeKey(index.parent()));
    if (row < 0 || row >= qsizetype(m_model->keys().size())) {
        m_ui->keyDetails->clear();
        return;
    }
    readDetails();
    const qsizetype d = size_t(row) < m_detailsOfRow.size() ? m_detailsOfRow[size_t(row)] : -1;
    if (d >= 0) {
        const KeyDetails& key = m_details[size_t(d)];
        QString html = KeyDetailsHtml(key, QDateTime::currentDateTimeUtc(),
                                      [this](Text t) { return m_ctx.LangText(t); });
        if (key.secret)
            html += KeyKeepingHtml(m_ctx, KeyKeepingOf(PgpHome(), key.fingerprint));
        m_ui->keyDetails->setHtml(html);
        return;
    }
    // Without details the listing's own fields are all there is; a PGP 2.x key is read only.
    const KeyRow& key = m_model->keys()[size_t(row)];
    m_ui->keyDetails->setHtml(
        QStringLiteral("<p>") + QChar(0x2068) + key.userId().toHtmlEscaped() + QChar(0x2069) +
        QStringLiteral("<br><tt>") + key.keyField().toHtmlEscaped() + QStringLiteral("</tt> ") +
        key.date().toHtmlEscaped() + QStringLiteral("</p><p><i>") +
        m_ctx.LangText(key.legacy ? Text::LegacyKeyNote : Text::NoDetails).toHtmlEscaped() +
        QStringLiteral("</i></p>"));
}

// --- the drops ---

const KeyRow* KeysPage::keyForDrop(const QString& source)
{
    if (source != QLatin1String("TreeView1"))
        return nullptr;
    m_ui->TreeView1->setDragMode(false);
    const KeyTable& keys = m_model->keys();
    if (m_selectedKeyIndex < 0 || m_selectedKeyIndex >= qsizetype(keys.size()))
        return nullptr; // nothing chosen, or a row that a rebuild took away
    return &keys[size_t(m_selectedKeyIndex)];
}

void KeysPage::DropOnSubset(const QString& source)
{
    const KeyRow* row = keyForDrop(source);
    if (!row || row->userId().isEmpty())
        return;
    const QString userId = row->userId();
    try {
        m_ctx.keySubset.append(userId, KeyIdOf(*row));
    } catch (const std::bad_alloc&) {
        m_ctx.prompts->message(m_ctx.LangText(Text::NotAddedToSubset) + userId);
    }
}

void KeysPage::DropOnSign(const QString& source)
{
    const KeyRow* row = keyForDrop(source);
    if (!row)
        return;
    LaunchPgp(m_ctx, SignKeyArguments(KeyIdOf(*row)), false);
    ReportFailureWhenEnded(m_ctx, Pgp(m_ctx).lastRun);
}

void KeysPage::DropOnClipboard(const QString& source)
{
    const KeyRow* row = keyForDrop(source);
    if (!row)
        return;
    QPointer<KeysPage> self(this);
    const QString exportFile = m_ctx.AppDir + QStringLiteral("tvl40.asc");
    QFile::remove(exportFile);
    LaunchPgp(m_ctx, ExportKeyArguments(KeyIdArgument(KeyIdOf(*row)), exportFile), false);
    const auto run = Pgp(m_ctx).lastRun;
    const bool complete = waitForExport(exportFile, false);
    if (!self)
        return;
    if (!complete) {
        m_ctx.prompts->message(DescribeEndedWait(m_ctx, run.get(), exportFile));
        return;
    }
    m_ctx.clipboard->setText(OpenFileToString(exportFile));
}

void KeysPage::DropOnFile(const QString& source)
{
    const KeyRow* row = keyForDrop(source);
    if (!row)
        return;
    const QString keyId = KeyIdOf(*row);
    QString dir = m_ctx.ConfigItem(Setting::TempDir);
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QString answer = m_ctx.prompts->input(m_ctx.LangText(Text::ExtractKeyQuestion),
                                                m_ctx.LangText(Text::ExtractKeyQuestion),
                                                QuoteIfSpaced(dir + QStringLiteral("key.asc")));
    if (answer.isEmpty())
        return;
    // The answer is a file name, typed: one argument whatever it holds.
    LaunchPgp(m_ctx, ExportKeyArguments(KeyIdArgument(keyId), FileArgument(TypedFileName(answer))),
              false);
    ReportFailureWhenEnded(m_ctx, Pgp(m_ctx).lastRun);
}

void KeysPage::DropOnMailbox(const QString& source)
{
    const KeyRow* row = keyForDrop(source);
    if (!row)
        return;
    QPointer<KeysPage> self(this);
    const QString keyId = KeyIdOf(*row);
    const QString userId = row->userId();
    const QString exportFile = m_ctx.AppDir + QStringLiteral("tvl40.asc");
    QFile::remove(exportFile);
    const QString address = m_ctx.prompts->input(m_ctx.LangText(Text::MailKeyQuestion),
                                                 m_ctx.LangText(Text::MailKeyTitle));
    if (!self || address.isEmpty())
        return;
    LaunchPgp(m_ctx, ExportKeyArguments(KeyIdArgument(keyId), exportFile), false);
    RestartRunTimer(m_ctx);
    const auto run = Pgp(m_ctx).lastRun;
    const bool complete = waitForExport(exportFile, true);
    if (!self)
        return;
    if (!complete) {
        // Mailing half a key, or none, would only look like success.
        m_ctx.prompts->message(m_ctx.LangText(Text::ErrorOccurred) + NewLines +
                               DescribeEndedWait(m_ctx, run.get(), exportFile));
        return;
    }
    MailMessage message;
    message.sender = m_ctx.ConfigItem(Setting::SenderAddress);
    message.recipients = address;
    message.subject = userId;
    message.body = OpenFileToString(exportFile);
    // The same account, login and retry as GO's mail; failures come under message 56.
    const bool sent = SendMailWithAccount(m_ctx, message, m_ctx.LangText(Text::ErrorOccurred));
    if (!self || !sent)
        return;
    m_ctx.prompts->message(m_ctx.LangText(Text::KeySentTo) + QLatin1Char(' ') + address);
}

void KeysPage::DropOnTrash(const QString& source)
{
    const KeyRow* row = keyForDrop(source);
    if (!row)
        return;
    const QString keyId = KeyIdOf(*row);
    const QString text = m_ctx.LangText(Text::ReallyDelete) + NewLines + row->userId() + NewLines +
                         m_ctx.LangText(Text::FromPublicKeyring);
    if (!m_ctx.prompts->question(text))
        return;
    LaunchPgp(m_ctx, RemoveKeyArguments(keyId), false);
    ReportFailureWhenEnded(m_ctx, Pgp(m_ctx).lastRun);
}

void KeysPage::DropOnTree(const QString& source)
{
    if (source == QLatin1String("Image6"))
        addKeysFromClipboard();
    else if (source == QLatin1String("Image3"))
        addKeysFromFile();
}

void KeysPage::addKeysFromClipboard()
{
    if (!WriteScratchFile(m_ctx, m_ctx.WorkFile,
                          (m_ctx.clipboard->text() + QStringLiteral("\r\n")).toUtf8()))
        return;
    LaunchPgp(m_ctx, AddKeysArguments(m_ctx.WorkFile), false);
    ReportFailureWhenEnded(m_ctx, Pgp(m_ctx).lastRun);
}

void KeysPage::addKeysFromFile()
{
    const QString answer = m_ctx.prompts->input(m_ctx.LangText(Text::KeysFileQuestion),
                                                m_ctx.LangText(Text::AddKeysFromFileTitle));
    if (answer.isEmpty())
        return;
    LaunchPgp(m_ctx, AddKeysArguments(FileArgument(TypedFileName(answer))), false);
    ReportFailureWhenEnded(m_ctx, Pgp(m_ctx).lastRun);
}

bool KeysPage::waitForExport(const QString& path, bool useRunTimer)
{
    // PGP creates the file before it has written it: it is complete once it holds the end of
    // the key block. The file is read again only when its size has changed.
    QPointer<KeysPage> self(this);
    qint64 lastSize = -1;
    bool complete = false;
    WaitSpec spec = WaitSpec::until([&] {
        if (!self)
            return true;
        const QFileInfo info(path);
        const qint64 size = info.exists() ? info.size() : -1;
        if (size != lastSize) {
            lastSize = size;
            QFile file(path);
            complete =
                size > 0 && file.open(QIODevice::ReadOnly) && file.readAll().contains(KeyBlockEnd);
        }
        return complete;
    });
    // Without the run timer the wait ends after one interval in which the file did not change.
    if (!useRunTimer)
        spec.boundedBy(path);
    // PGP's end ends the wait: a key not written by then will not be.
    spec.forRun(Pgp(m_ctx).lastRun);
    return WaitForPgpFile(m_ctx, spec) == WaitEnd::Ready && self && complete;
}

// --- the subset box ---

void KeysPage::showSubset()
{
    m_ui->List7->clear();
    m_ui->List8->clear();
    QStringList userIds;
    QStringList keyIds;
    for (const KeySubset::Entry& entry : m_ctx.keySubset.entries()) {
        // Two keys may carry the same user ID: the key id tells them apart.
        userIds << entry.userId + QStringLiteral("  (0x") + entry.keyId + QLatin1Char(')');
        keyIds << entry.keyId;
    }
    m_ui->List7->addItems(userIds);
    m_ui->List8->addItems(keyIds);
}

void KeysPage::removeSubsetEntry()
{
    const QList<QListWidgetItem*> selected = m_ui->List7->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = m_ui->List7->row(selected.first());
    if (row >= 0 && row < m_ctx.keySubset.size())
        m_ctx.keySubset.removeAt(row);
}

void KeysPage::showTreeMenu(const QPoint& pos)
{
    const QString tree = QStringLiteral("TreeView1");
    QMenu menu(this);
    const bool keyChosen =
        m_selectedKeyIndex >= 0 && m_selectedKeyIndex < qsizetype(m_model->keys().size());
    const auto add = [&](const QString& text, auto handler, bool enabled) {
        QAction* action = menu.addAction(text);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this,
                [this, handler, tree] { (this->*handler)(tree); });
    };
    const QString more = QStringLiteral("...");
    add(m_ctx.LangText(Text::AddToSubset), &KeysPage::DropOnSubset, keyChosen);
    add(m_ctx.LangText(Text::SignKey) + more, &KeysPage::DropOnSign, keyChosen);
    add(m_ctx.LangText(Text::CopyKey), &KeysPage::DropOnClipboard, keyChosen);
    add(m_ctx.LangText(Text::SaveKey) + more, &KeysPage::DropOnFile, keyChosen);
    add(m_ctx.LangText(Text::MailKey) + more, &KeysPage::DropOnMailbox, keyChosen);
    add(m_ctx.LangText(Text::RemoveKey) + more, &KeysPage::DropOnTrash, keyChosen);
    menu.addSeparator();
    connect(menu.addAction(m_ctx.LangText(Text::AddKeysFromClipboard)), &QAction::triggered, this,
            &KeysPage::addKeysFromClipboard);
    connect(menu.addAction(m_ctx.LangText(Text::MenuAddKeysFromFile) + more), &QAction::triggered,
            this, &KeysPage::addKeysFromFile);
    menu.addSeparator();
    QAction* backup = menu.addAction(m_ctx.LangText(Text::BackupMenu) + more);
    backup->setEnabled(keyChosen && chosenOwnKey());
    connect(backup, &QAction::triggered, this, &KeysPage::backUpChosenKey);
    connect(menu.addAction(m_ctx.LangText(Text::RestoreBackupMenu) + more), &QAction::triggered,
            this, [this] {
                QPointer<KeysPage> page(this);
                RestoreKeyBackup(m_ctx, [page] {
                    if (page)
                        page->CreateKeyFile(QStringLiteral("kv"));
                });
            });
    menu.exec(m_ui->TreeView1->viewport()->mapToGlobal(pos));
}

const KeyDetails* KeysPage::chosenOwnKey()
{
    readDetails();
    if (m_selectedKeyIndex < 0 || size_t(m_selectedKeyIndex) >= m_detailsOfRow.size())
        return nullptr;
    const qsizetype d = m_detailsOfRow[size_t(m_selectedKeyIndex)];
    if (d < 0 || size_t(d) >= m_details.size() || !m_details[size_t(d)].secret)
        return nullptr;
    return &m_details[size_t(d)];
}

void KeysPage::backUpChosenKey()
{
    const KeyDetails* key = chosenOwnKey();
    if (!key)
        return;
    const QString userId = key->userIds.empty() ? QString() : key->userIds.front().text;
    BackUpKey(m_ctx, QStringLiteral("0x") + key->fingerprint, userId, this);
}

// --- the keyserver page ---

void KeysPage::onTabChanged(int index)
{
    SetBusyPointer();
    if (index == 1 && m_ui->HTML1->tag != QLatin1String("done"))
        m_ui->HTML1->load(QUrl(m_ctx.ConfigItem(Setting::KeyserverPage)));
    SetNormalPointer();
}

void KeysPage::onPageTextComplete()
{
    // What the view shows, not the page's source: markup can hide a block from the eye.
    const QString text = m_ui->HTML1->browser()->toPlainText();
    m_ui->Command6->setEnabled(text.contains(QLatin1String("BEGIN PGP PUBLIC KEY")) &&
                               text.contains(QLatin1String("END PGP PUBLIC KEY")));
    SetNormalPointer();
    updateNavigation();
}

void KeysPage::onViewerError(const QString& description)
{
    SetNormalPointer();
    // Said in the page itself: opening the tab without a network is no error to click away.
    m_ui->HTML1->browser()->setPlainText(m_ctx.LangText(Text::KeyserverPageUnreachable) +
                                         QStringLiteral("\n\n") + description);
    m_ui->Command6->setEnabled(false);
    m_ui->HTML1->tag.clear();
    updateNavigation();
}

void KeysPage::addPageKey()
{
    // Only the public key blocks the view shows, and only once the user has seen which keys
    // they are.
    const ShownKeyBlocks shown = FindShownKeyBlocks(m_ui->HTML1->browser()->toPlainText());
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

void KeysPage::resetPage()
{
    m_finder->stop();
    SetBusyPointer();
    m_ui->HTML1->tag.clear();
    m_ui->HTML1->load(QUrl(m_ctx.ConfigItem(Setting::KeyserverPage)));
    SetNormalPointer();
}

void KeysPage::updateNavigation()
{
    m_ui->keyserverBack->setEnabled(m_ui->HTML1->canGoBack());
    m_ui->keyserverForward->setEnabled(m_ui->HTML1->canGoForward());
}

QUrl KeysPage::KeyserverSearchUrl(const QString& text) const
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

void KeysPage::SearchKeyserver(const QString& text)
{
    if (text.trimmed().isEmpty())
        return;
    // An address or a key id is looked up where keys are published; other text is the
    // keyserver's own search page.
    QSet<QString> held;
    for (const KeyDetails& key : keyDetails())
        held.insert(key.fingerprint.toUpper().remove(QLatin1Char(' ')));
    if (m_finder->start(text, m_ctx.ConfigItem(Setting::KeyserverPage), held)) {
        m_ui->HTML1->stop();
        m_ui->HTML1->tag.clear();
        m_ui->HTML1->browser()->setPlainText(m_ctx.LangText(Text::LookingUp) + QLatin1Char(' ') +
                                             text.trimmed());
        m_ui->Command6->setEnabled(false);
        return;
    }
    m_finder->stop();
    m_ui->HTML1->load(KeyserverSearchUrl(text));
}

} // namespace tolvane
