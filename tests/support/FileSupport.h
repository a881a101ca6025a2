#pragma once

// Helpers for tests that need no window: the source and build folders, plain file reads and
// writes for fixtures, and environment variables set for a scope. Links only the widget-free
// library.

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QtGlobal>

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

// Sets an environment variable for the life of this object.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace tolvane::test
