#include "ArgumentString.h"

namespace tolvane {

namespace {

// Wraps text in double quotes so that SplitCommandLine gives it back unchanged: a double quote
// inside is escaped with a backslash, and backslashes before a quote (or before the closing
// quote) are doubled.
QString WrapInQuotes(const QString& text)
{
    QString out = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        } else {
            out += QString(backslashes, QLatin1Char('\\'));
        }
        backslashes = 0;
        out += c;
    }
    out += QString(backslashes * 2, QLatin1Char('\\'));
    out += QLatin1Char('"');
    return out;
}

} // namespace

QString QuoteIfSpaced(const QString& path)
{
    // A path is data: one beginning with a quote is quoted like any other, never taken as
    // already quoted.
    if (path.contains(QLatin1Char('"')))
        return WrapInQuotes(path);
    if (!path.contains(QLatin1Char(' ')))
        return path;
    // Backslashes only matter before a quote; a path ending in one needs it doubled.
    if (!path.endsWith(QLatin1Char('\\')))
        return QLatin1Char('"') + path + QLatin1Char('"');
    return WrapInQuotes(path);
}

QString QuoteArgument(const QString& text)
{
    return WrapInQuotes(text);
}

QStringList SplitCommandLine(const QString& args)
{
    QStringList words;
    QString word;
    bool inWord = false; // a word has begun (even an empty quoted one)
    bool inQuotes = false;
    const int n = int(args.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = args.at(i);
        if (c == QLatin1Char('\\')) {
            int count = 0;
            while (i < n && args.at(i) == QLatin1Char('\\')) {
                ++count;
                ++i;
            }
            inWord = true;
            if (i < n && args.at(i) == QLatin1Char('"')) {
                word += QString(count / 2, QLatin1Char('\\'));
                if (count % 2) {
                    word += QLatin1Char('"');
                } else {
                    inQuotes = !inQuotes;
                }
            } else {
                word += QString(count, QLatin1Char('\\'));
                --i; // the character after the backslashes is looked at next
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            inWord = true;
            continue;
        }
        if (c == QLatin1Char(' ') && !inQuotes) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (inWord)
        words << word;
    return words;
}

} // namespace tolvane
