// "Back up my key" and "Restore a backup" as the user meets them: the backup window filled in
// through the accessibility interface, PGP (the real stand-in and gpg) proving and writing the
// backup, the outcome told, the details of the key, and the restore into a fresh key ring.

#include "pgp/KeyBackup.h"
#include "KeyTestSupport.h"
#include "TestSupport.h"
#include "base/Text.h"
#include "pgp/PgpSession.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Fills in the backup window once it is shown, as a screen reader would, and presses its OK.
void FillBackupWindowWhenShown(const QString& path, bool paper)
{
    QTimer::singleShot(0, [path, paper] {
        auto* dialog = qobject_cast<KeyBackupDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            FillBackupWindowWhenShown(path, paper); // not shown yet
            return;
        }
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("backupPath"));
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(edit);
        field->setText(QAccessible::Value, path);
        if (paper) {
            QAccessibleInterface* box = QAccessible::queryAccessibleInterface(
                dialog->findChild<QCheckBox*>(QStringLiteral("backupPaper")));
            box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        }
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
}

} // namespace

TEST(KeyBackupWithPgp, BackUpShowsVerifiedAndRestoreBringsTheKeyBack)
{
    GnuPgHome home;
    const QString fpr = home.makeKey("Cora Backup <cora@example.org>");
    std::unique_ptr<FixtureAppDir> dir = MakeFixtureAppDir();
    TestContext t;
    t.load(*dir, true);
    qputenv("PGPPATH", home.path().toLocal8Bit());
    Pgp(t.ctx).CachedPassphrase = GnuPgHome::Passphrase;

    EXPECT_EQ(KeyKeepingOf(home.path(), fpr).lastBackup, 0);
    const QString file = home.path() + "/cora backup.asc";
    FillBackupWindowWhenShown(file, true);
    ASSERT_TRUE(BackUpKey(t.ctx, "0x" + fpr, "Cora Backup <cora@example.org>", nullptr));
    ASSERT_TRUE(WaitUntil([&] { return !t.prompts.messages().isEmpty(); }, 300000));
    const QString told = t.prompts.messages().constFirst();
    EXPECT_EQ(told, t.ctx.LangText(Text::BackupVerified).arg(file + ", " + PaperFormPath(file)));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(QFileInfo::exists(PaperFormPath(file)));

    // The details now tell the backup's day and the revocation certificate.
    const KeyKeeping keeping = KeyKeepingOf(home.path(), fpr);
    EXPECT_TRUE(keeping.revocationKept);
    EXPECT_NEAR(double(keeping.lastBackup), double(QDateTime::currentSecsSinceEpoch()), 600.0);
    const QString html = KeyKeepingHtml(t.ctx, keeping);
    EXPECT_TRUE(html.contains(QDateTime::currentDateTimeUtc().toString("yyyy/MM/dd")));
    EXPECT_FALSE(html.contains(t.ctx.LangText(Text::BackupNeverMade)));

    // Restored into a fresh key ring; the page is told to list it again.
    GnuPgHome fresh;
    qputenv("PGPPATH", fresh.path().toLocal8Bit());
    t.prompts.clear();
    t.prompts.setNextFile(file);
    bool refreshed = false;
    RestoreKeyBackup(t.ctx, [&] { refreshed = true; });
    ASSERT_TRUE(WaitUntil([&] { return !t.prompts.messages().isEmpty(); }, 300000));
    EXPECT_EQ(t.prompts.messages().constFirst(), t.ctx.LangText(Text::BackupRestored));
    EXPECT_TRUE(refreshed);
    EXPECT_TRUE(fresh.gpg({"--with-colons", "-K"}).contains(fpr.toLatin1()));

    // A file cut short is refused with PGP's reason, and nothing is restored.
    GnuPgHome third;
    qputenv("PGPPATH", third.path().toLocal8Bit());
    QFile whole(file);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray cut = whole.readAll().left(1500);
    WriteFile(home.path() + "/cut.asc", cut);
    t.prompts.clear();
    t.prompts.setNextFile(home.path() + "/cut.asc");
    refreshed = false;
    RestoreKeyBackup(t.ctx, [&] { refreshed = true; });
    ASSERT_TRUE(WaitUntil([&] { return !t.prompts.messages().isEmpty(); }, 300000));
    const QString refused = t.prompts.messages().constFirst();
    EXPECT_TRUE(refused.startsWith(t.ctx.LangText(Text::BackupNotRestored)))
        << refused.toStdString();
    EXPECT_TRUE(refused.contains("cut short")) << refused.toStdString();
    EXPECT_FALSE(refreshed);
    EXPECT_FALSE(third.gpg({"--with-colons", "-K"}).contains(fpr.toLatin1()));
    qunsetenv("PGPPATH");
}

TEST(KeyBackupWindow, AsksBeforeReplacingAndRefusesAnEmptyName)
{
    std::unique_ptr<FixtureAppDir> dir = MakeFixtureAppDir();
    TestContext t;
    t.load(*dir, false);
    const QString existing = t.ctx.AppDir + "slx.ini";
    KeyBackupDialog dialog(t.ctx, "Dan <dan@example.org>", QString());
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(t.prompts.messages(), QStringList{t.ctx.LangText(Text::BackupFileMissing)});

    dialog.findChild<QLineEdit*>("backupPath")->setText(existing);
    t.prompts.setNextAnswer(false);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    t.prompts.setNextAnswer(true);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.replace());
    EXPECT_EQ(BackupArguments("0xAB", existing, true, dialog.replace()),
              (QStringList{"-kb", "0xAB", "-o", existing,
                           "+paper=" + t.ctx.AppDir + "slx-paper.txt", "+force"}));
}
