// The argument string of a PGP start and its split into the argument vector.
#include "base/ArgumentString.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(PgpCommandLine, QuoteIfSpaced)
{
    const struct
    {
        QString in, out;
    } cases[] = {
        {"/home/a/note.txt", "/home/a/note.txt"},
        {"", ""},
        {"/home/a/my note.txt", "\"/home/a/my note.txt\""},
        {" lead", "\" lead\""},
        // A path is never taken as already quoted: its own quotes are escaped like any other.
        {"\"/home/a/my note.txt\"", "\"\\\"/home/a/my note.txt\\\"\""},
        {"\"open quote only", "\"\\\"open quote only\""},
        // A quote inside is escaped so that the split gives the path back.
        {"/tmp/a\"b", "\"/tmp/a\\\"b\""},
        {"/tmp/a \"b\" c", "\"/tmp/a \\\"b\\\" c\""},
        // A trailing backslash before the closing quote is doubled.
        {"/tmp/dir x\\", "\"/tmp/dir x\\\\\""},
        // Backslashes not before a quote stay as they are.
        {"/tmp/a\\b c", "\"/tmp/a\\b c\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteIfSpaced(c.in), c.out) << c.in.toStdString();
}

TEST(PgpCommandLine, SplitByWindowsRules)
{
    const struct
    {
        QString in;
        QStringList out;
    } cases[] = {
        {" -ka  file.asc ", {"-ka", "file.asc"}},
        {"", {}},
        {"   ", {}},
        {"-ea \"/tmp/my file.txt\" 0x12345678", {"-ea", "/tmp/my file.txt", "0x12345678"}},
        // Quotes inside a word group and vanish.
        {"+comment=\"two words\" x", {"+comment=two words", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        // An empty quoted word is a word.
        {"a \"\" b", {"a", "", "b"}},
        // An unterminated quote runs to the end.
        {"-u \"Bob Smith", {"-u", "Bob Smith"}},
        // Backslash rules.
        {"a\\b", {"a\\b"}},
        {"\"a\\\"b\"", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"\"x\\\\\"", {"x\\"}},
        // Only blanks separate: tabs and line breaks belong to the word.
        {"a\tb c\nd", {"a\tb", "c\nd"}},
        {"x;y $(z) `w`", {"x;y", "$(z)", "`w`"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.in), c.out) << c.in.toStdString();
}

// Whatever a file name holds, quoting it and splitting the string gives it back as one word.
TEST(PgpCommandLine, QuotedNamesSurviveTheSplit)
{
    const QStringList names = {
        "/tmp/plain.txt",       "/tmp/with blank.txt",    "/tmp/quote\"inside",
        "/tmp/q \"both\" ",     "/tmp/semi;colon",        "/tmp/$(touch x)",
        "/tmp/`touch x`",       "/tmp/new\nline",         "/tmp/back\\slash",
        "/tmp/trailing back\\", "/tmp/back\\\"quote",     "/tmp/it's",
        "/tmp/tab\there",       "/tmp/\\\\\" mixed \\\"", "\"lead",
        "\"both ends\"",
    };
    for (const QString& name : names) {
        const QString args = "-ea " + QuoteIfSpaced(name) + " -o " + QuoteIfSpaced(name + "2");
        EXPECT_EQ(SplitCommandLine(args), QStringList({"-ea", name, "-o", name + "2"}))
            << args.toStdString();
    }
    for (const QString& text : names + QStringList{"", "two words", "\"\""})
        EXPECT_EQ(SplitCommandLine("+comment=" + QuoteArgument(text)),
                  QStringList{"+comment=" + text})
            << text.toStdString();
}
