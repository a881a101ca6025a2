// Whole-file reads and private writes: every failure comes back with its reason, and nothing
// half-written passes for a success.
#include "base/Files.h"
#include "FileSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

TEST(Files, PrivateWritesAreOwnerOnlyAndReportFailures)
{
    // The folder and everything written into it are removed when the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath("scratch.tmp");

    // An existing readable file with longer content: narrowed, and replaced whole.
    ASSERT_TRUE(WriteFile(path, "an older and much longer text"));
    // Read rights for group and others are added here, so the check after the write shows that
    // WritePrivateFile narrows an existing file, not only a new one.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QString error;
    // The new content is shorter than the old, so reading back exactly these bytes, CR LF
    // included, proves the file was truncated rather than overwritten in place.
    ASSERT_TRUE(WritePrivateFile(path, "key text\r\n", &error)) << error.toStdString();
    EXPECT_EQ(ReadFile(path), "key text\r\n");
    EXPECT_EQ(QFileInfo(path).permissions() & GroupOrOther, QFileDevice::Permissions());

    // Writes that cannot happen, even as root: below a regular file, and into /proc.
    ASSERT_TRUE(WriteFile(dir.filePath("a file"), "x"));
    // The three targets cannot be written: one lies below a regular file, one is in /proc, and one
    // is a directory itself. Both writers must fail and fill in a reason.
    for (const QString& bad :
         {dir.filePath("a file/scratch.tmp"), QString("/proc/scratch.tmp"), dir.path()}) {
        error.clear();
        EXPECT_FALSE(WritePrivateFile(bad, "text", &error)) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty()) << bad.toStdString();
        error.clear();
        EXPECT_FALSE(SaveFileAtomically(bad, "text", &error)) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty()) << bad.toStdString();
    }
    // The failed write below "a file" must have left that regular file's content alone.
    EXPECT_EQ(ReadFile(dir.filePath("a file")), "x");
}

TEST(Files, WholeTextReadsDecodeOrReportWhy)
{
    QTemporaryDir dir;
    const struct
    {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"utf8", "gr\xc3\xbc\xc3\x9f dich\r\n", QString::fromUtf8("gr\xc3\xbc\xc3\x9f dich\r\n")},
        {"latin1", "gr\xfc\xdf dich", QString::fromLatin1("gr\xfc\xdf dich")},
        {"empty", "", ""},
    };
    // The Latin-1 bytes are not valid UTF-8, so this row checks the decoding that applies when
    // UTF-8 fails.
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFile(dir.filePath(c.name), c.bytes));
        // Starting from a non-empty value proves the empty file really sets the text to empty and
        // does not leave it untouched.
        QString text = "stale";
        QString error;
        ASSERT_TRUE(ReadWholeText(dir.filePath(c.name), &text, &error)) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    // A missing path and a directory must both return false with a non-empty reason.
    for (const QString& bad : {dir.filePath("missing"), dir.path()}) {
        QByteArray bytes;
        QString error;
        EXPECT_FALSE(ReadWholeFile(bad, &bytes, &error)) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty()) << bad.toStdString();
    }
}
