// Saves a PNG of the wizard at each step into the folder given as the first argument (for the
// manual's pictures). Runs offscreen on a throw-away program directory; starts nothing.
#include "TestSupport.h"
#include "WizardSupport.h"
#include "pgp/PgpSession.h"
#include "wizard/Wizard.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

using namespace tolvane;
using namespace tolvane::test;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UseDarkPaletteWhenAsked();
    if (argc < 2) {
        std::fprintf(stderr, "usage: wizard_screenshots DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QTemporaryDir pgp;
    ScopedEnv pgpEnv("PGPPATH", pgp.path().toLocal8Bit());

    auto appDir = MakeFixtureAppDir();
    // TOLVANE_SHOTS_LANGUAGE=german: the captions of data/german.lng.
    if (const QString language = qEnvironmentVariable("TOLVANE_SHOTS_LANGUAGE");
        !language.isEmpty()) {
        QFile::copy(SourceDataDir() + language + QStringLiteral(".lng"),
                    appDir->path() + language + QStringLiteral(".lng"));
        appDir->setItem(19, language);
    }
    TestContext t;
    t.load(*appDir);
    // The recorded key generation never ends: its wait is cut short.
    Pgp(t.ctx).runTimerScale = 0.002;
    JumpStartWizard wizard(t.ctx);
    wizard.show();
    bool ok = true;
    for (int step = 0; step <= 5; ++step) {
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QString path = out + QStringLiteral("/wizard-step%1.png").arg(step);
        const bool saved = wizard.grab().save(path);
        std::fprintf(stderr, "%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
        ok &= saved;
        if (step == 3) {
            wizard.findChild<QLineEdit*>("fullName")->setText(QStringLiteral("Ann Example"));
            wizard.findChild<QLineEdit*>("mailAddress")->setText(QStringLiteral("ann@example.org"));
        }
        if (step == 4)
            AnswerPasswordWindow("example");
        if (step < 5)
            wizard.findChild<QPushButton*>("continueButton")->click();
    }
    return ok ? 0 : 1;
}
