// The wizard's Continue table, with a recording process starter.
#include "RecordingPageServices.h"
#include "TestSupport.h"
#include "WizardSupport.h"
#include "base/StartupFile.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpSession.h"
#include "wizard/Wizard.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

struct WizardRun
{
    std::unique_ptr<FixtureAppDir> appDir = MakeFixtureAppDir();
    QTemporaryDir home; // HOME: where .profile is
    QTemporaryDir pgp;  // PGPPATH
    ScopedEnv homeEnv{"HOME", home.path().toLocal8Bit()};
    ScopedEnv pgpEnv{"PGPPATH", pgp.path().toLocal8Bit()};
    QString oldCwd = QDir::currentPath();
    TestContext t;
    std::unique_ptr<JumpStartWizard> wizard;

    WizardRun()
    {
        t.load(*appDir);
        Pgp(t.ctx).runTimerScale = 0.002; // 64 s become about 130 ms
        wizard = std::make_unique<JumpStartWizard>(t.ctx);
        wizard->show();
    }
    ~WizardRun() { QDir::setCurrent(oldCwd); }

    void next() { wizard->findChild<QPushButton*>("continueButton")->click(); }
    QStringList visiblePanels() const
    {
        QStringList shown;
        for (const char* name : {"step1", "step2", "step3", "step4", "step5"})
            if (wizard->findChild<QGroupBox*>(name)->isVisible())
                shown << name;
        if (wizard->findChild<QLabel*>("welcomeText")->isVisible())
            shown << "welcomeText";
        return shown;
    }
    void runKeyGeneration(const QString& program)
    {
        t.ctx.SetConfigItem(1, program);
        next();
        next();
        next();
        wizard->findChild<QLineEdit*>("fullName")->setText("Jane \"JD\" Doe");
        wizard->findChild<QLineEdit*>("mailAddress")->setText("jane@example.org");
        next(); // step 4's panel
        next(); // key generation and the wait
    }
};

} // namespace

TEST(WizardSteps, WalksThePanelsAndStaysOnStep2WhileThePgpProgramIsMissing)
{
    WizardRun w;
    EXPECT_EQ(w.wizard->windowTitle(), w.t.ctx.LangText(Text(150)));
    EXPECT_EQ(w.wizard->findChild<QPushButton*>("continueButton")->text(),
              w.t.ctx.LangText(Text(152)) + " >>");
    EXPECT_EQ(w.wizard->findChild<QGroupBox*>("step1")->title(), w.t.ctx.LangText(Text(154)));
    EXPECT_EQ(w.wizard->step(), 0);
    EXPECT_EQ(w.visiblePanels(), QStringList{"welcomeText"});

    w.next();
    EXPECT_EQ(w.visiblePanels(), QStringList{"step1"});
    w.next();
    EXPECT_EQ(w.visiblePanels(), QStringList{"step2"});
    EXPECT_EQ(w.wizard->step(), 2);

    w.t.ctx.SetConfigItem(1, w.appDir->path() + "no/pgpcompat");
    w.next();
    EXPECT_EQ(w.t.prompts.messages(), QStringList{w.t.ctx.LangText(Text(165))});
    EXPECT_EQ(w.wizard->step(), 2);
    EXPECT_EQ(w.visiblePanels(), QStringList{"step2"});
    // A file that is there but cannot be run is no PGP program either.
    WriteFile(w.appDir->path() + "pgp-not-executable", "#!/bin/sh\n");
    w.t.ctx.SetConfigItem(1, w.appDir->path() + "pgp-not-executable");
    w.next();
    EXPECT_EQ(w.wizard->step(), 2);

    // Once it is in place, Continue goes on; a bare name is looked up on PATH.
    w.t.ctx.SetConfigItem(1, "sh");
    w.next();
    EXPECT_EQ(w.wizard->step(), 3);
    EXPECT_EQ(w.visiblePanels(), QStringList{"step3"});
    // The fields hold hints, not values: Continue asks for them.
    auto* name = w.wizard->findChild<QLineEdit*>("fullName");
    auto* mail = w.wizard->findChild<QLineEdit*>("mailAddress");
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_TRUE(mail->text().isEmpty());
    EXPECT_EQ(name->placeholderText(), w.t.ctx.LangText(Text(208)));
    EXPECT_EQ(mail->placeholderText(), w.t.ctx.LangText(Text(209)));
    w.t.prompts.clear();
    w.next();
    EXPECT_EQ(w.t.prompts.messages(), QStringList{w.t.ctx.LangText(Text(213))});
    EXPECT_EQ(w.visiblePanels(), QStringList{"step3"});
    name->setText("Jane Doe");
    mail->setText("jane@example.org");
    w.next();
    EXPECT_EQ(w.visiblePanels(), QStringList{"step4"});
    EXPECT_TRUE(w.t.recorder.requests.empty());
}

TEST(WizardSteps, GeneratesTheKeyThenFinishes)
{
    // ~/.profile is the user's: written only with the box ticked, never by default.
    for (const bool setProfile : {false, true}) {
        WizardRun w;
        const QString startFolder = w.t.ctx.ConfigItem(2);
        const QString cwd = QDir::currentPath();
        // A keyring already there (a second run of the wizard) stays as it is.
        WriteFile(w.pgp.path() + "/secring.pgp", "x");
        QStringList keyFiles;
        test::RecordingPageServices pages(w.t.ctx);
        pages.onCall = [&](const QString& call) {
            if (call.startsWith("CreateKeyFile|"))
                keyFiles << call.section('|', 1);
        };
        Pgp(w.t.ctx).PgpUserId = "someone else";
        AnswerPasswordWindow("correct horse");
        w.runKeyGeneration("/bin/sh");

        EXPECT_EQ(w.wizard->step(), 5);
        EXPECT_EQ(w.visiblePanels(), QStringList{"step5"});
        ASSERT_EQ(w.t.recorder.requests.size(), 1u);
        const StartRequest& r = w.t.recorder.requests.front();
        EXPECT_EQ(r.program, "/bin/sh");
        EXPECT_EQ(r.arguments,
                  QStringList({"-kg", "3", "-u", "Jane \"JD\" Doe <jane@example.org>"}));
        EXPECT_EQ(r.environment.value("PGPPASS"), "correct horse");
        // PGP gets its home from the program, not from the login.
        EXPECT_EQ(r.environment.value("PGPPATH"), w.pgp.path());
        EXPECT_EQ(r.workingDirectory, w.pgp.path());
        EXPECT_EQ(Pgp(w.t.ctx).PgpUserId, "someone else");
        // Neither the browser's start folder nor the program's own folder becomes PGP's home.
        EXPECT_EQ(w.t.ctx.ConfigItem(2), startFolder);
        EXPECT_EQ(QDir::currentPath(), cwd);
        EXPECT_EQ(w.t.ctx.ConfigItem(1), "/bin/sh");
        EXPECT_TRUE(w.t.prompts.records().empty());
        EXPECT_TRUE(w.wizard->isVisible());

        auto* box = w.wizard->findChild<QCheckBox*>("setprofile");
        ASSERT_TRUE(box);
        EXPECT_FALSE(box->isChecked());
        // The caption wraps beside the box, names it for screen readers, and ticks it when
        // clicked.
        auto* caption = w.wizard->findChild<QLabel*>("setProfileText");
        ASSERT_TRUE(caption);
        EXPECT_EQ(caption->text(), w.t.ctx.LangText(Text::WizardSetProfile));
        EXPECT_EQ(box->accessibleName(), caption->text());
        QTest::mouseClick(caption, Qt::LeftButton);
        EXPECT_TRUE(box->isChecked());
        QTest::mouseClick(caption, Qt::LeftButton);
        EXPECT_FALSE(box->isChecked());
        box->setChecked(setProfile);
        w.next();
        EXPECT_EQ(keyFiles, QStringList{"kv"});
        if (setProfile) {
            const QByteArray profile = ReadFile(w.home.path() + "/.profile");
            EXPECT_TRUE(profile.contains("export PGPPATH='" + w.pgp.path().toUtf8() + "'\n"));
            // There was no .profile: no backup is claimed, and none is there.
            EXPECT_TRUE(profile.contains("\n# No backup: there was no .profile before\n"));
            EXPECT_FALSE(QFileInfo::exists(w.home.path() + "/.profile.tvg"));
        } else {
            EXPECT_FALSE(QFileInfo::exists(w.home.path() + "/.profile"));
        }
        // The public key is extracted for packages; this PGP never runs, so that is told, and
        // the wizard still finishes.
        ASSERT_EQ(w.t.recorder.requests.size(), 2u);
        const QStringList exportArgs = w.t.recorder.requests.back().arguments;
        ASSERT_EQ(exportArgs.size(), 3);
        EXPECT_EQ(exportArgs[0], "-kxa");
        EXPECT_EQ(exportArgs[1], "Jane \"JD\" Doe <jane@example.org>");
        const QStringList messages = w.t.prompts.messages();
        ASSERT_EQ(messages.size(), 2);
        EXPECT_TRUE(messages[0].startsWith(w.t.ctx.LangText(Text(210))));
        EXPECT_TRUE(messages[0].contains(w.t.ctx.ConfigItem(16)));
        EXPECT_EQ(messages[1],
                  w.t.ctx.LangText(setProfile ? Text::WizardFinished : Text::WizardFinishedKeys));
        EXPECT_FALSE(w.wizard->isVisible());
        EXPECT_EQ(w.wizard->result(), QDialog::Accepted);
    }
}

TEST(WizardSteps, AnExistingSecretKeyringIsNotTakenForTheNewKey)
{
    // The user's own secring.pgp (PGP 2.6 keys) is there before the run: only the run's end
    // tells whether the key was made.
    for (const char* exitStatus : {"1\n", "0\n"}) {
        WizardRun w;
        WriteFile(w.pgp.path() + "/secring.pgp", "old keys");
        Pgp(w.t.ctx).runTimerScale = 1.0; // the run's end decides, never the timer
        AnswerPasswordWindow("pw");
        // The recorded run ends as PGP would, with this exit status, once it was started.
        QTimer ender;
        QObject::connect(&ender, &QTimer::timeout, [&] {
            if (w.t.recorder.requests.empty())
                return;
            ender.stop();
            WriteFile(w.t.recorder.requests.back().statusPath, exitStatus);
        });
        ender.start(5);
        w.runKeyGeneration("/bin/sh");
        if (exitStatus[0] == '1') {
            ASSERT_EQ(w.t.prompts.messages().size(), 1);
            EXPECT_TRUE(w.t.prompts.messages().first().startsWith(w.t.ctx.LangText(Text(169))));
            EXPECT_EQ(w.wizard->step(), 4);
        } else {
            EXPECT_TRUE(w.t.prompts.records().empty());
            EXPECT_EQ(w.wizard->step(), 5);
        }
        EXPECT_EQ(ReadFile(w.pgp.path() + "/secring.pgp"), "old keys");
    }
}

TEST(WizardSteps, WaitEnds)
{
    // No keyring within the time: no message, the wizard stays on step 5.
    {
        WizardRun w;
        AnswerPasswordWindow("pw");
        w.runKeyGeneration("/bin/sh");
        EXPECT_EQ(w.wizard->step(), 5);
        EXPECT_TRUE(w.wizard->isVisible());
        EXPECT_TRUE(w.t.prompts.records().empty());
    }
    // Both wait periods cancelled (GO started meanwhile sets quit): message 169, closed.
    {
        WizardRun w;
        Pgp(w.t.ctx).runTimerScale = 1.0;
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [&] { Pgp(w.t.ctx).quit = true; });
        cancel.start(30);
        AnswerPasswordWindow("pw");
        w.runKeyGeneration("/bin/sh");
        EXPECT_EQ(w.t.prompts.messages(), QStringList{w.t.ctx.LangText(Text(169))});
        EXPECT_FALSE(w.wizard->isVisible());
    }
    // Stop during the wait closes the wizard; the end of the wait then says nothing.
    {
        WizardRun w;
        Pgp(w.t.ctx).runTimerScale = 1.0;
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            w.wizard->findChild<QPushButton*>("stopButton")->click();
            Pgp(w.t.ctx).quit = true;
        });
        cancel.start(30);
        AnswerPasswordWindow("pw");
        w.runKeyGeneration("/bin/sh");
        EXPECT_FALSE(w.wizard->isVisible());
        EXPECT_TRUE(w.t.prompts.records().empty());
    }
}

TEST(WizardSteps, UnwritableStartupFileIsReportedAndKeptWhole)
{
    WizardRun w;
    WriteFile(w.pgp.path() + "/secring.pgp", "x");
    AnswerPasswordWindow("pw");
    w.runKeyGeneration("/bin/sh");
    // ~/.profile is a folder: it cannot be replaced.
    QDir().mkpath(w.home.path() + "/.profile/keep");
    w.wizard->findChild<QCheckBox*>("setprofile")->setChecked(true);
    w.next();
    ASSERT_EQ(w.t.prompts.messages().size(), 1);
    EXPECT_TRUE(w.t.prompts.messages().first().startsWith(w.t.ctx.LangText(Text(134))));
    EXPECT_TRUE(QFileInfo(w.home.path() + "/.profile/keep").isDir());
    EXPECT_TRUE(w.wizard->isVisible());
    EXPECT_EQ(w.wizard->step(), 5);
}

TEST(WizardKeyGeneration, ParametersKeepNameAndAddressAsOneArgument)
{
    EXPECT_EQ(GenerateKeyArguments("Jane Doe", "jane@example.org"),
              QStringList({"-kg", "3", "-u", "Jane Doe <jane@example.org>"}));
    const struct
    {
        QString name, mail;
    } cases[] = {
        {"Jane \"JD\" Doe", "jane@example.org"},
        {"Back\\slash\\", "x@y"},
        {" padded ", " mail "},
        {"", ""},
    };
    for (const auto& c : cases) {
        const QStringList args = GenerateKeyArguments(c.name, c.mail);
        EXPECT_EQ(args, QStringList({"-kg", "3", "-u", c.name + " <" + c.mail + ">"}))
            << c.name.toStdString();
    }
}
