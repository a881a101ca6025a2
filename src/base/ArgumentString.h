#pragma once

// Argument strings as PGP's command line is typed: quoting a file name or a text so that it stays
// one argument, and splitting a string into the argument vector PGP gets.

#include <QString>
#include <QStringList>

namespace tolvane {

// A path with a blank is wrapped in double quotes. A path that holds a double quote (anywhere,
// also at its start) is wrapped as well, with the quote escaped by a backslash, so that
// SplitCommandLine gives the path back as one argument. Any other path is returned unchanged.
QString QuoteIfSpaced(const QString& path);

// Quotes any text as one argument of an argument string (for texts such as a comment that may
// hold blanks or double quotes): "+comment=" + QuoteArgument(text).
QString QuoteArgument(const QString& text);

// Splits an argument string into an argument vector by the Windows command-line rules: blanks
// separate words, double quotes group words and are removed, a backslash before a double quote
// makes it a plain character (2n backslashes before a quote give n; 2n+1 give n and the quote),
// any other backslash is kept. Tabs and line breaks are ordinary characters.
QStringList SplitCommandLine(const QString& args);

} // namespace tolvane
