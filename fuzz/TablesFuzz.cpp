// The settings and language tables on arbitrary file content, and the settings file written
// from any entries that are lines reads back unchanged.
#include "FuzzCheck.h"
#include "base/Tables.h"

#include <cstdint>

using fuzzcheck::Check;
using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = SplitTextLines(content);
    Check(lines.size() <= content.count('\n') + 1);
    const QStringList settings = ParseSettings(content);
    const QStringList language = ParseLanguage(content);
    Check(settings.size() <= lines.size() && language.size() <= lines.size());
    StringTable table(language);
    Check(table.at(0).isEmpty() && table.at(table.size() + 1).isEmpty());
    table.set(int(size % 64) + 1, QStringLiteral("x"));
    Check(table.at(int(size % 64) + 1) == QLatin1String("x"));

    // Entries that are one line and no comment; a byte order mark that begins a line is read
    // as the mark, not as text.
    QStringList entries;
    for (const QString& s : settings)
        if (!s.contains(QLatin1Char('\r')) && !s.contains(QLatin1Char('\n')) &&
            !s.startsWith(QLatin1Char(';')) && !s.startsWith(QChar(0xFEFF)))
            entries << s;
    Check(ParseSettings(SerializeSettings(entries)) == entries);
    return 0;
}
