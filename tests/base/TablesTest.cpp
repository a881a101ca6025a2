/*
 * Checks the table loaders, which link only Qt Core. ParseSettings turns a settings file into one
 * entry per line, ParseLanguage turns numbered language lines into their texts, StringTable looks
 * entries up by 1-based number, and SerializeSettings writes them back. LoadTableFile decides
 * whether a path may be read at all, and must answer quickly with a reason.
 */
#include "base/Tables.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// The tables link nothing but Qt Core, and so do their tests.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    // The `&&` skips the write when open fails, and a short write also counts as failure.
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

namespace {

// One input for a parser and the list it must return; the name is printed when they differ.
struct TableCase
{
    const char* name;
    QByteArray content;
    QStringList expected;
};

} // namespace

// An entry's number is its line's position, so an empty line still takes a number. Only a ';' in
// column one drops a line, CR LF and bare LF both end a line, and a lone CR stays inside the text.
TEST(CoreTables, SettingsLines)
{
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

// The leading number is not used as a position: "8\r\n9 nine" yields just "nine". Only the first
// blank separates, so "5   indented" keeps the other two blanks.
TEST(CoreTables, LanguageLines)
{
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

// Lookups are 1-based: 0, negative and past-the-end numbers give an empty string.
TEST(CoreTables, LookupBoundsAndYesNo)
{
    StringTable table(QStringList{"first", "second"});
    EXPECT_EQ(table.at(0), QString());
    EXPECT_EQ(table.at(1), QStringLiteral("first"));
    EXPECT_EQ(table.at(2), QStringLiteral("second"));
    EXPECT_EQ(table.at(3), QString());
    EXPECT_EQ(table.at(-1), QString());
    // set(5) on a two-entry table grows it to five, leaving 3 and 4 empty, and these serialize as
    // two empty CR LF lines.
    table.set(5, QStringLiteral("fifth"));
    EXPECT_EQ(table.size(), 5);
    EXPECT_EQ(table.at(4), QString());
    EXPECT_EQ(SerializeSettings(table.entries()),
              QByteArray("first\r\nsecond\r\n\r\n\r\nfifth\r\n"));
}

TEST(CoreTables, HugeAndBinaryInputDoNotBreakTheLoaders)
{
    QByteArray longLine(10 * 1024 * 1024, 'x');
    // The blank at index 5 separates, so the text is everything after it: 10 MiB minus six
    // characters.
    longLine[5] = ' ';
    const QStringList lang = ParseLanguage(longLine + "\r\n2 b\r\n");
    ASSERT_EQ(lang.size(), 2);
    EXPECT_EQ(lang[0].size(), 10 * 1024 * 1024 - 6);
    QByteArray binary;
    // i * 37 wraps through many byte values, NUL and line ends included; the loaders must only not
    // throw.
    for (int i = 0; i < 4096; ++i)
        binary.append(char(i * 37));
    EXPECT_NO_THROW(ParseSettings(binary));
    EXPECT_NO_THROW(ParseLanguage(binary));
}

// Files that are no table are refused at once, with a reason, and never read without bound.
TEST(TableFiles, RefusesDevicesPipesHugeAndBinaryFiles)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = dir.filePath("huge.ini");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A sparse 100 MiB file is over the size limit without using that much disk.
        ASSERT_TRUE(f.resize(100LL * 1024 * 1024)); // sparse: costs no disk
    }
    const QString binary = dir.filePath("binary.ini");
    ASSERT_TRUE(WriteBytes(binary, QByteArray("ok\n\x01\x02\0\xff\n", 8)));
    const QString good = dir.filePath("good.ini");
    ASSERT_TRUE(WriteBytes(good, "a\r\nb\n"));

    const struct
    {
        QString path;
        bool ok;
        QString reason;
    } cases[] = {
        {"/dev/zero", false, "not a regular file"},
        {fifo, false, "not a regular file"},
        {dir.path(), false, "not a regular file"},
        {huge, false, "larger than 4 MB"},
        {binary, false, "not a text file"},
        {dir.filePath("missing.ini"), false, "No such file"},
        {good, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QElapsedTimer clock;
        clock.start();
        QByteArray content;
        QString error;
        EXPECT_EQ(LoadTableFile(c.path, &content, &error), c.ok);
        // Opening the FIFO for reading would wait for a writer, and reading /dev/zero would never
        // end; the two-second bound fails the test if either happens.
        EXPECT_LT(clock.elapsed(), 2000);
        // For the good file the reason is empty, and every string contains it, so that case checks
        // only the result and the content.
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        if (c.ok)
            EXPECT_EQ(content, "a\r\nb\n");
        else
            EXPECT_TRUE(content.isEmpty());
    }
}
