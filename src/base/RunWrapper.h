#pragma once

// A program whose end is observed although it runs detached in a terminal window: a small
// shell runs it, copies its standard error into a file while the terminal still shows it, and
// writes its exit status into another file once it and the copy have ended.

#include <QString>
#include <QStringList>

namespace tolvane {

// The command that runs program with arguments and records its end: /bin/sh with a fixed script;
// the program, its arguments and both paths are positional parameters, never part of the script.
// The status file appears complete (renamed into place) after the standard-error copy is
// complete; it holds the exit status, 128 + n when signal n ended the program, and 127 when it
// could not be run.
QStringList ObservedCommand(const QString& program, const QStringList& arguments,
                            const QString& statusPath, const QString& stderrPath);

} // namespace tolvane
