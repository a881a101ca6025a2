/*
 * Small file and path helpers for tests: the source and bin folders come from build-time macros,
 * and WriteFile and ReadFile wrap QFile, creating parent folders on write and giving an empty
 * array when a read cannot open.
 */
#include "FileSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolvane::test {

QString SourceDataDir()
{
    return QStringLiteral(TOLVANE_SOURCE_DIR "/data/");
}

QString BinDir()
{
    return QStringLiteral(TOLVANE_BIN_DIR "/");
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write also counts as failure.
    return f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace tolvane::test
