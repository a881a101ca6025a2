// The wizard's last step offers the backup of the new key; taken, the backup window comes up and
// PGP writes a verified backup of the key just made.
#include "TestSupport.h"
#include "WizardSupport.h"
#include "base/Text.h"
#include "pgp/KeyBackup.h"
#include "shell/MainWindow.h"
#include "wizard/Wizard.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Names the file in the backup window once it is shown and presses its OK.
void FillBackupWindowWhenShown(const QString& path)
{
    QTimer::singleShot(0, [path] {
        auto* dialog = qobject_cast<KeyBackupDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            FillBackupWindowWhenShown(path);
            return;
        }
        dialog->findChild<QLineEdit*>(QStringLiteral("backupPath"))->setText(path);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
}

} // namespace

TEST(WizardBackup, TheLastStepOffersAVerifiedBackupOfTheNewKey)
{
    const QString pgpHome = MakeShortGnupgHome();
    ASSERT_FALSE(pgpHome.isEmpty());
    QTemporaryDir home;
    ScopedEnv homeEnv("HOME", home.path().toLocal8Bit());
    ScopedEnv pgpEnv("PGPPATH", pgpHome.toLocal8Bit());
    ScopedEnv terminal("TOLVANE_TERMINAL", "none");
    const QString oldCwd = QDir::currentPath();
    {
        auto appDir = MakeFixtureAppDir();
        TestContext t;
        t.load(*appDir, true);
        MainWindow window(t.ctx);
        JumpStartWizard wizard(t.ctx, &window);
        wizard.show();
        auto* next = wizard.findChild<QPushButton*>("continueButton");
        next->click();
        next->click();
        next->click();
        ASSERT_EQ(wizard.step(), 3) << t.prompts.texts().join("|").toStdString();
        wizard.findChild<QLineEdit*>("fullName")->setText("Wanda Backup");
        wizard.findChild<QLineEdit*>("mailAddress")->setText("wanda@example.org");
        next->click();
        AnswerPasswordWindow("wanda's long pass phrase");
        next->click();
        ASSERT_EQ(wizard.step(), 5) << t.prompts.texts().join("|").toStdString();

        const QString file = home.path() + "/wanda-backup.asc";
        t.prompts.setNextAnswer(true);
        FillBackupWindowWhenShown(file);
        // The key passphrase is the one the wizard was given, or asked again in the window.
        AnswerPasswordWindow("wanda's long pass phrase");
        next->click();
        const QString offer = t.ctx.LangText(Text::WizardBackupOffer)
                                  .arg(QDir::cleanPath(pgpHome) + "/openpgp-revocs.d");
        EXPECT_TRUE(t.prompts.texts().contains(offer)) << t.prompts.texts().join("|").toStdString();
        const QString verified = t.ctx.LangText(Text::BackupVerified).arg(file);
        ASSERT_TRUE(WaitUntil([&] { return t.prompts.messages().contains(verified); }, 240000))
            << t.prompts.texts().join("|").toStdString();
        EXPECT_TRUE(ReadFile(file).startsWith("pgpcompat key backup 1\n"));
    }
    QDir::setCurrent(oldCwd);
    RemoveGnupgHome(pgpHome);
}
