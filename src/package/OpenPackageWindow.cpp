/*
 * Shows an opened package and acts on it. LoadPackage reads the file, checks that it is a package,
 * lists the attachment names and fills the message and sender's key tabs. It also keeps the
 * package text and its attachment index, which ExtractFile then reads. ExtractFile writes one
 * attachment into the context's packages folder, asking before it replaces a file. The extract
 * buttons stop before extracting when that folder belongs to PGP or GnuPG. ShowSignature shows the
 * signature verdict, and onAddKey gives PGP only the public keys the key tab shows.
 */
#include "OpenPackageWindow.h"

#include "PackageFiles.h"
#include "WorkProgress.h"
#include "base/AppContext.h"
#include "base/AttachmentIndex.h"
#include "base/Files.h"
#include "base/KeyData.h"
#include "base/PackageFormat.h"
#include "base/ProgramFolders.h"
#include "base/ProgramTexts.h"
#include "base/ResultFacts.h"
#include "base/Text.h"
#include "pgp/PgpLaunch.h"
#include "pgp/ResultPanel.h"
#include "pgp/RunRecord.h"
#include "platform/Prompts.h"
#include "ui_OpenPackageWindow.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QPushButton>

namespace tolvane {

namespace {

// An empty line between a message and the file or name it concerns.
const QString Detail = QStringLiteral("\r\n\r\n");

} // namespace

OpenPackageWindow::OpenPackageWindow(AppContext& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_ui(new Ui::OpenPackageWindow)
{
    m_ui->setupUi(this);
    // A fixed dialog border without a control box; Done and Escape close it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The dialog keeps the size it has after setupUi.
    setFixedSize(size());
    QFont messageFont = m_ui->message->font();
    // Serif families tried in order, ending with the generic serif.
    messageFont.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                             QStringLiteral("DejaVu Serif"), QStringLiteral("serif")});
    m_ui->message->setFont(messageFont);
    // The key is shown in the system's fixed-width font.
    m_ui->key->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    // Captions from the language table.
    setWindowTitle(ctx.LangText(Text::OpenPackageTitle));
    m_ui->doneButton->setText(ctx.LangText(Text::Done));
    m_ui->packageTabs->setTabText(0, ctx.LangText(Text::PackageMessage));
    m_ui->packageTabs->setTabText(1, ctx.LangText(Text::AttachedFiles));
    m_ui->packageTabs->setTabText(2, ctx.LangText(Text::SendersKey));
    m_ui->extractSelectedButton->setText(ctx.LangText(Text::ExtractSelected));
    m_ui->extractAllButton->setText(ctx.LangText(Text::ExtractAll));
    m_ui->addKeyButton->setText(ctx.LangText(Text::AddSendersKey));
    m_ui->attachmentList->setAccessibleName(ctx.LangText(Text::AttachedFiles));
    m_ui->message->setAccessibleName(ctx.LangText(Text::PackageMessage));
    m_ui->key->setAccessibleName(ctx.LangText(Text::SendersKey));

    connect(m_ui->doneButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->extractSelectedButton, &QPushButton::clicked, this,
            &OpenPackageWindow::onExtractSelected);
    connect(m_ui->extractAllButton, &QPushButton::clicked, this, &OpenPackageWindow::onExtractAll);
    connect(m_ui->addKeyButton, &QPushButton::clicked, this, &OpenPackageWindow::onAddKey);
    CenterForm(this);
}

OpenPackageWindow::~OpenPackageWindow() = default;

bool OpenPackageWindow::LoadPackage(const QString& fileName, const QString& shownName)
{
    // A missing path or a directory returns false without a message.
    if (!QFileInfo(fileName).isFile())
        return false;
    QByteArray text;
    // Restores the normal pointer, tells the text and gives false, so each failure is one return
    // statement.
    auto fail = [this](const QString& text) {
        package::SetNormalPointer();
        m_ctx.prompts->message(text);
        return false;
    };
    if (!ReadWholeFile(fileName, &text))
        return fail(m_ctx.LangText(Text::NotAPackage) + Detail + fileName);
    package = package::WithCrLf(text);
    text.clear();
    const package::Header header = package::ScanHeader(package);
    // The subject is shown even when the package check below then fails.
    m_ui->subject->setText(QString::fromUtf8(header.subject));
    if (!package::IsPackage(package))
        return fail(m_ctx.LangText(Text::NotAPackage));
    m_attachments = std::make_unique<package::AttachmentIndex>(package);
    // Attachments are numbered from 1 to the header's count; a missing name stops the load with an
    // error.
    for (qint64 n = 1; n <= header.count; ++n) {
        const std::optional<QByteArray> name = m_attachments->name(n);
        if (!name)
            return fail(m_ctx.LangText(Text::Error));
        // Shown inert (a text-direction override would show another name); the stored name
        // itself is what extracting judges.
        const QString stored = package::FilePart(QString::fromUtf8(*name));
        auto* item = new QListWidgetItem(InertText(stored), m_ui->attachmentList);
        // The stored name goes in UserRole; the list shows only its inert form.
        item->setData(Qt::UserRole, stored);
    }
    m_ui->message->setPlainText(package::WithLfBreaks(package::MessageText(package)));
    m_ui->key->setPlainText(package::WithLfBreaks(package::SenderKey(package)));
    setWindowTitle(windowTitle() + QStringLiteral(" [") +
                   (shownName.isEmpty() ? fileName : shownName) + QLatin1Char(']'));
    return true;
}

bool OpenPackageWindow::ExtractFile(int index)
{
    // index counts from 1: index 1 is row 0, and 0 or a value past the count is refused.
    if (index < 1 || index > m_ui->attachmentList->count())
        return false;
    m_ui->attachmentList->setCurrentRow(index - 1);
    const QString name = m_ui->attachmentList->item(index - 1)->data(Qt::UserRole).toString();
    const QString shown = m_ui->attachmentList->item(index - 1)->text();

    package::WorkProgress work(this, shown);
    package::ExtractHooks hooks;
    // The question is asked with the normal pointer, and the busy pointer returns for the rest of
    // the extract.
    hooks.confirmReplace = [this](const QString& target) {
        package::SetNormalPointer();
        const bool yes =
            m_ctx.prompts->question(m_ctx.LangText(Text::ReplaceExtracted) + Detail + target);
        package::SetBusyPointer();
        return yes;
    };
    hooks.progress = [&work](qint64 done, qint64 total) { return work.update(done, total); };

    QString target;
    QString error;
    // The packages folder is made on first use.
    if (!QFileInfo(m_ctx.PackageDir).isDir())
        MakePrivateFolder(m_ctx.PackageDir);
    package::SetBusyPointer();
    // The index built by LoadPackage is passed along with the package text.
    const package::ExtractResult result = package::ExtractAttachment(
        package, index, m_ctx.PackageDir, name, hooks, &target, &error, m_attachments.get());
    package::SetNormalPointer();

    switch (result) {
    case package::ExtractResult::Extracted:
        return true;
    case package::ExtractResult::BadName:
        // A name holding control or text-direction characters gets the unsafe-name text; any other
        // bad name gets the no-name text.
        m_ctx.prompts->message(m_ctx.LangText(package::HoldsControlOrBidi(name)
                                                  ? Text::AttachmentNameUnsafe
                                                  : Text::AttachmentNoName) +
                               Detail + shown);
        return false;
    case package::ExtractResult::Damaged:
        m_ctx.prompts->message(m_ctx.LangText(Text::AttachmentDamaged) + Detail + shown);
        return false;
    case package::ExtractResult::Failed:
        m_ctx.prompts->message(m_ctx.LangText(Text::CannotWriteFile) + Detail + target +
                               QStringLiteral("\r\n") + error);
        return false;
    case package::ExtractResult::Declined:
    // A declined replace or a cancel ends quietly, with no message.
    case package::ExtractResult::Cancelled:
        return false;
    }
    return false;
}

void OpenPackageWindow::ShowSignature(const ResultFacts& facts)
{
    // The verdict is kept in m_verdict as well as shown.
    m_verdict = DecideVerdict(facts, facts.exitStatus);
    QString style;
    QString state;
    QString text = m_ctx.LangText(Text::PackageSignature) + QLatin1Char(' ') +
                   ResultStateLine(m_ctx, facts, m_verdict, &style, &state);
    // The signer as the facts name it: what the key holds, made inert, and its fingerprint.
    if (const std::optional<SignatureFacts> sig = DecidingSignature(facts)) {
        if (!sig->userId.isEmpty())
            text += QStringLiteral("\n") + InertText(sig->userId);
        // The fingerprint is preferred; the key id is shown only when no fingerprint is known.
        const QString key = sig->fingerprint.isEmpty() ? sig->keyId : sig->fingerprint;
        if (!key.isEmpty())
            text += QStringLiteral("\n") + GroupedFingerprint(key);
    }
    m_ui->signature->setText(text);
    m_ui->signature->setStyleSheet(style);
    m_ui->signature->setAccessibleName(m_ctx.LangText(Text::PackageSignature) + QLatin1Char(' ') +
                                       state);
    m_ui->signature->setVisible(true);
}

bool OpenPackageWindow::ExtractsIntoPgpFolder()
{
    // The sender chose the names: none is safe among files that PGP or GnuPG reads.
    if (!IsPgpOrGnupgFolder(m_ctx.PackageDir))
        return false;
    m_ctx.prompts->message(m_ctx.LangText(Text::ExtractInPgpHome) + Detail + m_ctx.PackageDir);
    return true;
}

void OpenPackageWindow::onExtractSelected()
{
    const int row = m_ui->attachmentList->currentRow();
    // Needs a current row that is also selected; the PGP folder check shows its own message when
    // it stops the extract.
    if (row < 0 || !m_ui->attachmentList->item(row)->isSelected() || ExtractsIntoPgpFolder())
        return;
    const QString name = m_ui->attachmentList->item(row)->data(Qt::UserRole).toString();
    if (ExtractFile(row + 1))
        m_ctx.prompts->message(m_ctx.LangText(Text::FilesExtractedTo) + QLatin1Char(' ') +
                               m_ctx.PackageDir + name);
}

void OpenPackageWindow::onExtractAll()
{
    const int count = m_ui->attachmentList->count();
    // The folder check runs only when there is a file; with none, the done message below is still
    // shown.
    if (count > 0 && ExtractsIntoPgpFolder())
        return;
    int extracted = 0;
    for (int n = 1; n <= count; ++n) {
        if (ExtractFile(n))
            ++extracted;
    }
    // The message is shown when the list is empty or at least one file was written, not when every
    // extract failed or was declined.
    if (count == 0 || extracted > 0)
        m_ctx.prompts->message(m_ctx.LangText(Text::FilesExtractedTo) + QLatin1Char(' ') +
                               m_ctx.PackageDir);
}

void OpenPackageWindow::onAddKey()
{
    // Only the public keys the tab's text holds, read strictly, and only once the user has seen
    // which keys they are; PGP is given the packets read here, armoured anew.
    const ShownKeyBlocks shown = FindShownKeyBlocks(m_ui->key->toPlainText());
    const QString nl = QStringLiteral("\r\n\r\n");
    QString notes;
    // Left-out secret and unreadable blocks are counted, so the user sees them in both the refusal
    // and the question.
    if (shown.secretBlocks > 0)
        notes += nl + m_ctx.LangText(Text::SecretKeysLeftOut) + QLatin1Char(' ') +
                 QString::number(shown.secretBlocks);
    if (shown.unreadableBlocks > 0)
        notes += nl + m_ctx.LangText(Text::UnreadableBlocksLeftOut) + QLatin1Char(' ') +
                 QString::number(shown.unreadableBlocks);
    // With no public block, the user only gets a message, and PGP is not started.
    if (shown.publicBlocks.isEmpty()) {
        m_ctx.prompts->message(m_ctx.LangText(Text::NoShownKey) + notes);
        return;
    }
    if (!m_ctx.prompts->question(m_ctx.LangText(Text::AddSendersKeys) + nl +
                                 DescribeShownKeys(shown.keys) + notes))
        return;
    // The scratch file may hold keys: readable by its owner only. PGP must not be started on
    // whatever an earlier run left there.
    QString error;
    // The blocks are joined by CRLF and end with one; when writing fails, PGP is not started.
    if (!WritePrivateFile(
            m_ctx.OutputTempFile,
            (shown.publicBlocks.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(),
            &error)) {
        m_ctx.prompts->message(m_ctx.LangText(Text::ErrorOccurred) + Detail + m_ctx.OutputTempFile +
                               QStringLiteral("\r\n") + error);
        return;
    }
    // OnlyKeysArgument limits the import to the keys the user was shown.
    LaunchPgp(m_ctx, AddShownKeysArguments(m_ctx.OutputTempFile, OnlyKeysArgument(shown.keys)),
              false);
    // Reads the last run's record afterwards and reports a failure when it ended badly.
    ReportFailureWhenEnded(m_ctx, Pgp(m_ctx).lastRun);
}

} // namespace tolvane
