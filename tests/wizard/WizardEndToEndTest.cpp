// The whole wizard on the real PGP program: a key is generated, listed, and PGPPATH is set in
// the .profile of a throw-away home.
#include "TestSupport.h"
#include "WizardSupport.h"
#include "pgp/PgpSession.h"
#include "pgp/RunRecord.h"
#include "shell/MainWindow.h"
#include "wizard/Wizard.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// A GnuPG home at a short path, removed with its agent at the end.
struct ShortHome
{
    QString path = MakeShortGnupgHome();
    ~ShortHome() { RemoveGnupgHome(path); }
};

} // namespace

TEST(WizardEndToEnd, GeneratesListsAndSetsPgpPath)
{
    ShortHome pgp;
    ASSERT_FALSE(pgp.path.isEmpty());
    QTemporaryDir home;
    ScopedEnv homeEnv("HOME", home.path().toLocal8Bit());
    ScopedEnv pgpEnv("PGPPATH", pgp.path.toLocal8Bit());
    ScopedEnv terminal("TOLVANE_TERMINAL", "none");
    const QString oldCwd = QDir::currentPath();
    WriteFile(home.path() + "/.profile", "# my profile\nexport EDITOR=vi");

    auto appDir = MakeFixtureAppDir();
    TestContext t;
    t.load(*appDir, true);
    ASSERT_TRUE(QFileInfo(t.ctx.ConfigItem(1)).isExecutable()) << t.ctx.ConfigItem(1).toStdString();
    MainWindow window(t.ctx); // the key page lists keys for the wizard
    ASSERT_EQ(&t.ctx.pages(), static_cast<PageServices*>(&window));

    JumpStartWizard wizard(t.ctx, &window);
    wizard.show();
    auto* next = wizard.findChild<QPushButton*>("continueButton");
    next->click();
    next->click();
    next->click(); // finds pgpcompat
    ASSERT_EQ(wizard.step(), 3) << t.prompts.texts().join("|").toStdString();
    wizard.findChild<QLineEdit*>("fullName")->setText("Wizard Test");
    wizard.findChild<QLineEdit*>("mailAddress")->setText("wizard@example.org");
    next->click();
    AnswerPasswordWindow("a long enough pass phrase");
    next->click(); // generates the key and waits for the secret keyring
    ASSERT_TRUE(QFileInfo::exists(pgp.path + "/secring.pgp"))
        << t.prompts.texts().join("|").toStdString();
    EXPECT_EQ(wizard.step(), 5);

    // Asked for: PGPPATH in .profile as well.
    wizard.findChild<QCheckBox*>("setprofile")->setChecked(true);
    next->click(); // lists the keyring, edits .profile
    const QString listing = QString::fromUtf8(ReadFile(t.ctx.KeysFile));
    EXPECT_TRUE(listing.contains("Wizard Test <wizard@example.org>")) << listing.toStdString();
    ASSERT_FALSE(t.prompts.messages().isEmpty());
    EXPECT_EQ(t.prompts.messages().last(), t.ctx.LangText(Text(172)))
        << t.prompts.texts().join("|").toStdString();
    EXPECT_FALSE(wizard.isVisible());

    const QByteArray profile = ReadFile(home.path() + "/.profile");
    EXPECT_TRUE(profile.startsWith("# PGPPATH line added by Tolvane for PGP JumpStart Wizard "));
    EXPECT_TRUE(profile.contains("\nexport PGPPATH='" + pgp.path.toUtf8() + "'\n"));
    EXPECT_TRUE(profile.endsWith("# my profile\nexport EDITOR=vi\n"));
    EXPECT_EQ(ReadFile(home.path() + "/.profile.tvg"), "# my profile\nexport EDITOR=vi");
    // Packages carry the new public key from Setting::PublicKeyFile's file.
    const QByteArray key = ReadFile(t.ctx.ConfigItem(16));
    EXPECT_TRUE(key.contains("-----BEGIN PGP PUBLIC KEY BLOCK-----")) << key.left(200).data();
    QProcess gpg;
    gpg.start("gpg", {"--show-keys", "--with-colons", t.ctx.ConfigItem(16)});
    gpg.waitForFinished(30000);
    EXPECT_TRUE(gpg.readAllStandardOutput().contains("wizard@example.org"));
    QDir::setCurrent(oldCwd);
}

// Cancel while the key is being generated (held up by a slow gpg): the wizard closes, PGP and
// gpg end with it, and no keyring is made.
TEST(WizardEndToEnd, CancelDuringKeyGenerationEndsPgp)
{
    ShortHome pgp;
    ASSERT_FALSE(pgp.path.isEmpty());
    QTemporaryDir home;
    QTemporaryDir bin;
    ASSERT_TRUE(WriteFile(bin.filePath("gpg"), "#!/bin/sh\ncase \"$*\" in *--quick-gen-key*) "
                                               "sleep 60;; esac\nexec /usr/bin/gpg \"$@\"\n"));
    QFile::setPermissions(bin.filePath("gpg"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ScopedEnv pathEnv("PATH", bin.path().toLocal8Bit() + ":" + qgetenv("PATH"));
    ScopedEnv homeEnv("HOME", home.path().toLocal8Bit());
    ScopedEnv pgpEnv("PGPPATH", pgp.path.toLocal8Bit());
    ScopedEnv terminal("TOLVANE_TERMINAL", "none");
    const QString oldCwd = QDir::currentPath();

    auto appDir = MakeFixtureAppDir();
    TestContext t;
    t.load(*appDir, true);
    JumpStartWizard wizard(t.ctx);
    wizard.show();
    auto* next = wizard.findChild<QPushButton*>("continueButton");
    next->click();
    next->click();
    next->click();
    ASSERT_EQ(wizard.step(), 3) << t.prompts.texts().join("|").toStdString();
    wizard.findChild<QLineEdit*>("fullName")->setText("Wizard Test");
    wizard.findChild<QLineEdit*>("mailAddress")->setText("wizard@example.org");
    next->click();

    // Once PGP and the slow gpg run (looked at from the event loop, after the password window):
    // Cancel.
    QList<SeenProcess> seen;
    QStringList names;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const auto run = Pgp(t.ctx).lastRun;
        if (!run || run->shellPid() < 0)
            return;
        names.clear();
        seen = ProcessTreeOf(run->shellPid());
        for (const SeenProcess& p : std::as_const(seen))
            names << p.name;
        if (!names.contains("pgpcompat") || !names.contains("sleep"))
            return;
        watch.stop();
        wizard.findChild<QPushButton*>("stopButton")->click();
    });
    watch.start(50);
    AnswerPasswordWindow("a long enough pass phrase");
    QElapsedTimer clock;
    clock.start();
    next->click(); // generates the key and waits for the secret keyring
    EXPECT_LT(clock.elapsed(), 45000);
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_TRUE(names.contains("pgpcompat") && names.contains("sleep"))
        << names.join(", ").toStdString();
    EXPECT_TRUE(WaitUntil([&] { return StillRunning(seen).isEmpty(); }, 5000))
        << StillRunning(seen).join(", ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(pgp.path + "/secring.pgp"));
    EXPECT_TRUE(t.prompts.messages().isEmpty()) << t.prompts.texts().join("|").toStdString();
    QDir::setCurrent(oldCwd);
}
