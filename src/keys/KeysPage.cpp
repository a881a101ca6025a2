#include "KeysPage.h"
#include "platform/WindowHelpers.h"

#include "KeyDragDrop.h"
#include "KeyTreeModel.h"
#include "core/AppContext.h"
#include "pgp/PgpRun.h"
#include "platform/Clipboard.h"
#include "platform/HtmlViewer.h"
#include "platform/Icons.h"
#include "platform/MailTransport.h"
#include "platform/Prompts.h"
#include "ui_KeysPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <new>

// The icons are compiled into the library; a static library must load them explicitly.
static void InitKeysResources()
{
    Q_INIT_RESOURCE(keys);
}

namespace tolvane {

namespace {

const QString NewLines = QStringLiteral("\r\n\r\n");

// Scratch files that hand keys and pages to PGP are readable by their owner only.
bool WriteOwnerOnly(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly))
        return false;
    file.setPermissions(ownerOnly);
    return file.write(bytes) == bytes.size() && file.flush();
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

    m_listingTicker = new QTimer(this);
    m_listingTicker->setInterval(250);
    connect(m_listingTicker, &QTimer::timeout, this, &KeysPage::updateListingStatus);

    // The key clicked last is the one the drops act on.
    connect(m_ui->TreeView1, &KeyTreeView::nodeChosen, this, [this](const QModelIndex& index) {
        if (m_model->kind(index) != KeyTreeModel::Kind::None)
            setSelectedKeyIndex(SelectedKeyIndexForNode(m_model->nodeKey(index)));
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
    connect(m_ui->keySearchButton, &QPushButton::clicked, this,
            [this] { SearchKeyserver(m_ui->keySearchText->text()); });
    connect(m_ui->keySearchText, &QLineEdit::returnPressed, this,
            [this] { SearchKeyserver(m_ui->keySearchText->text()); });

    m_ctx.CreateKeyFile = [this](const QString& sParams) { CreateKeyFile(sParams); };
    m_ctx.ReadKeyring = [this] { ReadKeyring(); };
}

KeysPage::~KeysPage()
{
    m_ctx.CreateKeyFile = nullptr;
    m_ctx.ReadKeyring = nullptr;
}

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
    m_ui->Command10->setEnabled(false);
    m_ui->Command11->setEnabled(false);
    updateListingStatus();
    m_ui->listingStatus->setVisible(true);
    m_listingTicker->start();

    CapturedPgpRun run(m_ctx, m_ctx.AppDir + QStringLiteral("refkey.bat"), m_ctx.WorkFile);
    QFile::remove(m_ctx.KeysFile);
    QFile::remove(m_ctx.WorkFile);
    if (run.start({QStringLiteral("-") + sParams}, QString())) {
        // The listing is complete once PGP has exited; a run that keeps writing is never cut
        // off, one that stops writing for a whole run-timer interval is given up.
        RestartRunTimer(m_ctx);
        const WaitEnd end = run.waitForEnd();
        if (!self)
            return;
        RestartRunTimer(m_ctx);
        QFile::remove(m_ctx.KeysFile);
        if (end == WaitEnd::Ready) {
            QFile::rename(m_ctx.WorkFile, m_ctx.KeysFile);
        } else {
            m_ctx.prompts->message(m_ctx.LangText(61));
            if (!self)
                return;
        }
    }

    m_listingTicker->stop();
    m_ui->listingStatus->setVisible(false);
    m_ui->Command10->setEnabled(true);
    m_ui->Command11->setEnabled(true);
    ++m_listingGeneration;
    m_listingRunning = false;
    m_ui->readkeys->setChecked(true);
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
    m_ui->listingStatus->setText(
        QStringLiteral("Listing the keyring: %1 keys so far (%2)")
            .arg(locale.toString(m_listingKeys), locale.formattedDataSize(m_listingScanned)));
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
        QFile file(m_ctx.KeysFile);
        if (!file.open(QIODevice::ReadOnly)) {
            m_building = false;
            m_ctx.prompts->message(m_ctx.LangText(173) + QStringLiteral(" pubring.pgp in ") +
                                   qEnvironmentVariable("PGPPATH"));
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
        m_model->setListing(std::move(listing), m_ctx.LangText(35));
        m_ui->buildProgress->setVisible(false);
        if (generation == m_listingGeneration)
            break;
        // A newer listing came in while this one was read: read that one too.
    }
    m_ui->readkeys->setChecked(false);
    m_building = false;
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
        m_ctx.prompts->message(m_ctx.LangText(144) + userId);
    }
}

void KeysPage::DropOnSign(const QString& source)
{
    const KeyRow* row = keyForDrop(source);
    if (!row)
        return;
    LaunchPgp(m_ctx, QStringLiteral("-ks 0x") + KeyIdOf(*row) + QLatin1Char(' '), false);
}

void KeysPage::DropOnClipboard(const QString& source)
{
    const KeyRow* row = keyForDrop(source);
    if (!row)
        return;
    QPointer<KeysPage> self(this);
    const QString exportFile = m_ctx.AppDir + QStringLiteral("tvl40.asc");
    QFile::remove(exportFile);
    LaunchPgp(m_ctx,
              QStringLiteral("-kxa 0x") + KeyIdOf(*row) + QLatin1Char(' ') +
                  QuoteIfSpaced(exportFile),
              false);
    const bool complete = waitForExport(exportFile, false);
    if (!self)
        return;
    if (!complete) {
        m_ctx.prompts->message(m_ctx.LangText(61));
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
    QString dir = m_ctx.ConfigItem(15);
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QString answer = m_ctx.prompts->input(m_ctx.LangText(101), m_ctx.LangText(101),
                                                QuoteIfSpaced(dir + QStringLiteral("key.asc")));
    if (answer.isEmpty())
        return;
    LaunchPgp(m_ctx, QStringLiteral("-kxa 0x") + keyId + QLatin1Char(' ') + answer, false);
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
    const QString address = m_ctx.prompts->input(m_ctx.LangText(103), m_ctx.LangText(104));
    if (!self || address.isEmpty())
        return;
    LaunchPgp(m_ctx,
              QStringLiteral("-kxa 0x") + keyId + QLatin1Char(' ') + QuoteIfSpaced(exportFile),
              false);
    RestartRunTimer(m_ctx);
    const bool complete = waitForExport(exportFile, true);
    if (!self)
        return;
    if (!complete) {
        // Mailing half a key, or none, would only look like success.
        m_ctx.prompts->message(m_ctx.LangText(56) + NewLines + m_ctx.LangText(61));
        return;
    }
    MailMessage message;
    message.sender = m_ctx.ConfigItem(5);
    message.recipients = address;
    message.subject = userId;
    message.body = OpenFileToString(exportFile);
    const MailResult result = MailTransport().send(m_ctx.ConfigItem(4).toLower(), message);
    if (!self)
        return;
    if (!result.ok) {
        m_ctx.prompts->message(m_ctx.LangText(56) + NewLines + result.error);
        return;
    }
    m_ctx.prompts->message(m_ctx.LangText(57) + QLatin1Char(' ') + address);
}

void KeysPage::DropOnTrash(const QString& source)
{
    const KeyRow* row = keyForDrop(source);
    if (!row)
        return;
    const QString keyId = KeyIdOf(*row);
    const QString text =
        m_ctx.LangText(53) + NewLines + row->userId() + NewLines + m_ctx.LangText(54);
    if (!m_ctx.prompts->question(text))
        return;
    LaunchPgp(m_ctx, QStringLiteral("-kr 0x") + keyId, false);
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
    WriteOwnerOnly(m_ctx.WorkFile, (m_ctx.clipboard->text() + QStringLiteral("\r\n")).toUtf8());
    LaunchPgp(m_ctx, QStringLiteral("-ka ") + QuoteIfSpaced(m_ctx.WorkFile), false);
}

void KeysPage::addKeysFromFile()
{
    const QString answer = m_ctx.prompts->input(m_ctx.LangText(97), m_ctx.LangText(98));
    if (answer.isEmpty())
        return;
    LaunchPgp(m_ctx, QStringLiteral("-ka ") + QuoteIfSpaced(answer), false);
}

bool KeysPage::waitForExport(const QString& path, bool useRunTimer)
{
    // PGP creates the file before it has written it: it is complete once it holds the end of
    // the key block.
    QPointer<KeysPage> self(this);
    QElapsedTimer sinceChange;
    sinceChange.start();
    qint64 lastSize = -1;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kWaitPollMs);
    bool complete = false;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        const QFileInfo info(path);
        const qint64 size = info.exists() ? info.size() : -1;
        if (size != lastSize) {
            lastSize = size;
            sinceChange.restart();
            if (size > 0) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains(KeyBlockEnd)) {
                    complete = true;
                    loop.quit();
                    return;
                }
            }
        }
        const bool timeUp = useRunTimer ? !m_ctx.Timer1.isActive()
                                        : sinceChange.elapsed() > m_ctx.Timer1.interval();
        if (!self || timeUp || QCoreApplication::closingDown())
            loop.quit();
    });
    poll.start();
    QMetaObject::invokeMethod(&poll, "timeout", Qt::QueuedConnection);
    loop.exec();
    return complete;
}

// --- the subset box ---

void KeysPage::showSubset()
{
    m_ui->List7->clear();
    m_ui->List8->clear();
    QStringList userIds;
    QStringList keyIds;
    for (const KeySubset::Entry& entry : m_ctx.keySubset.entries()) {
        userIds << entry.userId;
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
    add(QStringLiteral("Add to the keyring subset"), &KeysPage::DropOnSubset, keyChosen);
    add(QStringLiteral("Sign key..."), &KeysPage::DropOnSign, keyChosen);
    add(QStringLiteral("Copy key to the clipboard"), &KeysPage::DropOnClipboard, keyChosen);
    add(QStringLiteral("Save key to a file..."), &KeysPage::DropOnFile, keyChosen);
    add(QStringLiteral("Send key by e-mail..."), &KeysPage::DropOnMailbox, keyChosen);
    add(QStringLiteral("Remove key from the keyring..."), &KeysPage::DropOnTrash, keyChosen);
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("Add keys from the clipboard")), &QAction::triggered,
            this, &KeysPage::addKeysFromClipboard);
    connect(menu.addAction(QStringLiteral("Add keys from a file...")), &QAction::triggered, this,
            &KeysPage::addKeysFromFile);
    menu.exec(m_ui->TreeView1->viewport()->mapToGlobal(pos));
}

// --- the keyserver page ---

void KeysPage::onTabChanged(int index)
{
    SetBusyPointer();
    if (index == 1 && m_ui->HTML1->tag != QLatin1String("done"))
        m_ui->HTML1->load(QUrl(m_ctx.ConfigItem(18)));
    SetNormalPointer();
}

void KeysPage::onPageTextComplete()
{
    const QString text = m_ui->HTML1->pageText();
    m_ui->Command6->setEnabled(text.contains(QLatin1String("BEGIN PGP PUBLIC KEY")) &&
                               text.contains(QLatin1String("END PGP PUBLIC KEY")));
    SetNormalPointer();
    updateNavigation();
}

void KeysPage::onViewerError(const QString& description)
{
    SetNormalPointer();
    m_ctx.prompts->message(m_ctx.LangText(56) + NewLines + description);
    m_ui->HTML1->tag.clear();
    updateNavigation();
}

void KeysPage::addPageKey()
{
    WriteOwnerOnly(m_ctx.OutputTempFile,
                   (m_ui->HTML1->pageText() + QStringLiteral("\r\n")).toUtf8());
    LaunchPgp(m_ctx, QStringLiteral("-ka ") + QuoteIfSpaced(m_ctx.OutputTempFile), false);
}

void KeysPage::resetPage()
{
    SetBusyPointer();
    m_ui->HTML1->tag.clear();
    m_ui->HTML1->load(QUrl(m_ctx.ConfigItem(18)));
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
    const QUrl page(m_ctx.ConfigItem(18));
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
    m_ui->HTML1->load(KeyserverSearchUrl(text));
}

} // namespace tolvane
