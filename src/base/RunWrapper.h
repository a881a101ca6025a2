#pragma once

// A program whose end is observed although it runs detached in a terminal window: a small
// shell runs it, copies its standard error into a file while the terminal still shows it,
// captures its standard output into a file when asked to, and writes its exit status into
// another file once it and the copy have ended.

#include <QString>
#include <QStringList>

namespace tolvane {

// The command that runs program with arguments and records its end: /bin/sh with a fixed script;
// the program, its arguments and both paths are positional parameters, never part of the script.
// The status file appears complete (renamed into place) after the standard-error copy is
// complete; it holds the exit status, 128 + n when signal n ended the program, 127 when it
// could not be run, and 143 (SIGTERM) when the run was ended from outside before it could note
// one, 126 when the capture file could not be created. The shell writes its pid into
// ShellPidFile(statusPath) before it starts the program. With stdoutPath, the program's
// standard output goes into that file (owner-only, created anew or truncated) instead of the
// terminal; the file is complete once the status file appears.
QStringList ObservedCommand(const QString& program, const QStringList& arguments,
                            const QString& statusPath, const QString& stderrPath,
                            const QString& stdoutPath = QString());

// Where that shell notes its process id: the status path with ".pid" added. The shell's
// command line holds the status path, which tells it from a process that got the pid later.
QString ShellPidFile(const QString& statusPath);

} // namespace tolvane
