#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tolvane {

// A table of strings addressed by a 1-based number; the position of a line is its identity.
class StringTable
{
public:
    StringTable() = default;
    explicit StringTable(QStringList entries) : m_entries(std::move(entries)) {}

    // Number 0 and numbers beyond the end give the empty string; callers never test for absence.
    QString at(int n) const
    {
        if (n < 1 || n > m_entries.size())
            return QString();
        return m_entries.at(n - 1);
    }
    void set(int n, const QString& value);
    int size() const { return int(m_entries.size()); }
    const QStringList& entries() const { return m_entries; }

private:
    QStringList m_entries;
};

// Splits file content into lines; accepts LF and CR LF, keeps everything else of a line.
QStringList SplitTextLines(const QByteArray& content);

// Settings file: every line that does not start with ';' is the next item, empty lines included.
QStringList ParseSettings(const QByteArray& content);

// Language file: ';' lines and lines without a blank are skipped; the string is everything
// after the first blank, kept exactly.
QStringList ParseLanguage(const QByteArray& content);

// The largest table file read: far above any real one.
inline constexpr qint64 kMaxTableFileBytes = 4 * 1024 * 1024;

// Reads a whole table file: a regular file (never a device or a pipe, which could block or
// never end) of at most kMaxTableFileBytes, holding text (no NUL byte). Returns false when the
// file cannot be used, with the reason in *error.
bool LoadTableFile(const QString& path, QByteArray* content, QString* error = nullptr);

// Settings file content as written by the program: one line per entry, each ended by CR LF.
QByteArray SerializeSettings(const QStringList& entries);

} // namespace tolvane
