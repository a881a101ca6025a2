#include "SaveFile.h"

#include <QDir>
#include <QSaveFile>
#include <QTemporaryFile>

namespace tolvane {

bool SaveFileAtomically(const QString& path, const QByteArray& content, QString* error)
{
    // Unbuffered, so that a short write (a full disk) shows in write()'s count: a buffered
    // QSaveFile would commit the cut-off file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    qint64 done = 0;
    while (done < content.size()) {
        const qint64 n = file.write(content.constData() + done, content.size() - done);
        if (n <= 0) {
            if (error)
                *error = file.errorString();
            file.cancelWriting();
            return false;
        }
        done += n;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString DirectoryWriteProblem(const QString& directory)
{
    QTemporaryFile probe(QDir(directory).filePath(QStringLiteral(".tolvane-XXXXXX")));
    if (!probe.open())
        return probe.errorString();
    // A full disk still takes an empty file: one byte must reach it.
    if (probe.write("x", 1) != 1 || !probe.flush())
        return probe.errorString();
    return {};
}

} // namespace tolvane
