#pragma once

// Helpers for tests that need no window: the source and build folders, and plain file reads
// and writes for fixtures. Links only the widget-free library.

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace tolvane::test {

// The source tree's data folder (shipped slx.ini, english.lng).
QString SourceDataDir();
// The build's bin folder (tolvane, pgpcompat, test helpers).
QString BinDir();

// Writes bytes to a file, creating folders; returns false on failure.
bool WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

// The permission bits that let others than the owner at a file.
inline constexpr auto GroupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                     QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                     QFileDevice::WriteOther | QFileDevice::ExeOther;

} // namespace tolvane::test
