// The MIME shapes of OpenPGP mail, piece by piece.

#include "base/MailMime.h"

#include <QList>

#include <gtest/gtest.h>

using namespace tolvane;

TEST(MailMime, QuotedPrintableKeepsEveryByteSafe)
{
    const struct
    {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"plain\n", "plain\r\n"},
        {"a\r\nb\rc\nd", "a\r\nb\r\nc\r\nd\r\n"},
        {"trailing blank \nand tab\t\n", "trailing blank=20\r\nand tab=09\r\n"},
        {"From me\nnot From here\n", "=46rom me\r\nnot From here\r\n"},
        {"a=b\n", "a=3Db\r\n"},
        {"\xc3\xa9t\xc3\xa9\n", "=C3=A9t=C3=A9\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"-----BEGIN\n.dot\n", "-----BEGIN\r\n.dot\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuotedPrintable(c.in), c.out) << c.in.constData();

    // Long lines are soft-broken at 76 characters and come back whole.
    const QByteArray longLine = QByteArray(200, 'x') + "=" + QByteArray(100, 'y');
    const QByteArray encoded = QuotedPrintable(longLine);
    for (const QByteArray& line : encoded.split('\n'))
        EXPECT_LE(line.size(), 77); // with its CR
    QByteArray decoded = encoded;
    decoded.replace("=\r\n", "").replace("=3D", "=").replace("\r\n", "");
    EXPECT_EQ(decoded, longLine);
}

TEST(MailMime, AutocryptHeaderCarriesTheKeyFolded)
{
    const QByteArray key = "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\nVersion: x\r\n\r\n" +
                           QByteArray(300, 'A') + "\r\n=abcd\r\n-----END PGP PUBLIC KEY BLOCK-----";
    const QByteArray header = AutocryptHeader("ann@example.org", key);
    ASSERT_TRUE(header.startsWith("Autocrypt: addr=ann@example.org; prefer-encrypt=nopreference;"))
        << header.constData();
    EXPECT_TRUE(header.endsWith("\r\n"));
    QByteArray keydata;
    for (const QByteArray& line : header.split('\n')) {
        EXPECT_LE(line.size(), 78);
        const QByteArray l = line.trimmed();
        keydata += l.startsWith("keydata=") ? l.mid(8) : l.startsWith("Autocrypt:") ? "" : l;
    }
    EXPECT_EQ(keydata, QByteArray(300, 'A'));

    // An address that could break the header, or no key: no header at all.
    for (const char* address : {"ann@x.test; keydata=evil", "ann@x.test\r\nBcc: spy@z.test", ""})
        EXPECT_TRUE(AutocryptHeader(address, key).isEmpty()) << address;
    EXPECT_TRUE(AutocryptHeader("ann@example.org", "not armour").isEmpty());
}
