#include "ProcessTree.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tolvane {

namespace {

// A field of /proc/<pid>/stat counted from the state (0: state, 1: parent, 3: session); the
// command name in parentheses may hold blanks and parentheses itself, so the fields are read
// after the last ')'.
qint64 StatField(const QString& pid, int index)
{
    QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.read(4096);
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > index ? fields.at(index).toLongLong() : -1;
}

qint64 ParentOf(const QString& pid)
{
    return StatField(pid, 1);
}

QStringList ProcessEntries()
{
    return QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
}

} // namespace

QList<qint64> ProcessDescendants(qint64 pid)
{
    QHash<qint64, QList<qint64>> children;
    for (const QString& entry : ProcessEntries()) {
        bool ok = false;
        const qint64 child = entry.toLongLong(&ok);
        if (!ok)
            continue;
        const qint64 parent = ParentOf(entry);
        if (parent > 0)
            children[parent] << child;
    }
    QList<qint64> found;
    QList<qint64> pending{pid};
    while (!pending.isEmpty()) {
        for (const qint64 child : children.value(pending.takeFirst())) {
            if (found.contains(child))
                continue;
            found << child;
            pending << child;
        }
    }
    return found;
}

QList<qint64> ProcessesOfScript(qint64 pid)
{
    QList<qint64> found = ProcessDescendants(pid);
    const qint64 session = StatField(QString::number(pid), 3);
    // A shell in this program's own session (no session of its own) is left to its children.
    if (session <= 1 || session == qint64(getsid(0)))
        return found;
    for (const QString& entry : ProcessEntries()) {
        bool ok = false;
        const qint64 other = entry.toLongLong(&ok);
        if (ok && other != pid && !found.contains(other) && StatField(entry, 3) == session)
            found << other;
    }
    return found;
}

int TerminateScriptChildren(qint64 pid, const QString& scriptPath)
{
    if (pid <= 1)
        return 0;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> words = cmdline.readAll().split('\0');
    if (!words.contains(QFile::encodeName(scriptPath)))
        return 0;
    int signalled = 0;
    for (const qint64 child : ProcessesOfScript(pid))
        if (kill(pid_t(child), SIGTERM) == 0)
            ++signalled;
    return signalled;
}

void ForbidCoreDumps()
{
    // The size limit alone does not bind a core pattern that pipes to a program.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

} // namespace tolvane
