#pragma once

// Stopping what a detached script started: the script runs outside this program's process
// tree (in a terminal window or double-forked), so its programs are found through /proc.

#include <QList>
#include <QString>

namespace tolvane {

// The processes below pid (children, their children, ...), found through /proc.
QList<qint64> ProcessDescendants(qint64 pid);

// What a detached script started: the processes below the shell with that pid, and the other
// processes of its session (a program may start its helpers detached from itself, as GPGME does
// with gpg; daemons such as gpg-agent leave the session). The session is looked at only when it
// is not this program's own.
QList<qint64> ProcessesOfScript(qint64 pid);

// Sends SIGTERM to every process of the shell with that pid (ProcessesOfScript), when that process
// is still the shell that runs scriptPath (a pid read from a file may since belong to another
// program): scriptPath is one whole word of its command line, a path only this run uses. The
// shell itself is left to note how its program ended. Returns how many processes were
// signalled.
int TerminateScriptChildren(qint64 pid, const QString& scriptPath);

// No core file for this process (it holds passphrases and plaintext), also not through a core
// pattern that pipes to a program. Call first thing in main.
void ForbidCoreDumps();

} // namespace tolvane
