// Wiring only: the application object, the seams, start-up, the main window.
#include "AfterFirstPaint.h"
#include "ExitAfterFirstPaint.h"
#include "base/AppContext.h"
#include "base/ProgramFolders.h"
#include "keys/ExpiryReminder.h"
#include "platform/Clipboard.h"
#include "platform/Icons.h"
#include "platform/ProcessStarter.h"
#include "platform/ProcessTree.h"
#include "platform/Prompts.h"
#include "platform/SingleInstance.h"
#include "shell/MainWindow.h"
#include "shell/OpenFile.h"
#include "shell/Startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// --help and --version answer on the terminal without a window or a display.
bool AnswerWithoutWindow(int argc, char* argv[])
{
    // Arguments are scanned in order and the first match wins. A bare "--" ends the scan, so a
    // file literally named "--help" given after it is opened, not answered.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tolvane " TOLVANE_VERSION "\n");
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "Usage: tolvane [FILE]\n"
                "Encrypt, decrypt and sign files and text with PGP.\n\n"
                "FILE opens with the program: a package in the package viewer, an\n"
                "encrypted or signed file in the Actions page with Decrypt ticked, a key\n"
                "file with the offer to add its keys. When the program already runs for\n"
                "this user, the file goes to it.\n\n"
                "  --help     show this text\n"
                "  --version  show the version\n\n"
                "Files: settings in $XDG_CONFIG_HOME/tolvane, scratch files in\n"
                "$XDG_RUNTIME_DIR/tolvane (else $XDG_CACHE_HOME/tolvane), data in\n"
                "$XDG_DATA_HOME/tolvane.\n\n"
                "Environment: TOLVANE_HOME (all of the program's files in one folder),\n"
                "PGPPATH (PGP's home, unless the Configure page names one), TOLVANE_TERMINAL\n"
                "(the terminal PGP runs in; none for no window).\n");
            return true;
        }
    }
    return false;
}

// The settings folder start-up will use, as the key of the running instance.
QString InstanceKey()
{
    // Two starts that resolve to different settings folders get different keys, so they run side
    // by side instead of handing off.
    return tolvane::CurrentProgramFolders().settings;
}

} // namespace

int main(int argc, char* argv[])
{
    // Runs before any argument is looked at, so even the terminal-only answers run under it.
    tolvane::ForbidCoreDumps();
    if (AnswerWithoutWindow(argc, argv))
        return 0;
    // Built only after the terminal answers, so --help and --version need no display.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tolvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tolvane for PGP"));
    QApplication::setOrganizationName(QString());
    QApplication::setDesktopFileName(QStringLiteral("tolvane"));

    // Every argument except "--" becomes an absolute path before any hand-off. A running instance
    // with another working directory can then still open it.
    QStringList files;
    for (const QString& argument : QApplication::arguments().mid(1))
        if (argument != QLatin1String("--"))
            files << QFileInfo(argument).absoluteFilePath();
    // One program per user and program folder: a later start hands its file over and ends.
    // Timed start-up runs stand alone.
    const bool timedRun = qEnvironmentVariable("TOLVANE_EXIT_AFTER_START") == QLatin1String("1");
    // Stays null in a timed run or when no socket path comes back. In that case there is no
    // hand-off and no listening.
    std::unique_ptr<tolvane::SingleInstance> instance;
    if (!timedRun) {
        const QString socketPath = tolvane::InstanceSocketPath(InstanceKey(), nullptr);
        if (!socketPath.isEmpty()) {
            instance = std::make_unique<tolvane::SingleInstance>(socketPath);
            // True means a running instance took the files; this start ends with 0 and builds no
            // window.
            if (instance->handOff(files))
                return 0;
        }
    }

    tolvane::AppContext ctx;
    std::unique_ptr<tolvane::Prompts> prompts;
    // Only the exact value "stderr" selects StderrPrompts; any other value, or none, gives
    // QtPrompts.
    if (qEnvironmentVariable("TOLVANE_PROMPTS") == QLatin1String("stderr"))
        prompts = std::make_unique<tolvane::StderrPrompts>();
    else
        prompts = std::make_unique<tolvane::QtPrompts>();
    tolvane::RealProcessStarter starter;
    tolvane::QtClipboard clipboard;
    // ctx gets raw pointers only. The three objects are locals of main and live until it returns,
    // past the event loop.
    ctx.prompts = prompts.get();
    ctx.starter = &starter;
    ctx.clipboard = &clipboard;

    tolvane::MainWindow window(ctx);
    // Only the Qt variant is given the window as its Qt parent.
    if (auto* qtPrompts = dynamic_cast<tolvane::QtPrompts*>(prompts.get()))
        qtPrompts->setParent(&window);
    // A failed start-up returns 1 before the instance listens, so no later start can hand files to
    // it.
    if (!tolvane::StartupSequence(ctx, window, files))
        return 1;
    // Listening starts only after start-up succeeded. Each received batch brings the window
    // forward, then opens its files one by one in order.
    if (instance && instance->listen())
        QObject::connect(instance.get(), &tolvane::SingleInstance::filesReceived, &window,
                         [&ctx, &window](const QStringList& received) {
                             // showNormal restores a minimised window before raise and
                             // activateWindow bring it forward.
                             window.showNormal();
                             window.raise();
                             window.activateWindow();
                             for (const QString& file : received)
                                 tolvane::OpenGivenFile(ctx, window, file);
                         });
    // The timed watch prints and quits after the first paint. The expiry reminder below is
    // skipped, so no dialog can delay that point.
    if (timedRun)
        window.installEventFilter(new tolvane::ExitAfterFirstPaint(&window));
    if (!timedRun)
        new tolvane::AfterFirstPaint(&window, [&ctx] {
            tolvane::RemindOfExpiringKeys(ctx, ctx.AppDir + QStringLiteral("keys.dtl"));
        });
    // Both filters are installed before show, so the first Show and Paint events are caught.
    window.show();
    return QApplication::exec();
}
