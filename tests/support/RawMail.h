#pragma once

// Reading a message as it went to the mail server: its header fields and its body.

#include <QString>
#include <QStringList>

namespace tolvane::test {

// Header value (first occurrence) of a raw message.
inline QString Header(const QString& raw, const QString& name)
{
    for (const QString& line : raw.split(QStringLiteral("\r\n"))) {
        if (line.isEmpty())
            break;
        if (line.startsWith(name + QStringLiteral(": "), Qt::CaseInsensitive))
            return line.mid(name.size() + 2);
    }
    return QString();
}

inline QString Body(const QString& raw)
{
    const int gap = raw.indexOf(QStringLiteral("\r\n\r\n"));
    return gap < 0 ? QString() : raw.mid(gap + 4);
}

} // namespace tolvane::test
