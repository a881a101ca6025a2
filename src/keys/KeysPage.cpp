/*
 * Builds the keys page: a key tree model and the helpers that share it (details loader, keyring
 * listing, keyserver tab, key operations, find box), then connects the form's widgets to them. A
 * refresh runs CreateKeyFile, which has PGP list the keyring and ticks the rebuild box, then
 * ReadKeyring, which rebuilds the tree; treeBuilt reapplies the find filter. Clicking a node
 * stores the chosen key's table row in m_selectedKeyIndex and shows its details. Drops, icon
 * activation and the tree's menu all act on that row through chosenKey, calling a KeyOperations
 * member pointer. The helpers take the model and each other by reference, so the constructor's
 * order of creation matters.
 */
#include "KeysPage.h"
#include "OwnKeyFlows.h"

#include "ExpiryReminder.h"
#include "KeyDetailsLoader.h"
#include "KeyDragDrop.h"
#include "KeyFindBox.h"
#include "KeyTreeModel.h"
#include "KeyringListing.h"
#include "KeyserverTab.h"
#include "base/AppContext.h"
#include "base/KeyHealth.h"
#include "base/PgpArguments.h"
#include "base/Text.h"
#include "platform/HtmlViewer.h"
#include "platform/Icons.h"
#include "platform/WindowHelpers.h"
#include "ui_KeysPage.h"

#include <QMenu>
#include <QPointer>
#include <QShortcut>

// The icons are compiled into the library; a static library must load them explicitly.
static void InitKeysResources()
{
    // The resource macro is called from a function at global scope, outside the namespace, because
    // the symbol it refers to is declared at global scope.
    Q_INIT_RESOURCE(keys);
}

namespace tolvane {

namespace {

// The source name a drag from the key tree carries; onKeyDropped ignores drops from any other
// source.
const QLatin1String TreeName("keyTree");

// Scales to fit within 48x48 with the aspect kept, e.g. a 96x64 picture becomes 48x32.
void SetPicture(QLabel* label, const QString& resource)
{
    QPixmap picture(resource);
    // A missing resource gives a null pixmap, and the label then keeps whatever the form gave it.
    if (!picture.isNull())
        label->setPixmap(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

KeysPage::KeysPage(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_ui(new Ui::KeysPage)
{
    // Registered before setupUi, so the form and the later SetPicture calls can find the icons.
    InitKeysResources();
    m_ui->setupUi(this);
    // The model comes first: the details loader, the listing and the find box all hold references
    // to it, and the listing and find box also hold the loader.
    m_model = new KeyTreeModel(this);
    m_ui->keyTree->setModel(m_model);
    // Starts the splitter at about two thirds for the tree and one third for the other pane.
    m_ui->treeSplitter->setSizes({600, 300});
    m_details = new KeyDetailsLoader(m_ctx, *m_model, this);
    m_listing = new KeyringListing(
        m_ctx, *m_model, *m_details,
        ListingControls{m_ui->readkeys, m_ui->listingStatus, m_ui->buildProgress}, this);
    m_keyserver = new KeyserverTab(m_ctx, *m_details,
                                   KeyserverControls{m_ui->keyserverView, m_ui->addShownKeyButton,
                                                     m_ui->keyserverBack, m_ui->keyserverForward},
                                   this);
    m_operations = new KeyOperations(m_ctx, this);
    m_find =
        new KeyFindBox(m_ctx, *m_model, *m_details, *m_listing,
                       FindControls{m_ui->keyFilter, m_ui->keyFilterCount, m_ui->keyTree}, this);

    // Wiring comes last because the connections and lambdas use every helper created above.
    wireFinding();
    wireListing();
    wireTree();
    wireIcons();
    wireKeyserver();
}

KeysPage::~KeysPage() = default;

void KeysPage::wireFinding()
{
    // Finding keys: Ctrl+F anywhere on the page, Esc in the box clears it.
    m_ui->keyFilterLabel->setText(m_ctx.LangText(Text::KeyFilterCaption));
    m_ui->keyDetails->setAccessibleName(m_ctx.LangText(Text::KeyDetails));
    auto* find = new QShortcut(QKeySequence::Find, this);
    // Ctrl+F works wherever the focus is inside the page, not only in the find box.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        // Brings the first tab forward before the box takes focus and selects its text, so typing
        // replaces the old filter.
        m_ui->keyTabs->setCurrentIndex(0);
        m_ui->keyFilter->setFocus(Qt::ShortcutFocusReason);
        m_ui->keyFilter->selectAll();
    });
    // Every keystroke reapplies the filter.
    connect(m_ui->keyFilter, &QLineEdit::textChanged, this, &KeysPage::applyFilter);
    connect(m_details, &KeyDetailsLoader::refreshed, this, &KeysPage::onDetailsRefreshed);
    connect(m_ui->keyDetails, &QTextBrowser::anchorClicked, this, &KeysPage::onDetailsLink);
}

void KeysPage::wireListing()
{
    // Esc anywhere on the page stops a listing under way; the tree stays as it was.
    m_stopListing = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_stopListing->setContext(Qt::WidgetWithChildrenShortcut);
    m_stopListing->setEnabled(false); // only while a listing runs: Esc clears the find box else
    connect(m_stopListing, &QShortcut::activated, this, &KeysPage::cancelListing);
    // While a listing runs, both refresh buttons are disabled; KeyringListing::create would ignore
    // a second request anyway.
    connect(m_listing, &KeyringListing::runningChanged, this, [this](bool running) {
        m_stopListing->setEnabled(running);
        m_ui->refreshButton->setEnabled(!running);
        m_ui->refreshWithSigsButton->setEnabled(!running);
    });
    // After each rebuild the find text is applied again, so the new tree shows only matching keys.
    connect(m_listing, &KeyringListing::treeBuilt, this, &KeysPage::applyFilter);
    connect(m_ui->refreshButton, &QPushButton::clicked, this, [this] {
        // CreateKeyFile waits on PGP while processing events, so the page may be deleted
        // meanwhile; ReadKeyring runs only if it still exists.
        QPointer<KeysPage> self(this);
        CreateKeyFile(QStringLiteral("kv"));
        if (self)
            ReadKeyring();
    });
    connect(m_ui->refreshWithSigsButton, &QPushButton::clicked, this, [this] {
        QPointer<KeysPage> self(this);
        SetBusyPointer();
        CreateKeyFile(QStringLiteral("kc"));
        if (self)
            ReadKeyring();
        // Restores the pointer even when the page is gone, since this free function does not touch
        // the page.
        SetNormalPointer();
    });
}

void KeysPage::wireTree()
{
    // The key clicked last is the one the drops act on.
    connect(m_ui->keyTree, &KeyTreeView::nodeChosen, this, [this](const QModelIndex& index) {
        // An invalid index gives Kind::None and leaves the selection alone, while showDetails
        // still runs and clears the box.
        if (m_model->kind(index) != KeyTreeModel::Kind::None)
            setSelectedKeyIndex(SelectedKeyIndexForNode(m_model->nodeKey(index)));
        showDetails(index);
    });
    connect(m_ui->keyTree, &KeyTreeView::dropped, this, &KeysPage::DropOnTree);
    connect(m_ui->keyTree, &KeyTreeView::addToSubsetRequested, this,
            [this] { actOnChosenKey(&KeyOperations::addToSubset); });
    connect(m_ui->keyTree, &KeyTreeView::removeRequested, this,
            [this] { actOnChosenKey(&KeyOperations::remove); });
    connect(m_ui->keyTree, &QWidget::customContextMenuRequested, this, &KeysPage::showTreeMenu);
    connect(m_ui->subsetList, &SubsetList::dropped, this, &KeysPage::DropOnSubset);
    connect(m_ui->subsetList, &SubsetList::removeRequested, this, &KeysPage::removeSubsetEntry);
    // The subset list is redrawn on each change to the shared subset and once now for its present
    // entries.
    connect(&m_ctx.keySubset, &KeySubset::changed, this, &KeysPage::showSubset);
    showSubset();
}

void KeysPage::wireIcons()
{
    // Each icon is paired with the KeyOperations member it runs; the same pair serves drops and
    // Enter, so both paths do the same thing.
    const std::pair<DropIcon*, Operation> icons[] = {
        {m_ui->signIcon, &KeyOperations::sign},
        {m_ui->clipboardIcon, &KeyOperations::copyToClipboard},
        {m_ui->fileIcon, &KeyOperations::saveToFile},
        {m_ui->mailIcon, &KeyOperations::mail},
        {m_ui->trashIcon, &KeyOperations::remove}};
    SetPicture(m_ui->signIcon, QStringLiteral(":/icons/sign.png"));
    SetPicture(m_ui->clipboardIcon, QStringLiteral(":/icons/clipboard.png"));
    SetPicture(m_ui->fileIcon, QStringLiteral(":/icons/file.png"));
    SetPicture(m_ui->mailIcon, QStringLiteral(":/icons/mailbox.png"));
    SetPicture(m_ui->trashIcon, QStringLiteral(":/icons/trash.png"));
    // Only these two icons can be dragged out, onto the tree, where DropOnTree imports keys from
    // them.
    m_ui->clipboardIcon->isDragSource = true;
    m_ui->fileIcon->isDragSource = true;
    for (const auto& [icon, operation] : icons) {
        connect(icon, &DropIcon::dropped, this,
                [this, operation](const QString& source) { onKeyDropped(source, operation); });
        // Keyboard users act on the selected key by Enter on an icon.
        connect(icon, &DropIcon::activated, this, [this, operation] { actOnChosenKey(operation); });
    }
}

void KeysPage::wireKeyserver()
{
    AddClearButton(m_ui->keySearchText);
    HtmlViewer* view = m_ui->keyserverView;
    KeyserverTab* tab = m_keyserver;
    connect(m_ui->keyTabs, &QTabWidget::currentChanged, tab, &KeyserverTab::tabChanged);
    connect(view, &HtmlViewer::retrievalStarted, tab, &KeyserverTab::retrievalStarted);
    connect(view, &HtmlViewer::retrievalEnded, tab, &KeyserverTab::retrievalEnded);
    connect(view, &HtmlViewer::pageTextComplete, tab, &KeyserverTab::pageTextComplete);
    // The viewer's notification ends the busy pointer.
    connect(view, &HtmlViewer::notified, this, [] { SetNormalPointer(); });
    connect(view, &HtmlViewer::loadError, tab, &KeyserverTab::loadFailed);
    connect(m_ui->addShownKeyButton, &QPushButton::clicked, tab, &KeyserverTab::addShownKeys);
    connect(m_ui->resetPageButton, &QPushButton::clicked, tab, &KeyserverTab::reset);
    connect(m_ui->keyserverBack, &QToolButton::clicked, view, &HtmlViewer::back);
    connect(m_ui->keyserverForward, &QToolButton::clicked, view, &HtmlViewer::forward);
    // The button and Enter in the text field run the same search.
    const auto search = [this] { SearchKeyserver(m_ui->keySearchText->text()); };
    connect(m_ui->keySearchButton, &QPushButton::clicked, this, search);
    connect(m_ui->keySearchText, &QLineEdit::returnPressed, this, search);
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
    return m_ui->keyserverView;
}

void KeysPage::setSelectedKeyIndex(qsizetype index)
{
    m_selectedKeyIndex = index;
    // The label mirrors the stored row; -1 means no key is chosen.
    m_ui->selectedKeyIndex->setText(QString::number(index));
}

// --- the listing and the details ---

void KeysPage::CreateKeyFile(const QString& params)
{
    m_listing->create(params);
}

void KeysPage::ReadKeyring()
{
    m_listing->read();
}

bool KeysPage::listingRunning() const
{
    return m_listing->running();
}

void KeysPage::cancelListing()
{
    m_listing->cancel();
}

const std::vector<KeyDetails>& KeysPage::keyDetails()
{
    return m_details->details();
}

void KeysPage::refreshDetails()
{
    m_details->refresh();
}

void KeysPage::onDetailsRefreshed()
{
    // Newly loaded details can change what a search matches, so the filter is reapplied, but only
    // while searching.
    if (m_find->searching())
        applyFilter();
    // Redraws the box for the current node so it shows the fresh details.
    showDetails(m_ui->keyTree->currentIndex());
    emit detailsLoaded();
}

void KeysPage::showDetails(const QModelIndex& index)
{
    qsizetype row = -1;
    // A key node shows its own details; a signature node shows the details of the key it sits
    // under; the root or an invalid index shows none.
    if (m_model->kind(index) == KeyTreeModel::Kind::Key)
        row = SelectedKeyIndexForNode(m_model->nodeKey(index));
    else if (m_model->kind(index) == KeyTreeModel::Kind::Signature)
        row = SelectedKeyIndexForNode(m_model->nodeKey(index.parent()));
    // A row outside the present table, e.g. from a node of an earlier listing, counts as no key.
    if (row < 0 || row >= qsizetype(m_model->keys().size()))
        row = -1;
    m_detailsRow = row;
    const KeyDetails* shown = row < 0 ? nullptr : m_details->detailsOfRow(row);
    // The fingerprint is remembered so onDetailsLink can confirm the box still shows the same key.
    m_detailsFingerprint = shown ? shown->fingerprint : QString();
    if (row < 0)
        m_ui->keyDetails->clear();
    else
        m_ui->keyDetails->setHtml(m_details->html(row));
}

void KeysPage::onDetailsLink(const QUrl& link)
{
    const std::optional<KeyFix> fix = FixOfLink(link.toString());
    // m_detailsRow is the row recorded by showDetails when the box was last filled.
    const KeyDetails* key = m_details->detailsOfRow(m_detailsRow);
    // Only the key whose details the box shows, as it showed them: the listing may have been
    // read anew since.
    if (!fix || !key || !key->secret || key->fingerprint != m_detailsFingerprint)
        return;
    // Copied, because the details it came from may be replaced while PGP runs.
    const QString fingerprint = key->fingerprint;
    QPointer<KeysPage> page(this);
    // The callback holds a guarded pointer, so a relist requested after the page is gone does
    // nothing.
    auto relist = [page] {
        if (page)
            page->CreateKeyFile(QStringLiteral("kv"));
    };
    switch (*fix) {
    case KeyFix::Extend:
        // The link named one year; publishing and mailing are offered as after the reminder.
        if (ExtendOwnKey(m_ctx, KeyDetails(*key), 1))
            relist();
        break;
    case KeyFix::BackUp:
        m_operations->backUp(*key, relist);
        break;
    case KeyFix::KeepRevocation:
        m_operations->fixKey(KeepRevocationArguments(fingerprint), relist);
        break;
    case KeyFix::Resign:
        m_operations->fixKey(ResignKeyArguments(fingerprint), relist);
        break;
    case KeyFix::AddSigningSubkey:
    case KeyFix::AddEncryptionSubkey:
        // The same call adds either kind of subkey; the flag is true only for the signing one.
        m_operations->fixKey(AddSubkeyArguments(fingerprint, *fix == KeyFix::AddSigningSubkey),
                             relist);
        break;
    }
}

// --- finding keys ---

void KeysPage::setFilterText(const QString& text)
{
    m_ui->keyFilter->setText(text);
}

void KeysPage::applyFilter()
{
    m_find->apply(m_selectedKeyIndex);
}

// --- the drops and the tree's menu ---

std::optional<ChosenKey> KeysPage::chosenKey()
{
    // Drag mode on the tree is turned off before acting, whether or not a key is chosen.
    m_ui->keyTree->setDragMode(false);
    const KeyTable& keys = m_model->keys();
    if (m_selectedKeyIndex < 0 || m_selectedKeyIndex >= qsizetype(keys.size()))
        return std::nullopt; // nothing chosen, or a row that a rebuild took away
    // Reads the key row as it is now, so a rebuild between choosing and acting gives the rebuilt
    // table's entry.
    return ChosenKey::of(keys[size_t(m_selectedKeyIndex)]);
}

void KeysPage::actOnChosenKey(Operation operation)
{
    if (const std::optional<ChosenKey> key = chosenKey())
        (m_operations->*operation)(*key);
}

void KeysPage::onKeyDropped(const QString& source, Operation operation)
{
    // Drops from anything but the key tree are ignored.
    if (source == TreeName)
        actOnChosenKey(operation);
}

void KeysPage::DropOnSubset(const QString& source)
{
    onKeyDropped(source, &KeyOperations::addToSubset);
}

void KeysPage::DropOnSign(const QString& source)
{
    onKeyDropped(source, &KeyOperations::sign);
}

void KeysPage::DropOnClipboard(const QString& source)
{
    onKeyDropped(source, &KeyOperations::copyToClipboard);
}

void KeysPage::DropOnFile(const QString& source)
{
    onKeyDropped(source, &KeyOperations::saveToFile);
}

void KeysPage::DropOnMailbox(const QString& source)
{
    onKeyDropped(source, &KeyOperations::mail);
}

void KeysPage::DropOnTrash(const QString& source)
{
    onKeyDropped(source, &KeyOperations::remove);
}

void KeysPage::DropOnTree(const QString& source)
{
    // A drag from the clipboard or file icon onto the tree imports keys; other sources do nothing.
    if (source == QLatin1String("clipboardIcon"))
        m_operations->addFromClipboard();
    else if (source == QLatin1String("fileIcon"))
        m_operations->addFromFile();
}

void KeysPage::showSubset()
{
    m_ui->subsetList->clear();
    m_ui->subsetKeyIds->clear();
    QStringList userIds;
    QStringList keyIds;
    // Both lists are filled in the subset's order, so row i in each is subset entry i;
    // removeSubsetEntry relies on this.
    for (const KeySubset::Entry& entry : m_ctx.keySubset.entries()) {
        // Two keys may carry the same user ID: the key id tells them apart.
        userIds << entry.userId + QStringLiteral("  (0x") + entry.keyId + QLatin1Char(')');
        keyIds << entry.keyId;
    }
    m_ui->subsetList->addItems(userIds);
    m_ui->subsetKeyIds->addItems(keyIds);
}

void KeysPage::removeSubsetEntry()
{
    const QList<QListWidgetItem*> selected = m_ui->subsetList->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = m_ui->subsetList->row(selected.first());
    // The selected row is used as the subset index only when it is within the subset's size.
    if (row >= 0 && row < m_ctx.keySubset.size())
        m_ctx.keySubset.removeAt(row);
}

void KeysPage::showTreeMenu(const QPoint& pos)
{
    QMenu menu(this);
    // The same range check as chosenKey, so menu entries are enabled exactly when an action would
    // find a key.
    const bool keyChosen =
        m_selectedKeyIndex >= 0 && m_selectedKeyIndex < qsizetype(m_model->keys().size());
    const auto add = [&](const QString& text, Operation operation, bool enabled) {
        QAction* action = menu.addAction(text);
        action->setEnabled(enabled);
        // The action reads the selection when it is triggered, not when the menu was built.
        connect(action, &QAction::triggered, this,
                [this, operation] { actOnChosenKey(operation); });
    };
    const QString more = QStringLiteral("...");
    add(m_ctx.LangText(Text::AddToSubset), &KeyOperations::addToSubset, keyChosen);
    add(m_ctx.LangText(Text::SignKey) + more, &KeyOperations::sign, keyChosen);
    add(m_ctx.LangText(Text::CopyKey), &KeyOperations::copyToClipboard, keyChosen);
    add(m_ctx.LangText(Text::SaveKey) + more, &KeyOperations::saveToFile, keyChosen);
    add(m_ctx.LangText(Text::MailKey) + more, &KeyOperations::mail, keyChosen);
    add(m_ctx.LangText(Text::RemoveKey) + more, &KeyOperations::remove, keyChosen);
    menu.addSeparator();
    connect(menu.addAction(m_ctx.LangText(Text::AddKeysFromClipboard)), &QAction::triggered,
            m_operations, &KeyOperations::addFromClipboard);
    connect(menu.addAction(m_ctx.LangText(Text::MenuAddKeysFromFile) + more), &QAction::triggered,
            m_operations, &KeyOperations::addFromFile);
    menu.addSeparator();
    QAction* backup = menu.addAction(m_ctx.LangText(Text::BackupMenu) + more);
    // Backing up is offered only for a key with a secret part.
    backup->setEnabled(keyChosen && chosenOwnKey());
    connect(backup, &QAction::triggered, this, [this] {
        if (const KeyDetails* key = chosenOwnKey())
            m_operations->backUp(*key);
    });
    connect(menu.addAction(m_ctx.LangText(Text::RestoreBackupMenu) + more), &QAction::triggered,
            this, &KeysPage::restoreBackup);
    QAction* revoke = menu.addAction(m_ctx.LangText(Text::RevokeMenu) + more);
    // Revoking is offered only for an own key that is not already revoked.
    revoke->setEnabled(keyChosen && chosenOwnKey() && !chosenOwnKey()->revoked);
    connect(revoke, &QAction::triggered, this, [this] {
        const KeyDetails* chosen = chosenOwnKey();
        if (!chosen)
            return;
        // A copy: the tree may be rebuilt while PGP runs.
        const KeyDetails key = *chosen;
        QPointer<KeysPage> page(this);
        RevokeOwnKey(m_ctx, key, this, [page] {
            if (page)
                page->CreateKeyFile(QStringLiteral("kv"));
        });
    });
    // The position is in viewport coordinates and is mapped to the screen; exec blocks until the
    // menu closes, and the menu and its actions are destroyed on return.
    menu.exec(m_ui->keyTree->viewport()->mapToGlobal(pos));
}

void KeysPage::restoreBackup()
{
    QPointer<KeysPage> page(this);
    // After a restore the keyring is listed again if the page still exists.
    m_operations->restoreBackup([page] {
        if (page)
            page->CreateKeyFile(QStringLiteral("kv"));
    });
}

const KeyDetails* KeysPage::chosenOwnKey()
{
    const KeyDetails* key = m_details->detailsOfRow(m_selectedKeyIndex);
    // Null unless the chosen row has details and the key is secret.
    return key && key->secret ? key : nullptr;
}

// --- the keyserver page ---

QUrl KeysPage::KeyserverSearchUrl(const QString& text) const
{
    return m_keyserver->searchUrl(text);
}

void KeysPage::SearchKeyserver(const QString& text)
{
    m_keyserver->search(text);
}

} // namespace tolvane
