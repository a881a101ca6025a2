/*
 * Supplies the numbered string tables and the files they come from. SplitTextLines turns bytes
 * into lines, and ParseSettings and ParseLanguage pick table entries from those lines.
 * LoadTableFile checks the file before reading it and checks the open descriptor again, because
 * the name can change in between. SerializeSettings writes entries back in the form ParseSettings
 * reads.
 */
#include "Tables.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace tolvane {

void StringTable::set(int n, const QString& value)
{
    if (n < 1)
        return;
    // The table grows with empty strings up to n: set(5, v) on a two-entry table adds three
    // entries and fills the fifth. An n below 1 is ignored.
    while (m_entries.size() < n)
        m_entries.append(QString());
    m_entries[n - 1] = value;
}

QStringList SplitTextLines(const QByteArray& content)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = content.size();
    // The loop stops at the end of the content, so a final line feed adds no empty line.
    // "a\r\n\nb\n" gives "a", "" and "b"; empty content gives no lines.
    while (start < size) {
        qsizetype end = content.indexOf('\n', start);
        qsizetype next = end < 0 ? size : end + 1;
        if (end < 0)
            end = size;
        qsizetype lineEnd = end;
        // Only a CR right before the LF or the end is dropped; a CR elsewhere stays in the line.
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
        // Only a ';' in the very first column marks a comment; " ;x" is kept as an item.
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
        // "12 Hello" gives "Hello", and "12 " gives an empty string that still takes a position.
        // The text before the blank is not checked.
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        if (blank < 0)
            continue;
        entries.append(line.mid(blank + 1));
    }
    return entries;
}

bool LoadTableFile(const QString& path, QByteArray* content, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    struct stat st;
    // The first look refuses a device, pipe, folder or large file before anything is opened.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("It is not a regular file (a device, a pipe or a folder)."));
    if (st.st_size > kMaxTableFileBytes)
        return fail(QStringLiteral("It is larger than 4 MB."));
    QFile file(path);
    // Opened without blocking: the name may have been replaced by a pipe since the look above.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat opened;
    // The descriptor's own fstat shows what was really opened, whatever the name pointed to at the
    // first look.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("It is not a regular file (a device, a pipe or a folder)."));
    }
    // With AutoCloseHandle, QFile owns fd once open succeeds, so only a failed open closes fd by
    // hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    // A file that grows while it is read is cut off at the limit, and refused.
    const QByteArray bytes = file.read(kMaxTableFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    if (bytes.size() > kMaxTableFileBytes)
        return fail(QStringLiteral("It is larger than 4 MB."));
    if (bytes.contains('\0'))
        return fail(QStringLiteral("It is not a text file."));
    *content = bytes;
    return true;
}

QByteArray SerializeSettings(const QStringList& entries)
{
    QByteArray out;
    for (const QString& entry : entries) {
        out += entry.toUtf8();
        // Every entry, the last included, ends in CR LF. An entry starting with ';' would be
        // skipped when ParseSettings reads it back.
        out += "\r\n";
    }
    return out;
}

} // namespace tolvane
