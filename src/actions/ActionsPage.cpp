/*
 * A Qt page where the user picks an input (a file, the clipboard text or a package being
 * composed), the PGP options and a destination, and then runs GO. Each control change ends in
 * makecommandline, which reads every control through currentOptions, may fill the output box
 * through proposeOutputName, and shows the result of MakeCommandLine in the command line box. GO
 * builds a request from the same options and hands it to RunGo, together with callbacks back into
 * this page. m_proposing guards against re-entry while the page sets the output box itself, and
 * m_proposedName tells the program's own proposal apart from a name the user typed.
 */
#include "ActionsPage.h"

#include "ClipboardViewer.h"
#include "FileMenu.h"
#include "Go.h"
#include "GoResult.h"
#include "GoRunner.h"
#include "InputBrowser.h"
#include "MailDelivery.h"
#include "OwnKey.h"
#include "RunOutcome.h"
#include "base/AppContext.h"
#include "base/Files.h"
#include "base/MessageHead.h"
#include "base/OutputName.h"
#include "base/ResultFacts.h"
#include "base/Text.h"
#include "pgp/PgpWait.h"
#include "platform/Clipboard.h"
#include "platform/ClipboardGuard.h"
#include "platform/Icons.h"
#include "platform/Prompts.h"
#include "ui_ActionsPage.h"

#include <QBoxLayout>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>

#include <limits>

namespace tolvane {

namespace {

// Tab indices. FileTab, ClipboardTab and PackageTab are used on the input tabs, while FileTab,
// SecondTab and EmailTab are used on the output tabs. The aliases share the values 1 and 2, so
// switch cases may use either name for the same tab.
enum Tab
{
    FileTab = 0,
    ClipboardTab = 1,
    SecondTab = 1,
    PackageTab = 2,
    EmailTab = 2
};

// CR LF placed between the parts of the messages shown to the user.
const QString NewLine = QStringLiteral("\r\n");

} // namespace

// The clipboard, composition and package frames start hidden; inputTabChanged shows the one that
// belongs to the current input tab.
ActionsPage::ActionsPage(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_ui(new Ui::ActionsPage)
{
    m_ui->setupUi(this);
    AddClearButton(m_ui->inputFile);
    m_ui->fromclipboard->setVisible(false);
    m_ui->fromcomposition->setVisible(false);
    m_ui->packageoptions->setVisible(false);

    // A clicked file is kept as m_pickedInput, its exact path, beside the text in the box.
    // currentOptions uses that path only while the box still shows it quoted.
    m_browser = new InputBrowser(ctx, m_ui->driveBox, m_ui->folderTree, m_ui->fileList,
                                 m_ui->pattern, this);
    connect(m_browser, &InputBrowser::fileClicked, this, [this](const QString& path) {
        m_pickedInput = path;
        m_ui->inputFile->setText(path);
    });
    // A built line is never cut short: the box shows the whole line that runs.
    m_ui->commandline->setMaxLength(std::numeric_limits<int>::max());
    m_fileMenu = new FileMenu(ctx, this);
    connect(m_browser, &InputBrowser::fileMenuRequested, this, [this](const QPoint& pos) {
        m_fileMenu->popup(pos, m_browser->directory(), m_browser->selectedFileName());
    });
    // After the file menu has changed files on disk, the browser lists the folder again.
    connect(m_fileMenu, &FileMenu::filesChanged, m_browser, &InputBrowser::refresh);

    // Handlers follow values set by the program as well as by the user.
    connect(m_ui->encrypt, &QCheckBox::toggled, this, &ActionsPage::encryptToggled);
    connect(m_ui->decrypt, &QCheckBox::toggled, this, &ActionsPage::decryptToggled);
    connect(m_ui->sign, &QCheckBox::toggled, this, &ActionsPage::signToggled);
    connect(m_ui->asciiarmour, &QCheckBox::toggled, this, &ActionsPage::armourToggled);
    connect(m_ui->whichkeys, &QLineEdit::textChanged, this, &ActionsPage::recipientsEdited);
    connect(m_ui->inputTabs, &QTabWidget::currentChanged, this, &ActionsPage::inputTabChanged);
    connect(m_ui->outputTabs, &QTabWidget::currentChanged, this, &ActionsPage::outputTabChanged);
    connect(m_ui->inputFile, &QLineEdit::textChanged, this, &ActionsPage::inputFileEdited);
    // A folder or file typed into the box is shown in the browser.
    connect(m_ui->inputFile, &QLineEdit::textEdited, this, &ActionsPage::followTypedPath);
    // Key releases in the input box go through eventFilter before the box handles them.
    m_ui->inputFile->installEventFilter(this);

    // These check boxes stand alone, so every toggle, on or off, rebuilds the line.
    for (QAbstractButton* box : {static_cast<QAbstractButton*>(m_ui->keepname),
                                 static_cast<QAbstractButton*>(m_ui->inputfileistext),
                                 static_cast<QAbstractButton*>(m_ui->onlyforscreenviewing),
                                 static_cast<QAbstractButton*>(m_ui->wipeinputfile)})
        connect(box, &QAbstractButton::toggled, this, [this] { makecommandline(); });
    // An option group changes twice per click (one off, one on): rebuild once, on the "on".
    for (QAbstractButton* option : {static_cast<QAbstractButton*>(m_ui->pgp),
                                    static_cast<QAbstractButton*>(m_ui->conventional),
                                    static_cast<QAbstractButton*>(m_ui->regular),
                                    static_cast<QAbstractButton*>(m_ui->clearsign),
                                    static_cast<QAbstractButton*>(m_ui->detached),
                                    static_cast<QAbstractButton*>(m_ui->comment),
                                    static_cast<QAbstractButton*>(m_ui->nocomment),
                                    static_cast<QAbstractButton*>(m_ui->thesekeys),
                                    static_cast<QAbstractButton*>(m_ui->selectedkeys),
                                    static_cast<QAbstractButton*>(m_ui->signpackage),
                                    static_cast<QAbstractButton*>(m_ui->donotsignpackage)})
        connect(option, &QAbstractButton::toggled, this, [this](bool on) {
            if (on)
                makecommandline();
        });
    connect(m_ui->outputto, &QComboBox::editTextChanged, this, [this] { makecommandline(); });
    connect(m_ui->outputto, &QComboBox::currentIndexChanged, this, [this] { makecommandline(); });
    connect(m_ui->commenttext, &QLineEdit::textChanged, this, [this] { makecommandline(); });
    connect(m_ui->goButton, &QPushButton::clicked, this, &ActionsPage::go);
}

// The browser is deleted first and set to null, so the null check in currentOptions sees that it
// is gone. Every remaining child is then disconnected from this page.
ActionsPage::~ActionsPage()
{
    // The controls outlive this object's own part while QWidget deletes them: nothing they
    // signal on their way out may reach the handlers here.
    delete m_browser;
    m_browser = nullptr;
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
}

// --- options and command line ---

QString ActionsPage::GetSelectedKeys() const
{
    // Keys chosen in the shared key subset, turned into the string that is used as recipients.
    return SelectedKeysString(m_ctx.keySubset);
}

// Uses the typed keys only while the "these keys" option is chosen; otherwise the selected keys
// are used.
QString ActionsPage::recipients() const
{
    return m_ui->thesekeys->isChecked() ? m_ui->whichkeys->text() : GetSelectedKeys();
}

// Takes a fresh snapshot of every control. The tab indices are cast straight to InputSource and
// Destination, so the tab order must match those enums, in the same way that selectInputFile uses
// int(InputSource::File) as a tab index.
CommandLineOptions ActionsPage::currentOptions() const
{
    CommandLineOptions o;
    o.from = InputSource(m_ui->inputTabs->currentIndex());
    o.to = Destination(m_ui->outputTabs->currentIndex());
    o.encrypt = m_ui->encrypt->isChecked();
    o.conventional = m_ui->conventional->isChecked();
    o.decrypt = m_ui->decrypt->isChecked();
    o.keepName = m_ui->keepname->isChecked();
    o.sign = m_ui->sign->isChecked();
    o.signMode = m_ui->clearsign->isChecked()  ? SignMode::Clearsign
                 : m_ui->detached->isChecked() ? SignMode::Detached
                                               : SignMode::Regular;
    o.armour = m_ui->asciiarmour->isChecked();
    o.comment = m_ui->comment->isChecked();
    o.commentText = m_ui->commenttext->text();
    o.inputIsText = m_ui->inputfileistext->isChecked();
    o.screenOnly = m_ui->onlyforscreenviewing->isChecked();
    o.wipe = m_ui->wipeinputfile->isChecked();
    o.signPackage = m_ui->signpackage->isChecked();
    o.input = m_ui->inputFile->text();
    // Once the user edits the box so that it no longer equals the quoted picked path, the typed
    // name is used instead.
    if (!m_pickedInput.isEmpty() && QuoteInputName(m_pickedInput) == o.input)
        o.pickedInput = m_pickedInput;
    o.recipients = recipients();
    // WithOwnKey is added to the recipients for public-key encryption (not conventional) and for
    // every package.
    if ((o.encrypt && !o.conventional) || o.from == InputSource::Package)
        o.recipients = WithOwnKey(m_ctx, o.recipients);
    o.outputBox = m_ui->outputto->currentText();
    o.tempDirSetting = m_ctx.ConfigItem(Setting::TempDir);
    // The folder is based on the picked path when there is one, otherwise on the name read from
    // the box, and on the browser's folder if the browser still exists.
    o.outputFolder = OutputFolder(o.from == InputSource::File,
                                  o.pickedInput.isEmpty() ? InputFileName(o.input) : o.pickedInput,
                                  m_browser ? m_browser->directory() : QString(), QString());
    o.outputTempFile = m_ctx.OutputTempFile;
    o.workFile = m_ctx.WorkFile;
    return o;
}

// Fills the output box with a free name for the current input. The box is only written when it is
// empty or still holds the last proposal. For example, a shown "letter.asc" that equals
// m_proposedName follows a new input, while a typed "mine.asc" stays.
void ActionsPage::proposeOutputName(const CommandLineOptions& o)
{
    // m_proposing is set while this method itself writes the box, so a nested call coming from
    // that write returns at once.
    if (m_proposing || o.to != Destination::File || o.from == InputSource::Package)
        return;
    // A name the user typed stays; only an empty box or the last proposal follows the input.
    const QString shown = m_ui->outputto->currentText();
    if (!shown.isEmpty() && shown != m_proposedName)
        return;
    OutputNameRun run;
    run.encrypt = o.encrypt;
    // Sign and armour count only when their boxes are enabled, so a box that is ticked but
    // disabled by decrypt adds no extension.
    run.sign = o.sign && m_ui->sign->isEnabled();
    run.detached = o.signMode == SignMode::Detached;
    run.clearsign = o.signMode == SignMode::Clearsign;
    run.armour = o.armour && m_ui->asciiarmour->isEnabled();
    run.decrypt = o.decrypt;
    // Clipboard input has no file name, so "clipboard.txt" is used as the base of the proposal.
    const QString input = o.from == InputSource::File
                              ? (o.pickedInput.isEmpty() ? InputFileName(o.input) : o.pickedInput)
                              : QStringLiteral("clipboard.txt");
    QString name = ProposedOutputName(input, run, m_ctx.LangText(Text::DecryptedSuffix));
    if (o.decrypt && o.keepName)
        name.clear(); // PGP takes the name stored in the message
    // FreeOutputName checks candidates against the disk through the lambda, so the proposal never
    // points at an existing file.
    name = FreeOutputName(o.outputFolder, name,
                          [](const QString& path) { return QFileInfo::exists(path); });
    // setEditText fires editTextChanged, which calls makecommandline; with m_proposing set, that
    // call only returns m_generatedLine.
    m_proposing = true;
    m_proposedName = name;
    if (shown != name)
        m_ui->outputto->setEditText(name);
    m_proposing = false;
}

QString ActionsPage::makecommandline()
{
    // Nested call raised by proposeOutputName writing the box: the line being built by the outer
    // call is kept.
    if (m_proposing)
        return m_generatedLine;
    CommandLineOptions options = currentOptions();
    proposeOutputName(options);
    // If the proposal changed the box, the options are read again so that the line carries the new
    // name.
    if (m_ui->outputto->currentText() != options.outputBox)
        options = currentOptions();
    const QString line = MakeCommandLine(options);
    m_generatedLine = line;
    m_ui->commandline->setText(line);
    m_ui->commandline->setCursorPosition(0);
    return line;
}

void ActionsPage::setRecipientGroupEnabled(bool enabled)
{
    m_ui->selectedkeys->setEnabled(enabled);
    m_ui->thesekeys->setEnabled(enabled);
    m_ui->whichkeys->setEnabled(enabled);
    m_ui->encryptForLabel->setEnabled(enabled);
}

// A changed pattern text makes the browser refresh through its own connection; if the text is the
// same, the list is refreshed here, so it is current in both cases.
void ActionsPage::setPatternAndRefresh(const QString& pattern)
{
    if (m_ui->pattern->text() != pattern)
        m_ui->pattern->setText(pattern); // the file list follows the text
    else
        m_browser->refresh();
}

// If the browser cannot select the path, the pattern is widened to "*.*" and the selection is
// tried again. If it still fails, the path is only written into the box.
void ActionsPage::selectInputFile(const QString& path, bool decrypt)
{
    m_ui->inputTabs->setCurrentIndex(int(InputSource::File));
    if (decrypt)
        m_ui->decrypt->setChecked(true);
    if (!m_browser->selectFile(path)) {
        setPatternAndRefresh(QStringLiteral("*.*"));
        if (!m_browser->selectFile(path))
            m_ui->inputFile->setText(path);
    }
    makecommandline();
}

// The output box is cleared before selectInputFile, so the makecommandline call there proposes a
// name for the new input before GO runs.
void ActionsPage::decryptToFile(const QString& path)
{
    m_ui->inputTabs->setCurrentIndex(int(InputSource::File));
    m_ui->outputTabs->setCurrentIndex(FileTab);
    m_ui->keepname->setChecked(false);
    m_ui->outputto->setEditText(QString());
    selectInputFile(path, true);
    go();
}

// Encrypt and decrypt exclude each other: ticking one unticks the other, and that untick runs the
// other handler as well.
void ActionsPage::encryptToggled(bool ticked)
{
    if (ticked) {
        setRecipientGroupEnabled(true);
        setPatternAndRefresh(m_ctx.ConfigItem(Setting::EncryptPattern));
        m_ui->pgp->setEnabled(true);
        m_ui->conventional->setEnabled(true);
        m_ui->decrypt->setChecked(false);
        m_ui->onlyforscreenviewing->setEnabled(true);
    } else {
        m_ui->onlyforscreenviewing->setEnabled(false);
        m_ui->pgp->setEnabled(false);
        m_ui->conventional->setEnabled(false);
        setRecipientGroupEnabled(false);
    }
    makecommandline();
}

// On untick, each control is restored from the others. Sign's sub-options are enabled only while
// sign is ticked, the comment controls only while armour is ticked, and screen-only viewing only
// while encrypt is ticked.
void ActionsPage::decryptToggled(bool ticked)
{
    if (ticked) {
        setRecipientGroupEnabled(false);
        setPatternAndRefresh(m_ctx.ConfigItem(Setting::DecryptPattern));
        m_ui->sign->setEnabled(false);
        m_ui->clearsign->setEnabled(false);
        m_ui->regular->setEnabled(false);
        m_ui->detached->setEnabled(false);
        m_ui->keepname->setEnabled(true);
        for (QWidget* w :
             {static_cast<QWidget*>(m_ui->asciiarmour), static_cast<QWidget*>(m_ui->commenttext),
              static_cast<QWidget*>(m_ui->comment), static_cast<QWidget*>(m_ui->nocomment),
              static_cast<QWidget*>(m_ui->inputfileistext),
              static_cast<QWidget*>(m_ui->onlyforscreenviewing),
              static_cast<QWidget*>(m_ui->wipeinputfile)})
            w->setEnabled(false);
        m_ui->encrypt->setChecked(false);
    } else {
        setPatternAndRefresh(m_ctx.ConfigItem(Setting::EncryptPattern));
        const bool sign = m_ui->sign->isChecked();
        m_ui->clearsign->setEnabled(sign);
        m_ui->detached->setEnabled(sign);
        m_ui->regular->setEnabled(sign);
        m_ui->sign->setEnabled(true);
        m_ui->keepname->setEnabled(false);
        m_ui->asciiarmour->setEnabled(true);
        if (m_ui->asciiarmour->isChecked()) {
            m_ui->commenttext->setEnabled(true);
            m_ui->comment->setEnabled(true);
            m_ui->nocomment->setEnabled(true);
        }
        m_ui->inputfileistext->setEnabled(true);
        if (m_ui->encrypt->isChecked())
            m_ui->onlyforscreenviewing->setEnabled(true);
        m_ui->wipeinputfile->setEnabled(true);
    }
    makecommandline();
}

void ActionsPage::signToggled(bool ticked)
{
    m_ui->regular->setEnabled(ticked);
    m_ui->clearsign->setEnabled(ticked);
    m_ui->detached->setEnabled(ticked);
    makecommandline();
}

void ActionsPage::armourToggled(bool ticked)
{
    m_ui->comment->setEnabled(ticked);
    m_ui->nocomment->setEnabled(ticked);
    m_ui->commenttext->setEnabled(ticked);
    makecommandline();
}

// Typing keys chooses "these keys"; clearing the text does not switch back to the selected keys.
void ActionsPage::recipientsEdited(const QString& text)
{
    if (!text.isEmpty())
        m_ui->thesekeys->setChecked(true);
    makecommandline();
}

// A package always takes recipients; other inputs take them only while encrypt is ticked.
void ActionsPage::inputTabChanged(int tab)
{
    const bool package = tab == PackageTab;
    m_ui->fromfile->setVisible(tab == FileTab);
    m_ui->fromclipboard->setVisible(tab == ClipboardTab);
    m_ui->fromcomposition->setVisible(package);
    m_ui->mainoptions->setVisible(!package);
    m_ui->packageoptions->setVisible(package);
    // Enables the recipient group, since a package always takes recipients.
    if (package)
        setRecipientGroupEnabled(true);
    else if (!m_ui->encrypt->isChecked())
        setRecipientGroupEnabled(false);
    makecommandline();
}

// When the tab changes, a non-empty name in the box is cleared, because a file name is no address
// and an address is no file name. A name the user typed goes to the top of the list first.
void ActionsPage::outputTabChanged(int tab)
{
    // The destination frame is the same on every tab: it moves to the one shown.
    if (QWidget* page = m_ui->outputTabs->widget(tab); page && page->layout())
        page->layout()->addWidget(m_ui->tofile);

    m_ui->outputNameLabel->setEnabled(true);
    m_ui->outputto->setEnabled(true);
    const QString typed = m_ui->outputto->currentText();
    if (!typed.isEmpty()) {
        // A name the program proposed is no address and no history of the user's.
        if (typed != m_proposedName)
            m_ui->outputto->insertItem(0, typed);
        m_ui->outputto->setCurrentIndex(-1);
        m_ui->outputto->setEditText(QString());
    }
    // Tabs 1 and 2 force ASCII armour; tab 1 also disables the name box, because it takes no name.
    switch (tab) {
    case FileTab:
        m_ui->outputNameLabel->setText(m_ctx.LangText(Text::EnterOutputName));
        break;
    case SecondTab:
        m_ui->outputNameLabel->setEnabled(false);
        m_ui->outputto->setEnabled(false);
        m_ui->asciiarmour->setChecked(true);
        break;
    case EmailTab:
        m_ui->outputNameLabel->setText(m_ctx.LangText(Text::EnterMailAddresses));
        m_ui->asciiarmour->setChecked(true);
        break;
    default:
        break;
    }
    makecommandline();
}

// --- the input name ---

void ActionsPage::inputFileEdited(const QString& text)
{
    // If quoting changes the text, the caret moves one place for the opening quote and is capped
    // before the last character. For example, if "a b" with the caret at 3 becomes five characters
    // quoted, the caret goes to min(4, 4) = 4, just before the closing quote.
    const QString quoted = QuoteInputName(text);
    if (quoted != text) {
        // Typing goes on inside the quotes.
        const int caret = m_ui->inputFile->cursorPosition();
        m_ui->inputFile->setText(quoted);
        m_ui->inputFile->setCursorPosition(std::min(caret + 1, int(quoted.size()) - 1));
    }
    makecommandline();
}

// Switches between two columns and one column when the page grows narrower or wider than two
// columns need.
void ActionsPage::fitToWidth(int width)
{
    QBoxLayout* columns = m_ui->pageLayout;
    // The needed width is measured only while two columns are shown, because the one-column hint
    // would be narrower and would never switch back.
    if (columns->direction() == QBoxLayout::LeftToRight)
        m_twoColumnWidth = minimumSizeHint().width();
    const auto direction =
        width < m_twoColumnWidth ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (columns->direction() != direction)
        columns->setDirection(direction);
}

// Returns false after showing the code, so the box still gets the key release.
bool ActionsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->inputFile && event->type() == QEvent::KeyRelease &&
        m_ui->inputFile->hasSelectedText()) {
        Text1_SelectionKeyUp();
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

// Relative text is ignored. A typed folder is browsed, and an existing file in another folder
// brings the browser to that folder.
void ActionsPage::followTypedPath(const QString& text)
{
    const QFileInfo typed(InputFileName(text));
    if (!typed.isAbsolute())
        return;
    if (typed.isDir())
        m_browser->setDirectory(typed.absoluteFilePath());
    else if (typed.isFile() && typed.absolutePath() != m_browser->directory())
        m_browser->setDirectory(typed.absolutePath());
}

// Shows the Unicode code of the first selected character, with a space in front, and then
// collapses the selection to where it started.
void ActionsPage::Text1_SelectionKeyUp()
{
    const int start = m_ui->inputFile->selectionStart();
    const QString selected = m_ui->inputFile->selectedText();
    // value(0) gives 0 when the selection converts to no code points.
    const uint code = selected.toUcs4().value(0);
    m_ctx.prompts->message(QLatin1Char(' ') + QString::number(code));
    m_ui->inputFile->deselect();
    m_ui->inputFile->setCursorPosition(start);
}

// --- GO ---

void ActionsPage::go()
{
    // Prompts and runs can let events delete this page, so self is checked after each step before
    // members are touched.
    const QPointer<ActionsPage> self(this);
    // A message without integrity protection is decrypted only on purpose: asked once the
    // first GO has ended, and run once more.
    if (runGo(false) == GoOutcome::RefusedNoIntegrity && self &&
        AgreesToDecryptWithoutIntegrity(m_ctx) && self)
        runGo(true);
    // A new file may stand where the proposal pointed: propose a free name for the next run.
    if (self)
        makecommandline();
}

// Runs GO once. allowNoIntegrity is true only on the second run, after the user has agreed.
GoOutcome ActionsPage::runGo(bool allowNoIntegrity)
{
    GoRequest request;
    request.options = currentOptions();
    request.signEnabled = m_ui->sign->isEnabled();
    request.generatedLine = m_generatedLine;
    // Both the line the page built and the text now in the command line box go into the request.
    request.typedLine = m_ui->commandline->text();
    request.allowNoIntegrity = allowNoIntegrity;
    request.factsPath = GoFactsPath(m_ctx);
    // The input's head is read only for decryption, to tell whether the message needs a
    // passphrase.
    if (request.options.decrypt)
        request.inputNeedsKey = MessageNeedsPassphrase(inputHead(request.options));
    GoPage page;
    page.taglineBox = m_ui->addtagline->isChecked();
    // These callbacks let RunGo reach back into this page: clipboard delivery, a browser refresh
    // and the viewer offer.
    page.deliverToClipboard = [this] { deliverToClipboard(); };
    page.refreshBrowser = [this] { m_browser->refresh(); };
    page.offerClipboardViewer = [this](bool encrypted) {
        if (m_ctx.prompts->question(m_ctx.LangText(encrypted ? Text::OpenClipboardViewer
                                                             : Text::CheckedOnClipboardQuestion)))
            showClipboardViewer();
    };
    return RunGo(m_ctx, request, page);
}

// Returns at most the first 64 KiB of the input. Clipboard text is cut to 64 Ki characters before
// UTF-8 encoding, and a file that cannot be opened gives an empty array.
QByteArray ActionsPage::inputHead(const CommandLineOptions& o) const
{
    if (o.from == InputSource::Clipboard)
        return m_ctx.clipboard ? m_ctx.clipboard->text().left(64 * 1024).toUtf8() : QByteArray();
    QFile file(o.pickedInput.isEmpty() ? InputFileName(o.input) : o.pickedInput);
    return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
}

// Moves PGP's output from the temporary file to the clipboard. It waits for the file to appear,
// then for it to hold data, and reads it only within kMaxOutputReadBytes.
void ActionsPage::deliverToClipboard()
{
    AppContext& ctx = m_ctx;
    const QString path = ctx.OutputTempFile;
    // Both waits below measure from this restart of the timer.
    Pgp(ctx).Timer1.start(); // a fresh period for the two waits below
    // The first wait ends when the file exists; the second ends when its size is above zero.
    WaitForPgpFile(ctx, WaitSpec::until([&] { return StampOf(path).has_value(); }));
    WaitForPgpFile(ctx, WaitSpec::until([&] {
                       const auto stamp = StampOf(path);
                       return stamp && stamp->size > 0;
                   }));

    QByteArray bytes;
    QString error;
    switch (ReadBoundedFile(path, kMaxOutputReadBytes, &bytes, &error)) {
    case BoundedRead::Read:
        break;
    case BoundedRead::TooLarge:
        // The limit is reported in MiB: the shift by 20 divides the bytes by 1048576.
        ctx.prompts->message(ctx.LangText(Text::OutputTooLarge)
                                 .arg(path, QString::number(kMaxOutputReadBytes >> 20)));
        return;
    case BoundedRead::Failed:
        ctx.prompts->message(ctx.LangText(Text::ErrorOccurred) + NewLine + NewLine + path +
                             NewLine + error);
        return;
    }
    QString text = DecodeText(bytes);
    bytes.clear();
    const bool decrypt = m_ui->decrypt->isChecked();
    // A tagline is added to encrypted or signed output, never to decrypted plaintext.
    if ((ctx.IsOn(Setting::AlwaysAddTagline) || m_ui->addtagline->isChecked()) && !decrypt) {
        QByteArray tagline;
        if (ReadTagline(ctx, &tagline, &error))
            text = AppendTagline(text, DecodeText(tagline));
        else // the output still goes to the clipboard, without the tagline
            ctx.prompts->message(ctx.LangText(Text::ErrorOccurred) + NewLine + NewLine + error);
    }
    if (ctx.clipboard) {
        if (decrypt) {
            // Plaintext: cleared after the ClipboardClearDelay setting's delay unless the user
            // copied something else.
            if (!m_clipboardGuard)
                m_clipboardGuard = std::make_unique<ClipboardGuard>(*ctx.clipboard);
            // One ClipboardGuard is made on first use and reused for every later decryption. The
            // delay falls back to the setting's default value when the configured text gives none.
            m_clipboardGuard->put(
                text, ClipboardClearDelayMs(ctx.ConfigItem(Setting::ClipboardClearDelay),
                                            SettingFallback(Setting::ClipboardClearDelay).toInt()));
        } else {
            ctx.clipboard->setText(text);
        }
    }
    if (!decrypt)
        ctx.pages().ShowStatus(ctx.LangText(m_ui->encrypt->isChecked() ? Text::EncryptedOnClipboard
                                                                       : Text::SignedOnClipboard));
    // The run timer keeps running and runs out by itself. A decryption's verdict comes first;
    // GO then offers the clipboard viewer.
}

ClipboardViewer* ActionsPage::clipboardViewer() const
{
    return m_viewer;
}

void ActionsPage::showClipboardViewer()
{
    if (!m_ctx.clipboard)
        return;
    // Created on first use with this page as parent. Later calls reuse it and only reload its
    // contents.
    if (!m_viewer)
        m_viewer = new ClipboardViewer(
            *m_ctx.clipboard, [this](Text n) { return m_ctx.LangText(n); }, this);
    m_viewer->reload();
    m_viewer->show();
    m_viewer->raise();
    m_viewer->activateWindow();
}

} // namespace tolvane
