#include "RunWrapper.h"

namespace tolvane {

namespace {

// $1: status file, $2: standard-error copy, then the program and its arguments. Standard error
// goes through tee (to the terminal and the copy); standard output stays the terminal's (fd 3).
// The files are the owner's alone: the copy may hold what PGP says about a message.
constexpr char kScript[] = "umask 077\n"
                           "s=$1 e=$2\n"
                           "shift 2\n"
                           "{ { \"$@\" 2>&1 1>&3 3>&-; echo \"$?\" > \"$s.part\"; } | "
                           "tee \"$e\" >&2; } 3>&1\n"
                           "mv -f \"$s.part\" \"$s\"\n";

} // namespace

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
