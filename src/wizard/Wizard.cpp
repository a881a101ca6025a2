#include "Wizard.h"
#include "platform/WindowHelpers.h"

#include "base/AppContext.h"
#include "base/StartupFile.h"
#include "base/Text.h"
#include "pgp/KeyBackup.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpWait.h"
#include "pgp/RunRecord.h"
#include "platform/Prompts.h"
#include "ui_JumpStartWizard.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryFile>

namespace tolvane {

QString DefaultPgpHome()
{
    QString home = PgpHome();
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.pgp");
    return home.endsWith(QLatin1Char('/')) ? home : home + QLatin1Char('/');
}

bool PgpProgramExists(const QString& program)
{
    if (program.isEmpty())
        return false;
    if (!program.contains(QLatin1Char('/')))
        return !QStandardPaths::findExecutable(program).isEmpty();
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable();
}

void RunJumpStartWizard(AppContext& ctx, QWidget* parent)
{
    JumpStartWizard wizard(ctx, parent);
    wizard.exec();
}

JumpStartWizard::JumpStartWizard(AppContext& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_ui(new Ui::JumpStartWizard), m_home(DefaultPgpHome())
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_ui->whichstep->setVisible(false);

    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    m_ui->programIcon->setPixmap(icon.pixmap(48, 48));
    m_ui->programIcon->setAccessibleName(QStringLiteral("Tolvane for PGP"));

    setWindowTitle(ctx.LangText(Text::WizardTitle));
    m_ui->stopButton->setText(ctx.LangText(Text::WizardStop));
    m_ui->continueButton->setText(ctx.LangText(Text::WizardContinue) + QStringLiteral(" >>"));
    m_ui->getPgpText->setText(ctx.LangText(Text::WizardGetPgp));
    m_ui->step1->setTitle(ctx.LangText(Text::WizardStep1));
    m_ui->step2->setTitle(ctx.LangText(Text::WizardStep2));
    m_ui->step3->setTitle(ctx.LangText(Text::WizardStep3));
    m_ui->step4->setTitle(ctx.LangText(Text::WizardStep4));
    m_ui->step5->setTitle(ctx.LangText(Text::WizardStep5));
    m_ui->welcomeText->setText(ctx.LangText(Text::WizardWelcomeKeys));
    m_ui->checkPgpText->setText(ctx.LangText(Text::WizardCheckPgp));
    m_ui->keyPairText->setText(ctx.LangText(Text::WizardKeyPair));
    m_ui->fullNameLabel->setText(ctx.LangText(Text::WizardFullName));
    m_ui->mailAddressLabel->setText(ctx.LangText(Text::WizardMailAddress));
    m_ui->passphraseText->setText(ctx.LangText(Text::WizardPassphrase));
    m_ui->generatingText->setText(ctx.LangText(Text::WizardGeneratingKeys));
    // ~/.profile is the user's own file: touched only when asked to. The program itself hands
    // PGP its home at every start.
    // Its caption is a label beside it, so that the long text wraps; clicking it ticks the box.
    m_ui->setProfileText->setText(ctx.LangText(Text::WizardSetProfile));
    m_ui->setprofile->setAccessibleName(ctx.LangText(Text::WizardSetProfile));
    m_ui->setProfileText->installEventFilter(this);
    // Where to get the engine below our PGP program: names and commands, the same in any
    // language.
    m_ui->debianHint->setText(QStringLiteral("Debian, Ubuntu: sudo apt install gnupg gpg-agent"));
    m_ui->fedoraHint->setText(QStringLiteral("Fedora: sudo dnf install gnupg2"));
    m_ui->otherSystemsText->setText(ctx.LangText(Text::OtherSystems) +
                                    QStringLiteral(" https://gnupg.org/download/"));

    // Hints, not values: a key made for a name nobody typed would be the wrong key.
    m_ui->fullName->setPlaceholderText(ctx.LangText(Text::NamePlaceholder));
    m_ui->mailAddress->setPlaceholderText(ctx.LangText(Text::AddressPlaceholder));
    m_ui->fullName->setAccessibleName(m_ui->fullNameLabel->text());
    m_ui->mailAddress->setAccessibleName(m_ui->mailAddressLabel->text());

    connect(m_ui->continueButton, &QPushButton::clicked, this, &JumpStartWizard::continueStep);
    connect(m_ui->stopButton, &QPushButton::clicked, this, &JumpStartWizard::stop);

    fitToScreen();
    CenterForm(this);
}

void JumpStartWizard::fitToScreen()
{
    // A width the texts read well at, narrowed to the screen (at a scale of 2 a 1280-pixel
    // screen is 640 wide); each panel's height is taken at that width and the tallest wins, so
    // the window keeps its size through the steps.
    constexpr int kPreferredWidth = 600;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QWidget* panels[] = {m_ui->welcomeText, m_ui->step1, m_ui->step2,
                         m_ui->step3,       m_ui->step4, m_ui->step5};
    int width = qMin(kPreferredWidth, area.width() - 40);
    int height = 0;
    for (QWidget* shown : panels) {
        for (QWidget* panel : panels)
            panel->setVisible(panel == shown);
        layout()->activate();
        width = qMax(width, minimumSizeHint().width());
        height = qMax(height, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                            : sizeHint().height());
    }
    for (QWidget* panel : panels)
        panel->setVisible(panel == m_ui->welcomeText);
    height = qMin(height, area.height() - 60);
    setMinimumSize(minimumSizeHint());
    resize(width, height);
}

bool JumpStartWizard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->setProfileText && event->type() == QEvent::MouseButtonRelease) {
        m_ui->setprofile->toggle();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

JumpStartWizard::~JumpStartWizard() = default;

int JumpStartWizard::step() const
{
    return m_ui->whichstep->text().toInt();
}

void JumpStartWizard::showPanel(int number)
{
    QWidget* panels[] = {m_ui->step1, m_ui->step2, m_ui->step3, m_ui->step4, m_ui->step5};
    for (int i = 0; i < 5; ++i)
        panels[i]->setVisible(i + 1 == number);
    // The panels lie over the opening text.
    m_ui->welcomeText->setVisible(number == 0);
    m_ui->whichstep->setText(QString::number(number));
}

void JumpStartWizard::continueStep()
{
    switch (step()) {
    case 0:
        showPanel(1);
        break;
    case 1:
        showPanel(2);
        break;
    case 2:
        if (PgpProgramExists(m_ctx.ConfigItem(Setting::PgpProgram)))
            showPanel(3);
        else
            m_ctx.prompts->message(m_ctx.LangText(Text::WizardNoPgp));
        break;
    case 3:
        if (m_ui->fullName->text().trimmed().isEmpty() ||
            m_ui->mailAddress->text().trimmed().isEmpty())
            m_ctx.prompts->message(m_ctx.LangText(Text::NameMissing));
        else
            showPanel(4);
        break;
    case 4:
        generateKeys();
        break;
    case 5:
        finish();
        break;
    default:
        break;
    }
}

void JumpStartWizard::stop()
{
    reject();
}

void JumpStartWizard::done(int result)
{
    m_closed = true;
    // Closing the wizard abandons a key generation still under way: PGP ends with it.
    if (m_generation)
        m_generation->stop();
    QDialog::done(result);
}

void JumpStartWizard::generateKeys()
{
    showPanel(5);

    // The PGP program stays the one checked at the second step (it is Setting::PgpProgram already).
    // The browser's start folder stays as it is: PGP's home, with the secret keys, is never offered
    // as a place to pick files from.

    QDir().mkpath(m_home);
    QFile::setPermissions(m_home,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Every PGP run gets PGP's home from the program (PGPPATH in its environment).
    if (PgpHome().isEmpty())
        SetPgpHome(QDir::cleanPath(m_home));

    // The new key's passphrase, typed twice into the password window; it goes to PGP out of
    // band, never on the command line. Cancel goes back a step and starts nothing. The user id
    // is part of the key generation arguments; no second one.
    PgpRunDescription generation;
    generation.arguments = GenerateKeyArguments(m_ui->fullName->text(), m_ui->mailAddress->text());
    generation.passphrase = PassphraseUse::NewKey;
    generation.addUserId = false;
    LaunchPgp(m_ctx, generation);
    const auto run = Pgp(m_ctx).lastRun;
    m_generation = run;
    if (run->cancelled()) {
        showPanel(4);
        return;
    }

    // Two wait periods; a cancelled period (GO started meanwhile) gives way to the second one.
    // The key is there when PGP ends well: a secring.pgp may be there from before (the user's
    // own keys, kept as they are), so its presence proves nothing.
    const QString secring = m_home + QStringLiteral("secring.pgp");
    for (int period = 0; period < 2; ++period) {
        SetRunTimeout(m_ctx, 64000);
        const WaitEnd end = WaitForPgpFile(
            m_ctx, WaitSpec::until([run] { return run->finished() && run->exitStatus() == 0; })
                       .withTimer(TimerStart::Restart)
                       .clearingQuit()
                       .endedByQuit()
                       .forRun(run));
        if (end == WaitEnd::Ended && !m_closed) {
            m_ctx.prompts->message(m_ctx.LangText(Text::WizardNoSecretKeyring) +
                                   QStringLiteral("\r\n\r\n") +
                                   DescribeFailedRun(m_ctx, *run, secring));
            showPanel(4);
            return;
        }
        if (end != WaitEnd::Cancelled)
            return; // the keyring, or the time is up: the next Continue finishes
    }
    // Stopped or finished meanwhile: nothing left to say.
    if (m_closed)
        return;
    m_ctx.prompts->message(m_ctx.LangText(Text::WizardNoSecretKeyring));
    reject();
}

bool JumpStartWizard::exportPublicKey()
{
    // Into a scratch name first: the file packages carry is replaced only by a complete key.
    const QString keyFile = m_ctx.ConfigItem(Setting::PublicKeyFile);
    if (keyFile.isEmpty())
        return true;
    // A name of its own: a file already there is the user's, never removed.
    QString scratch;
    {
        QTemporaryFile name(QFileInfo(keyFile).path() + QStringLiteral("/tvlkey-XXXXXX.asc"));
        if (name.open())
            scratch = name.fileName(); // removed when name goes: PGP makes it anew
    }
    if (scratch.isEmpty()) {
        m_ctx.prompts->message(m_ctx.LangText(Text::PublicKeyNotWritten) + QStringLiteral("\r\n") +
                               keyFile);
        return false;
    }
    const QString userId = m_ui->fullName->text() + QStringLiteral(" <") +
                           m_ui->mailAddress->text() + QLatin1Char('>');
    // The key is named by its user id; no -u for another one.
    PgpRunDescription exportRun;
    exportRun.arguments = ExportKeyArguments(userId, scratch);
    exportRun.addUserId = false;
    LaunchPgp(m_ctx, exportRun);
    const auto run = Pgp(m_ctx).lastRun;
    SetRunTimeout(m_ctx, 64000);
    const WaitEnd end =
        WaitForPgpFile(m_ctx, WaitSpec::forFile(scratch, FileCondition::NonEmpty).forRun(run));
    QString reason;
    if (end == WaitEnd::Ready) {
        QFile::remove(keyFile);
        QFile file(scratch);
        if (file.rename(keyFile))
            return true;
        reason = keyFile + QStringLiteral(": ") + file.errorString();
    } else if (end == WaitEnd::Ended) {
        reason = DescribeFailedRun(m_ctx, *run, keyFile);
    } else {
        reason = m_ctx.LangText(Text::NoOutputInTime);
    }
    QFile::remove(scratch);
    m_ctx.prompts->message(m_ctx.LangText(Text::PublicKeyNotWritten) + QStringLiteral("\r\n") +
                           keyFile + QStringLiteral("\r\n\r\n") + reason);
    return false;
}

void JumpStartWizard::finish()
{
    m_ctx.pages().CreateKeyFile(QStringLiteral("kv"));

    const bool setProfile = m_ui->setprofile->isChecked();
    QString error;
    if (setProfile && !EditStartupFile(StartupFilePath(), QDir::cleanPath(m_home),
                                       QDate::currentDate(), &error)) {
        // The start-up file stays whole; the user may fix it and press Continue again.
        m_ctx.prompts->message(m_ctx.LangText(Text::NotSaved) + QStringLiteral("\r\n\r\n") + error);
        return;
    }
    // Packages carry the user's public key from Setting::PublicKeyFile's file; a failure is told,
    // and the wizard still finishes (the key can be extracted on the key page).
    exportPublicKey();
    // A new key is easiest to lose: the backup is offered before the wizard ends.
    const QString userId = m_ui->fullName->text() + QStringLiteral(" <") +
                           m_ui->mailAddress->text() + QLatin1Char('>');
    if (m_ctx.prompts->question(
            m_ctx.LangText(Text::WizardBackupOffer)
                .arg(QDir::cleanPath(m_home) + QStringLiteral("/openpgp-revocs.d"))))
        BackUpKey(m_ctx, userId, userId, this);
    m_ctx.prompts->message(
        m_ctx.LangText(setProfile ? Text::WizardFinished : Text::WizardFinishedKeys));
    accept();
}

} // namespace tolvane
