#pragma once

#include <QByteArray>
#include <QString>

namespace tolvane {

// Writes a whole file through a temporary file renamed over the old one, so that a failure
// leaves the old file whole. On failure returns false with the system's reason in *error.
bool SaveFileAtomically(const QString& path, const QByteArray& content, QString* error);

// Whether a file can be made in directory: empty when it can, else the system's reason (a
// read-only file system, a full disk, no such folder, no access). Tried, not guessed from
// permission bits, which do not hold for root or read-only mounts.
QString DirectoryWriteProblem(const QString& directory);

} // namespace tolvane
