#include "SaveFile.h"

#include <QSaveFile>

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

} // namespace tolvane
