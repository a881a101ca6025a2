/*
 * Runs the Package tab: the subject, message and attachment list feed CreatePackage, which passes
 * them to WritePackageFile and turns its hooks into list selection, a progress window and prompts.
 * Packages open two ways: for editing, where the header and attachment names are read back into
 * the fields, and for viewing, where an OpenPackageWindow is loaded and run modally, after a PGP
 * decryption when the file is encrypted. PackageInput and PackageCheck serve GO: the first writes
 * WorkFile and launches encryption, the second offers PGP's output to the viewer with the
 * signature taken from the run's facts. The `package` buffer is filled and cleared within
 * PackageCheck.
 */
#include "PackagePage.h"

#include "OpenPackageWindow.h"
#include "PackageFiles.h"
#include "WorkProgress.h"
#include "base/AppContext.h"
#include "base/AttachmentIndex.h"
#include "base/Files.h"
#include "base/MessageHead.h"
#include "base/PackageFormat.h"
#include "base/ProgramFolders.h"
#include "base/ProgramTexts.h"
#include "base/ResultFacts.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpWait.h"
#include "pgp/RunRecord.h"
#include "platform/Prompts.h"
#include "ui_PackagePage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>

namespace tolvane {

namespace {

// Puts a blank line between a prompt's text and its detail.
const QString Detail = QStringLiteral("\r\n\r\n");
const QString PackageFilter = QStringLiteral("SLX Packages (*.slx)");

// Existing CRLF pairs are first collapsed, so they do not become CR CR LF: "a\r\nb\nc" goes to
// "a\nb\nc" and then to "a\r\nb\r\nc".
QByteArray WithCrLfBreaks(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text.toUtf8();
}

// The packages folder is made when it is first used, not at the first start.
const QString& PackageFolder(const AppContext& ctx)
{
    // Checked on every call, so a folder removed while the program runs is made again.
    if (!QFileInfo(ctx.PackageDir).isDir())
        MakePrivateFolder(ctx.PackageDir);
    return ctx.PackageDir;
}

} // namespace

PackagePage::PackagePage(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_ui(new Ui::PackagePage)
{
    m_ui->setupUi(this);
    QFont serif = m_ui->compose->font();
    serif.setFamilies({QStringLiteral("MS Serif"), QStringLiteral("Liberation Serif"),
                       QStringLiteral("DejaVu Serif"), QStringLiteral("serif")});
    serif.setPointSize(12);
    m_ui->compose->setFont(serif);
    // Sends the list's key presses through eventFilter.
    m_ui->attachmentList->installEventFilter(this);
    // The list's caption has no control name of its own: it uses the viewer's tab caption.
    m_ui->attachedLabel->setText(ctx.LangText(Text::AttachedFiles));
    m_ui->attachmentList->setAccessibleName(ctx.LangText(Text::AttachedFiles));

    connect(m_ui->addFileButton, &QAbstractButton::clicked, this, &PackagePage::onAddFile);
    connect(m_ui->attachmentList, &QListWidget::itemDoubleClicked, this,
            &PackagePage::onRemoveFile);
    connect(m_ui->clearButton, &QAbstractButton::clicked, this, &PackagePage::onClear);
    connect(m_ui->saveButton, &QAbstractButton::clicked, this, &PackagePage::onSave);
    connect(m_ui->loadButton, &QAbstractButton::clicked, this, &PackagePage::onLoad);
    connect(m_ui->viewButton, &QAbstractButton::clicked, this, &PackagePage::onView);
}

PackagePage::~PackagePage() = default;

bool PackagePage::eventFilter(QObject* watched, QEvent* event)
{
    // Keyboard users remove an attachment with Delete, as a double-click does.
    if (watched == m_ui->attachmentList && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        onRemoveFile();
        // Consumes the key so the list does not also handle it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool PackagePage::CreatePackage(const QString& outputFile)
{
    const QByteArray subject = m_ui->packageSubject->text().toUtf8();
    const QByteArray message = WithCrLfBreaks(m_ui->compose->toPlainText());
    // The list order is the order of the attachments in the package.
    QStringList paths;
    for (int i = 0; i < m_ui->attachmentList->count(); ++i)
        paths << m_ui->attachmentList->item(i)->text();

    package::WorkProgress work(this, QString());
    package::WriteHooks hooks;
    // These lambdas capture `work` and `paths` by reference; WritePackageFile calls them only
    // while it runs, while both are alive.
    hooks.attachmentStarted = [&](int index) {
        // The 0-based index matches the list row, so the attachment being encoded is shown
        // selected.
        m_ui->attachmentList->setCurrentRow(index);
        work.setLabel(package::FilePart(paths.at(index)));
    };
    hooks.encodeFailed = [this](const QString& path, const QString& reason) {
        // One message per unreadable file; the write goes on.
        m_ctx.prompts->message(reason + Detail + path);
    };
    // A missing key file shows the file-not-found message and yields an empty key for the tail.
    hooks.keyText = [this] { return ReadFileToString(m_ctx.ConfigItem(Setting::PublicKeyFile)); };
    // work.update's result decides whether writing goes on; false cancels.
    hooks.progress = [&work](qint64 done, qint64 total) { return work.update(done, total); };

    QString error;
    const package::WriteResult result =
        package::WritePackageFile(outputFile, subject, message, paths, hooks, &error);
    // Only a failure shows a message here; a cancel returns false silently.
    if (result == package::WriteResult::Failed) {
        m_ctx.prompts->message(m_ctx.LangText(Text::ErrorOccurred) + Detail + outputFile +
                               QStringLiteral("\r\n") + error);
    }
    return result == package::WriteResult::Written;
}

QByteArray PackagePage::ReadFileToString(const QString& fileName)
{
    QByteArray text;
    if (!QFileInfo(fileName).isFile()) {
        m_ctx.prompts->message(m_ctx.LangText(Text::FileNotFound) + QLatin1Char(' ') + fileName);
        return text;
    }
    ReadWholeFile(fileName, &text);
    return text;
}

void PackagePage::OpenPackageForEditing(const QString& fileName)
{
    // Cleared before anything is read, so a failed load leaves the list empty.
    m_ui->attachmentList->clear();
    QByteArray text;
    if (!QFileInfo(fileName).isFile() || !ReadWholeFile(fileName, &text))
        return;
    // The converted text serves the header, the attachment index and the message alike.
    text = package::WithCrLf(text);
    const package::Header header = package::ScanHeader(text);
    m_ui->packageSubject->setText(QString::fromUtf8(header.subject));
    // The subject is set before this check, so a file that is not a package still fills the
    // subject field.
    if (!package::IsPackage(text)) {
        m_ctx.prompts->message(m_ctx.LangText(Text::NotAnSlxPackage));
        return;
    }
    // Built once, so each name lookup below does not rescan the text.
    const package::AttachmentIndex attachments(text);
    for (qint64 n = 1; n <= header.count; ++n) {
        const std::optional<QByteArray> name = attachments.name(n);
        // A missing name stops the load: names found so far stay listed and the message field is
        // not filled.
        if (!name) {
            m_ctx.prompts->message(m_ctx.LangText(Text::Error));
            return;
        }
        m_ui->attachmentList->addItem(QString::fromUtf8(*name));
    }
    // Shown with LF breaks in the editor; CreatePackage turns them back into CRLF.
    m_ui->compose->setPlainText(package::WithLfBreaks(package::MessageText(text)));
}

void PackagePage::OpenPackageForViewing(const QString& fileName)
{
    // A package sent encrypted may be saved under any name, .slx included.
    {
        QFile file(fileName);
        // Only the first 64 KiB are read for the test; the file is closed before PGP is asked to
        // read it.
        if (file.open(QIODevice::ReadOnly) && MessageIsEncrypted(file.read(64 * 1024))) {
            file.close();
            viewEncryptedPackage(fileName);
            return;
        }
    }
    package::SetBusyPointer();
    // The unique_ptr deletes the viewer after exec returns; the busy pointer covers only the load.
    auto viewer = std::make_unique<OpenPackageWindow>(m_ctx, window());
    const bool loaded = viewer->LoadPackage(fileName);
    package::SetNormalPointer();
    if (loaded)
        viewer->exec();
}

void PackagePage::viewEncryptedPackage(const QString& fileName)
{
    // The plaintext lives in the private scratch folder only until the viewer has read it; the
    // facts file sits beside it.
    const QString plain = m_ctx.AppDir + QStringLiteral("tvlview.tmp");
    const QString factsPath = m_ctx.AppDir + QStringLiteral("tvlview.res");
    // The loop runs at most twice: once normally, once more with the integrity requirement lifted
    // if the user agrees.
    bool allowNoIntegrity = false;
    for (;;) {
        // Leftovers from an earlier run are removed each pass so they cannot pass for this run's
        // output.
        QFile::remove(plain);
        QFile::remove(factsPath);
        PgpRunDescription decryption;
        decryption.arguments = DecryptArguments(fileName, plain);
        decryption.arguments << StatusFileArgument(factsPath);
        if (allowNoIntegrity)
            decryption.arguments << AllowNoIntegrityArgument();
        decryption.passphrase = PassphraseUse::Key;
        decryption.addUserId = false;
        decryption.addForce = false;
        decryption.inTerminal = false;
        const auto run = StartPgpRun(m_ctx, decryption);
        if (run->cancelled())
            return; // the password window was cancelled: nothing started
        SetRunTimeout(m_ctx, 64000);
        const WaitEnd end = WaitForPgpFile(m_ctx, WaitSpec::until([run] { return run->finished(); })
                                                      .withTimer(TimerStart::Restart)
                                                      .forRun(run)
                                                      .endingRunOnCancel());
        // The facts are read and their file removed before the wait's outcome is checked, so it
        // never outlives any path.
        const ResultFacts facts = ReadResultFacts(factsPath);
        QFile::remove(factsPath);
        if (end == WaitEnd::Cancelled) {
            QFile::remove(plain);
            return;
        }
        if (end == WaitEnd::TimeUp) {
            // The run is stopped and waited for before the plaintext it was writing is removed.
            run->stop();
            WaitForStoppedRuns({run});
            QFile::remove(plain);
            m_ctx.prompts->message(m_ctx.LangText(Text::NoOutputInTime));
            return;
        }
        // An old message without integrity protection is opened only on purpose, as GO does.
        if (!allowNoIntegrity && facts.refused == QLatin1String("no-integrity")) {
            QFile::remove(plain);
            if (!m_ctx.prompts->question(m_ctx.LangText(Text::NoIntegrityQuestion)))
                return;
            // Set before retrying, so the question is asked at most once.
            allowNoIntegrity = true;
            continue;
        }
        // Success needs both a zero exit status and a plaintext file.
        if (run->exitStatus() != 0 || !QFileInfo(plain).isFile()) {
            QFile::remove(plain);
            m_ctx.prompts->message(DescribeFailedRun(m_ctx, *run, fileName));
            return;
        }
        // As after GO: a small message can expand to gigabytes, read past the bound only when
        // the user says so.
        if (QFileInfo(plain).size() > kMaxOutputReadBytes &&
            !m_ctx.prompts->question(m_ctx.LangText(Text::OutputTooLargeQuestion)
                                         .arg(plain, QString::number(kMaxOutputReadBytes >> 20)),
                                     m_ctx.LangText(Text::ViewPackage))) {
            QFile::remove(plain);
            return;
        }
        package::SetBusyPointer();
        auto viewer = std::make_unique<OpenPackageWindow>(m_ctx, window());
        // The encrypted file's name is passed for display; the viewer holds the text in memory, so
        // the plaintext is removed right after loading.
        const bool loaded = viewer->LoadPackage(plain, fileName);
        QFile::remove(plain);
        package::SetNormalPointer();
        if (!loaded)
            return;
        // Shown only after a successful load, from PGP's facts.
        viewer->ShowSignature(facts);
        viewer->exec();
        return;
    }
}

void PackagePage::PackageInput(const QString& recipients, const QString& waitPath)
{
    package::SetBusyPointer();
    const bool written = CreatePackage(m_ctx.WorkFile);
    package::SetNormalPointer();
    // A failed or cancelled write must not send an older WorkFile (a clipboard run's input).
    if (!written || !QFileInfo::exists(m_ctx.WorkFile))
        return;
    // Read from the checkbox on the Actions page, not from this tab.
    const bool sign = signPackageSelected();
    // The recipients come as GO's argument string: each is one argument.
    LaunchPgp(m_ctx,
              EncryptPackageArguments(sign, m_ctx.WorkFile, SplitCommandLine(recipients), waitPath),
              sign);
}

void PackagePage::PackageCheck(const QString& waitPath, const ResultFacts& facts)
{
    // Every GO's output passes here: it is read in bounded pieces, and a larger one opens only
    // when the user says so (a small message can expand to gigabytes).
    const BoundedRead read = ReadBoundedFile(waitPath, kMaxOutputReadBytes, &package);
    const bool isPackage = read == BoundedRead::Read ? package::LooksLikePackage(package)
                                                     : package::StartsLikePackage(package);
    package.clear();
    if (read == BoundedRead::Failed || !isPackage)
        return;
    // An oversized output gets the size question, any other the plain view question; either answer
    // of no ends here.
    if (read == BoundedRead::TooLarge
            ? !m_ctx.prompts->question(
                  m_ctx.LangText(Text::OutputTooLargeQuestion)
                      .arg(waitPath, QString::number(kMaxOutputReadBytes >> 20)),
                  m_ctx.LangText(Text::ViewPackage))
            : !m_ctx.prompts->question(m_ctx.LangText(Text::ViewPackageQuestion),
                                       m_ctx.LangText(Text::ViewPackage)))
        return;
    package::SetBusyPointer();
    auto viewer = std::make_unique<OpenPackageWindow>(m_ctx, window());
    // LoadPackage reads waitPath afresh; the buffer above was only for the test.
    const bool loaded = viewer->LoadPackage(waitPath);
    package::SetNormalPointer();
    if (!loaded)
        return;
    viewer->ShowSignature(facts);
    viewer->exec();
}

bool PackagePage::signPackageSelected() const
{
    // The package options live on the Actions page of the same main window.
    QWidgetList roots{window()};
    // The own window is searched first; the first button named "signpackage" found decides, and
    // none found means no signing.
    roots += QApplication::topLevelWidgets();
    for (QWidget* root : roots) {
        if (auto* b = root->findChild<QAbstractButton*>(QStringLiteral("signpackage")))
            return b->isChecked();
    }
    return false;
}

void PackagePage::onAddFile()
{
    // The browser's start folder, never PGP's home with the secret keys.
    const QString start =
        StartFolder(m_ctx.ConfigItem(Setting::BrowserStartDir), PgpHome(), QDir::homePath());
    const QString path =
        m_ctx.prompts->openFileName(m_ctx.LangText(Text::AddFileDialogTitle), start, QString());
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // A secret key sent along goes to everyone who gets the package: only when the user says so.
    if (package::FileHoldsSecretKey(path) &&
        !m_ctx.prompts->question(m_ctx.LangText(Text::SecretKeyAttach) + Detail + path))
        return;
    // The full path is kept; WritePackageFile stores only the file part.
    m_ui->attachmentList->addItem(path);
}

void PackagePage::onRemoveFile()
{
    QListWidgetItem* item = m_ui->attachmentList->currentItem();
    // Needing the item also selected keeps Delete from removing a row that is merely current.
    if (item && item->isSelected())
        delete m_ui->attachmentList->takeItem(m_ui->attachmentList->row(item));
}

void PackagePage::onClear()
{
    m_ui->attachmentList->clear();
    m_ui->compose->clear();
    m_ui->packageSubject->clear();
}

void PackagePage::onSave()
{
    const QString name = m_ctx.prompts->saveFileName(m_ctx.LangText(Text::SavePackage),
                                                     PackageFolder(m_ctx), QString());
    if (name.isEmpty())
        return;
    const QString target = name + QStringLiteral(".slx");
    package::SetBusyPointer();
    const bool written = CreatePackage(target);
    package::SetNormalPointer();
    // Errors were already reported by CreatePackage and a cancel says nothing, so only a written
    // file is confirmed.
    if (written)
        m_ctx.prompts->message(m_ctx.LangText(Text::PackageSaved));
}

void PackagePage::onLoad()
{
    // The filter limits the dialog to .slx files.
    const QString name = m_ctx.prompts->openFileName(m_ctx.LangText(Text::LoadPackageDialogTitle),
                                                     PackageFolder(m_ctx), PackageFilter);
    if (!name.isEmpty())
        OpenPackageForEditing(name);
}

void PackagePage::onView()
{
    const QString name = m_ctx.prompts->openFileName(m_ctx.LangText(Text::LoadPackageForViewing),
                                                     PackageFolder(m_ctx), PackageFilter);
    if (!name.isEmpty())
        OpenPackageForViewing(name);
}

} // namespace tolvane
