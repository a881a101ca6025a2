#pragma once

// Stopping what a detached script started: the script runs outside this program's process
// tree (in a terminal window or double-forked), so its programs are found through /proc.

#include <QList>
#include <QString>

namespace tolvane {

// The processes below pid (children, their children, ...), found through /proc.
QList<qint64> ProcessDescendants(qint64 pid);

// Sends SIGTERM to every process below the shell with that pid, when that process is still
// the shell that runs scriptPath (a pid read from a file may since belong to another
// program). The shell itself is left to note how its program ended. Returns how many
// processes were signalled.
int TerminateScriptChildren(qint64 pid, const QString& scriptPath);

} // namespace tolvane
