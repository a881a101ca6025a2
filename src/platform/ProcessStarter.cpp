#include "ProcessStarter.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace tolvane {

QStringList TerminalPrefix()
{
    const QString configured = qEnvironmentVariable("TOLVANE_TERMINAL").trimmed();
    if (!configured.isEmpty()) {
        if (configured == QLatin1String("none"))
            return {};
        return QProcess::splitCommand(configured);
    }
    if (!QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator")).isEmpty())
        return {QStringLiteral("x-terminal-emulator"), QStringLiteral("-e")};
    if (!QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        return {QStringLiteral("xterm"), QStringLiteral("-e")};
    return {};
}

bool RealProcessStarter::startDetached(const StartRequest& request, QString* error)
{
    QStringList command;
    if (request.inTerminal)
        command = TerminalPrefix();
    command << request.program << request.arguments;

    QProcess process;
    process.setProgram(command.takeFirst());
    process.setArguments(command);
    if (!request.workingDirectory.isEmpty())
        process.setWorkingDirectory(request.workingDirectory);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = request.environment.cbegin(); it != request.environment.cend(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    const bool started = process.startDetached(&pid);
    if (!started && error)
        *error = process.errorString();
    return started;
}

} // namespace tolvane
