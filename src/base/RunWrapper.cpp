#include "RunWrapper.h"

namespace tolvane {

namespace {

// $1: status file, $2: standard-error copy, $3: capture file or empty, then the program and its
// arguments. Standard error goes through tee (to the terminal and the copy); standard output
// (fd 3) stays the terminal's, or goes into the capture file. The files are the owner's alone:
// the copy and the capture may hold what PGP says about a message. The shell notes its pid
// first, so that the program can end the run; a run ended that way (its subshell terminated
// before it could note the status) is recorded as ended by SIGTERM. A capture file that cannot
// be created ends the run at once with status 126, PGP not started.
constexpr char kScript[] =
    "umask 077\n"
    "s=$1 e=$2 o=$3\n"
    "shift 3\n"
    "echo \"$$\" > \"$s.pid\"\n"
    "run() { { \"$@\" 2>&1 1>&3 3>&-; echo \"$?\" > \"$s.part\"; } | tee \"$e\" >&2; }\n"
    "if [ -z \"$o\" ]; then run \"$@\" 3>&1\n"
    "elif (: > \"$o\") 2>/dev/null; then run \"$@\" 3>\"$o\"\n"
    "else echo 126 > \"$s.part\"; fi\n"
    "[ -s \"$s.part\" ] || echo 143 > \"$s.part\"\n"
    "mv -f \"$s.part\" \"$s\"\n";

} // namespace

QString ShellPidFile(const QString& statusPath)
{
    return statusPath + QStringLiteral(".pid");
}

QStringList ObservedCommand(const QString& program, const QStringList& arguments,
                            const QString& statusPath, const QString& stderrPath,
                            const QString& stdoutPath)
{
    QStringList command{QStringLiteral("/bin/sh"),
                        QStringLiteral("-c"),
                        QString::fromLatin1(kScript),
                        QStringLiteral("tolvane-run"),
                        statusPath,
                        stderrPath,
                        stdoutPath,
                        program};
    command << arguments;
    return command;
}

} // namespace tolvane
