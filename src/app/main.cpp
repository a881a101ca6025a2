// Wiring only: the application object, the seams, start-up, the main window.
#include "AfterFirstPaint.h"
#include "ExitAfterFirstPaint.h"
#include "core/AppContext.h"
#include "core/MainWindow.h"
#include "core/Startup.h"
#include "platform/Clipboard.h"
#include "platform/Icons.h"
#include "platform/ProcessStarter.h"
#include "platform/Prompts.h"
#include "platform/StartupWarmUp.h"

#include <QApplication>
#include <QTimer>

#include <memory>

int main(int argc, char* argv[])
{
    tolvane::StartupWarmUp warmUp;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tolvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tolvane for PGP"));
    QApplication::setOrganizationName(QString());
    QApplication::setDesktopFileName(QStringLiteral("tolvane"));
    tolvane::LoadImagePluginsInBackground();

    tolvane::AppContext ctx;
    std::unique_ptr<tolvane::Prompts> prompts;
    if (qEnvironmentVariable("TOLVANE_PROMPTS") == QLatin1String("stderr"))
        prompts = std::make_unique<tolvane::StderrPrompts>();
    else
        prompts = std::make_unique<tolvane::QtPrompts>();
    tolvane::RealProcessStarter starter;
    tolvane::QtClipboard clipboard;
    ctx.prompts = prompts.get();
    ctx.starter = &starter;
    ctx.clipboard = &clipboard;

    warmUp.waitForFonts();
    tolvane::MainWindow window(ctx);
    if (auto* qtPrompts = dynamic_cast<tolvane::QtPrompts*>(prompts.get()))
        qtPrompts->setParent(&window);
    warmUp.releaseSplashMemory();
    if (!tolvane::StartupSequence(ctx, window, QApplication::arguments().mid(1)))
        return 1;
    if (qEnvironmentVariable("TOLVANE_EXIT_AFTER_START") == QLatin1String("1"))
        window.installEventFilter(new tolvane::ExitAfterFirstPaint(&window));
    warmUp.releaseMemory();
    new tolvane::AfterFirstPaint(&window, [&warmUp] { warmUp.restoreAllocator(); });
    window.show();
    return QApplication::exec();
}
