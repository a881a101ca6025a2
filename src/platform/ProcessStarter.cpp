/*
 * Starts programs detached, inside a terminal window when asked, and chooses that terminal.
 * TerminalPrefix reads TOLVANE_TERMINAL and asks MissingConfiguredTerminal whether the configured
 * program can run; when it cannot, it falls back to x-terminal-emulator or xterm.
 * RealProcessStarter::startDetached joins the terminal prefix with either the program and its
 * arguments or the ObservedCommand wrapper. It runs the result with the system environment plus
 * the request's variables, reading standard input from the null device.
 */
#include "ProcessStarter.h"

#include "base/RunWrapper.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>

namespace tolvane {

namespace {

bool ProgramExists(const QString& program)
{
    // A name holding a slash is checked as a path to an executable regular file; a bare name is
    // looked up on PATH.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QStringList DefaultTerminalPrefix()
{
    if (ProgramExists(QStringLiteral("x-terminal-emulator")))
        return {QStringLiteral("x-terminal-emulator"), QStringLiteral("-e")};
    if (ProgramExists(QStringLiteral("xterm")))
        return {QStringLiteral("xterm"), QStringLiteral("-e")};
    return {};
}

} // namespace

QString MissingConfiguredTerminal()
{
    const QString configured = qEnvironmentVariable("TOLVANE_TERMINAL").trimmed();
    if (configured.isEmpty() || configured == QLatin1String("none"))
        return {};
    const QStringList words = QProcess::splitCommand(configured);
    // A value that splits into no words is reported whole as the missing program.
    if (words.isEmpty())
        return configured;
    // Only the first word is checked: "konsole -e" checks konsole.
    return ProgramExists(words.first()) ? QString() : words.first();
}

QStringList TerminalPrefix()
{
    const QString configured = qEnvironmentVariable("TOLVANE_TERMINAL").trimmed();
    if (!configured.isEmpty()) {
        // "none" gives an empty prefix, so the program runs with no window of its own.
        if (configured == QLatin1String("none"))
            return {};
        // A configured terminal that does not exist falls back to the default one; the caller
        // tells the user once (MissingConfiguredTerminal).
        if (MissingConfiguredTerminal().isEmpty())
            return QProcess::splitCommand(configured);
    }
    // Empty when neither default exists; the program then starts without a window even though one
    // was asked for.
    return DefaultTerminalPrefix();
}

bool RealProcessStarter::openFolder(const QString& folder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool RealProcessStarter::startDetached(const StartRequest& request, QString* error)
{
    QStringList command;
    if (request.inTerminal)
        command = TerminalPrefix();
    if (request.statusPath.isEmpty())
        command << request.program << request.arguments;
    else
        command << ObservedCommand(request.program, request.arguments, request.statusPath,
                                   request.stderrPath, request.stdoutPath);

    QProcess process;
    // The first word, either the terminal or the program, becomes the executable; the remaining
    // words are its arguments.
    process.setProgram(command.takeFirst());
    process.setArguments(command);
    if (!request.workingDirectory.isEmpty())
        process.setWorkingDirectory(request.workingDirectory);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A variable from the request replaces a system variable of the same name.
    for (auto it = request.environment.cbegin(); it != request.environment.cend(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    // Without a window nobody reads what it says; a run record keeps a copy of it.
    if (!request.inTerminal)
        process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    const bool started = process.startDetached(&pid);
    if (!started && error)
        *error = process.errorString();
    return started;
}

} // namespace tolvane
