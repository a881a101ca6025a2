/*
 * Tests the settings and language text tables: how raw bytes become lists of strings, how a
 * StringTable is read and grown, and how entries are written back. Settings lines are kept exactly
 * as written, except that a line starting with ';' is dropped. A language line keeps only what
 * follows its first blank. Reading a StringTable counts from 1, and any index outside the table
 * gives an empty string.
 */
#include "core/Tables.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

struct TableCase
{
    const char* name;
    QByteArray content;
    QStringList expected;
};

} // namespace

TEST(CoreTables, SettingsLines)
{
    // A line ends at LF, with or without a CR before it, so a lone CR stays inside the line. A
    // last line without an ending still counts, and an empty file gives no entries rather than one
    // empty entry.
    const TableCase cases[] = {
        {"empty line takes a number", "a\r\n\r\nc\r\n", {"a", "", "c"}},
        {"comment only in column 1", "; note\r\n ;value\r\nx", {" ;value", "x"}},
        {"LF only", "one\ntwo\n", {"one", "two"}},
        {"no trimming", "  spaced  \r\n\"quoted\"\r\n", {"  spaced  ", "\"quoted\""}},
        {"lone CR kept inside a line", "a\rb\r\n", {"a\rb"}},
        {"empty file", "", {}},
    };
    for (const TableCase& c : cases)
        EXPECT_EQ(ParseSettings(c.content), c.expected) << c.name;
}

TEST(CoreTables, LanguageLines)
{
    // Only the first blank splits a line, so later blanks stay in the string. A line with no blank
    // at all, or one starting with ';', is left out.
    const TableCase cases[] = {
        {"first blank splits, rest kept", "1 two  words \r\n", {"two  words "}},
        {"number and blank gives empty", "7 \r\n", {""}},
        {"no blank: skipped, no number", "8\r\n9 nine\r\n", {"nine"}},
        {"empty line takes no number", "1 a\r\n\r\n2 b\r\n", {"a", "b"}},
        {"comment skipped", ";1 x\r\n1 y\r\n", {"y"}},
        {"blank then semicolon is a string", " ;semi\r\n", {";semi"}},
        {"leading blanks of the string kept", "5   indented\n", {"  indented"}},
    };
    for (const TableCase& c : cases)
        EXPECT_EQ(ParseLanguage(c.content), c.expected) << c.name;
}

TEST(CoreTables, LookupBoundsAndYesNo)
{
    // Index 1 is the first entry, and 0, -1 and size()+1 all read as an empty string.
    StringTable table(QStringList{"first", "second"});
    EXPECT_EQ(table.at(0), QString());
    EXPECT_EQ(table.at(1), QStringLiteral("first"));
    EXPECT_EQ(table.at(2), QStringLiteral("second"));
    EXPECT_EQ(table.at(3), QString());
    EXPECT_EQ(table.at(-1), QString());
    // Setting index 5 in a two-entry table grows it to five, with empty entries at 3 and 4. Each
    // of those is written back as a bare CRLF.
    table.set(5, QStringLiteral("fifth"));
    EXPECT_EQ(table.size(), 5);
    EXPECT_EQ(table.at(4), QString());
    EXPECT_EQ(SerializeSettings(table.entries()),
              QByteArray("first\r\nsecond\r\n\r\n\r\nfifth\r\n"));
}

TEST(CoreTables, HugeAndBinaryInputDoNotBreakTheLoaders)
{
    QByteArray longLine(10 * 1024 * 1024, 'x');
    // With the blank at byte 5, the string is everything after the five 'x' and the blank:
    // 10*1024*1024 - 6 characters.
    longLine[5] = ' ';
    const QStringList lang = ParseLanguage(longLine + "\r\n2 b\r\n");
    ASSERT_EQ(lang.size(), 2);
    EXPECT_EQ(lang[0].size(), 10 * 1024 * 1024 - 6);
    QByteArray binary;
    // Because 37 is odd, i*37 taken as a byte runs through every value in each 256 steps, so CR,
    // LF, ';', the blank and 0 all appear.
    for (int i = 0; i < 4096; ++i)
        binary.append(char(i * 37));
    EXPECT_NO_THROW(ParseSettings(binary));
    EXPECT_NO_THROW(ParseLanguage(binary));
}
