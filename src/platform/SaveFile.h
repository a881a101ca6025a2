#pragma once

#include <QByteArray>
#include <QString>

namespace tolvane {

// Writes a whole file through a temporary file renamed over the old one, so that a failure
// leaves the old file whole. On failure returns false with the system's reason in *error.
bool SaveFileAtomically(const QString& path, const QByteArray& content, QString* error);

} // namespace tolvane
