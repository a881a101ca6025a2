/*
 * Reads and writes the program's text tables. It covers a one-based string table that grows on
 * demand, splitting bytes into lines, parsing settings and language files where lines starting
 * with a semicolon are comments, loading a file, and writing settings back with CRLF endings.
 */
#include "Tables.h"

#include <QFile>

namespace tolvane {

void StringTable::set(int n, const QString& value)
{
    // Numbers below 1 are ignored; set(5, x) on an empty table adds four empty strings and stores
    // x at index 4.
    if (n < 1)
        return;
    while (m_entries.size() < n)
        m_entries.append(QString());
    m_entries[n - 1] = value;
}

QStringList SplitTextLines(const QByteArray& content)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = content.size();
    // A trailing newline adds no empty line, while empty lines inside are kept; "a\r\n\r\nb" gives
    // "a", "" and "b".
    while (start < size) {
        qsizetype end = content.indexOf('\n', start);
        qsizetype next = end < 0 ? size : end + 1;
        if (end < 0)
            end = size;
        qsizetype lineEnd = end;
        if (lineEnd > start && content.at(lineEnd - 1) == '\r')
            --lineEnd;
        lines.append(QString::fromUtf8(content.constData() + start, lineEnd - start));
        start = next;
    }
    return lines;
}

QStringList ParseSettings(const QByteArray& content)
{
    QStringList entries;
    const QStringList lines = SplitTextLines(content);
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char(';')))
            continue;
        entries.append(line);
    }
    return entries;
}

QStringList ParseLanguage(const QByteArray& content)
{
    QStringList entries;
    const QStringList lines = SplitTextLines(content);
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char(';')))
            continue;
        // The text after the first blank is kept, so "12 Open file" gives "Open file"; lines
        // without a blank are dropped.
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        if (blank < 0)
            continue;
        entries.append(line.mid(blank + 1));
    }
    return entries;
}

bool LoadTableFile(const QString& path, QByteArray* content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *content = file.readAll();
    // A read error after a successful open still counts as failure, even though content may
    // already be filled.
    return file.error() == QFileDevice::NoError;
}

QByteArray SerializeSettings(const QStringList& entries)
{
    QByteArray out;
    for (const QString& entry : entries) {
        out += entry.toUtf8();
        out += "\r\n";
    }
    return out;
}

} // namespace tolvane
