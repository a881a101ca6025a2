#include "ProcessTree.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <signal.h>

namespace tolvane {

namespace {

// The parent pid from /proc/<pid>/stat; the command name in parentheses may hold blanks and
// parentheses itself, so the fields are read after the last ')'.
qint64 ParentOf(const QString& pid)
{
    QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.read(4096);
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

} // namespace

QList<qint64> ProcessDescendants(qint64 pid)
{
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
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
    for (const qint64 child : ProcessDescendants(pid))
        if (kill(pid_t(child), SIGTERM) == 0)
            ++signalled;
    return signalled;
}

} // namespace tolvane
