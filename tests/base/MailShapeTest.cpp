// The MIME entity of GO's mail input.

#include "base/MailShape.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(MailMime, BinaryInputBecomesANamedAttachment)
{
    const QByteArray text = ContentEntity("caf\xc3\xa9\n", "/x/note.txt");
    EXPECT_TRUE(text.startsWith("Content-Type: text/plain; charset=UTF-8\r\n"));

    for (const QByteArray& binary : {QByteArray("a\0b", 3), QByteArray("\xff\xfe")}) {
        const QByteArray entity = ContentEntity(binary, "/x/my \"photo\";.jpg");
        EXPECT_TRUE(entity.contains("filename=\"my _photo__.jpg\"")) << entity.constData();
        EXPECT_TRUE(entity.contains("Content-Transfer-Encoding: base64"));
        EXPECT_TRUE(entity.endsWith(binary.toBase64() + "\r\n"));
    }
}
