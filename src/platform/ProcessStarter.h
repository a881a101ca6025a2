#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace tolvane {

// What to start: a program with an argument vector (never through a shell), a working directory,
// extra environment variables, and whether it gets a terminal window of its own.
// The program is started detached: it outlives this program and is never waited for.
struct StartRequest
{
    QString program;
    QStringList arguments;
    QString workingDirectory;           // empty: the program's current directory
    QMap<QString, QString> environment; // added to the program's environment
    bool inTerminal = true;
    // When set, the program's end is recorded (RunWrapper): its exit status into statusPath
    // and a copy of its standard error into stderrPath; with stdoutPath, its standard output
    // is captured into that file.
    QString statusPath;
    QString stderrPath;
    QString stdoutPath;
};

class ProcessStarter
{
public:
    virtual ~ProcessStarter() = default;
    // Starts detached and returns at once; no handle is kept. False when it could not start,
    // with the reason in *error when given.
    virtual bool startDetached(const StartRequest& request, QString* error = nullptr) = 0;
    // Shows a folder in the desktop's file manager; false when nothing could show it.
    virtual bool openFolder(const QString& folder) = 0;
};

// The terminal command prefix: $TOLVANE_TERMINAL (split on blanks; "none" for no window), else
// x-terminal-emulator -e, else xterm -e. Empty when no terminal is to be used. A terminal named
// by TOLVANE_TERMINAL that cannot be found is replaced by the default one.
QStringList TerminalPrefix();

// The program named by TOLVANE_TERMINAL when it cannot be found; empty when it exists, when the
// variable is unset or when it is "none".
QString MissingConfiguredTerminal();

// Starts programs for real, in a terminal window when asked to.
class RealProcessStarter : public ProcessStarter
{
public:
    bool startDetached(const StartRequest& request, QString* error = nullptr) override;
    bool openFolder(const QString& folder) override;
};

} // namespace tolvane
