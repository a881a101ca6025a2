// The quoting rules against the splitter that takes the argument string apart again: a quoted
// word comes back as exactly that word.
#include "FuzzCheck.h"
#include "base/ArgumentString.h"
#include "base/CommandLine.h"

#include <cstdint>

using fuzzcheck::Check;
using namespace tolvane;

namespace {

bool OneWord(const QString& quoted, const QString& word)
{
    return SplitCommandLine(quoted) == QStringList{word};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // Any text, a comment included.
    Check(OneWord(QuoteArgument(s), s));
    Check(OneWord("+comment=" + QuoteArgument(s), "+comment=" + s));
    // Two quoted words stay two.
    Check(SplitCommandLine(QuoteArgument(s) + " " + QuoteArgument(s)) == (QStringList{s, s}));
    // A path as the file boxes give it: not empty, and not already quoted by the user.
    if (!s.isEmpty() && !s.startsWith(QLatin1Char('"')))
        Check(OneWord(QuoteIfSpaced(s), s));
    // The input box's rule: texts without quotes that do not end in a backslash.
    if (!s.isEmpty() && !s.contains(QLatin1Char('"')) && !s.endsWith(QLatin1Char('\\')))
        Check(OneWord(QuoteInputName(s), s));
    // The splitter on any text: quotes and escapes only ever take characters away.
    const QStringList words = SplitCommandLine(s);
    qsizetype total = 0;
    for (const QString& w : words)
        total += w.size();
    Check(total <= s.size());
    return 0;
}
