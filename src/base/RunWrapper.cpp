#include "RunWrapper.h"

namespace tolvane {

namespace {

// $1: status file, $2: standard-error copy, then the program and its arguments. Standard error
// goes through tee (to the terminal and the copy); standard output stays the terminal's (fd 3).
// The files are the owner's alone: the copy may hold what PGP says about a message. The shell
// notes its pid first, so that the program can end the run; a run ended that way (its subshell
// terminated before it could note the status) is recorded as ended by SIGTERM.
constexpr char kScript[] = "umask 077\n"
                           "s=$1 e=$2\n"
                           "shift 2\n"
                           "echo \"$$\" > \"$s.pid\"\n"
                           "{ { \"$@\" 2>&1 1>&3 3>&-; echo \"$?\" > \"$s.part\"; } | "
                           "tee \"$e\" >&2; } 3>&1\n"
                           "[ -s \"$s.part\" ] || echo 143 > \"$s.part\"\n"
                           "mv -f \"$s.part\" \"$s\"\n";

} // namespace

QString ShellPidFile(const QString& statusPath)
{
    return statusPath + QStringLiteral(".pid");
}

QStringList ObservedCommand(const QString& program, const QStringList& arguments,
                            const QString& statusPath, const QString& stderrPath)
{
    QStringList command{QStringLiteral("/bin/sh"),
                        QStringLiteral("-c"),
                        QString::fromLatin1(kScript),
                        QStringLiteral("tolvane-run"),
                        statusPath,
                        stderrPath,
                        program};
    command << arguments;
    return command;
}

} // namespace tolvane
