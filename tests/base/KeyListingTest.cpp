// The fixed-column listing reader and node keys.

#include "base/KeyListing.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// Each call parses the listing text as a whole.
KeyListing Parse(const QByteArray& text)
{
    return ParseKeyListing(text);
}

// The example of a key and one signature on it, laid out at PGP's columns.
const QByteArray WorkedExample = "pub  1024/ABCD1234 1996/11/20 Example User\r\n"
                                 "sig       ABCD1234             Example User\r\n";

} // namespace

TEST(KeyListing, WorkedExampleGivesRowsNodeKeysAndTexts)
{
    const KeyListing listing = Parse(WorkedExample);
    ASSERT_EQ(listing.keys.size(), 1u);
    ASSERT_EQ(listing.signatures.size(), 1u);
    // Fields are cut at fixed columns: key field from column 5 for 13 characters, date from column
    // 19 for 10, user ID from column 30 onward.
    EXPECT_EQ(listing.keys[0].keyField(), "1024/ABCD1234");
    EXPECT_EQ(listing.keys[0].date(), "1996/11/20");
    EXPECT_EQ(listing.keys[0].userId(), "Example User");
    EXPECT_EQ(KeyIdOf(listing.keys[0]), "ABCD1234");
    EXPECT_EQ(listing.signatures[0].signerKeyId(), "ABCD1234");
    EXPECT_EQ(listing.signatures[0].signerUserId(), "Example User");
    // `owningKey` counts the keys listed before the signature, so 1 names the first key and 0
    // means none.
    EXPECT_EQ(listing.signatures[0].owningKey, 1);

    // Row 0 becomes the 1-based number 1 between "a " and "a".
    EXPECT_EQ(KeyNodeKey(0), "a 1a");
    EXPECT_EQ(KeyNodeText(listing.keys[0]), "Example User  1996/11/20   1024/ABCD1234");
    EXPECT_EQ(SignatureNodeText(listing.signatures[0]), "Example User   ABCD1234");
    // The signature's key is "sig " and its index, followed by its node text.
    EXPECT_EQ(SignatureNodeKey(0, listing.signatures[0]), "sig 0Example User   ABCD1234");
}

TEST(KeyListing, OddLinesGiveEmptyFieldsAndNeverCrash)
{
    struct Case
    {
        const char* name;
        QByteArray line;
        int keys;
        int sigs;
        QString keyField, date, userId; // of the key row, when there is one
    };
    const QByteArray longTail(100000, 'x');
    // The cases trace the columns: "public key ring listing" gives "c key ring li" from column 5
    // and "ting" from column 19.
    const Case cases[] = {
        {"empty", "", 0, 0, {}, {}, {}},
        {"two letters", "pu", 0, 0, {}, {}, {}},
        {"pub alone", "pub", 1, 0, "", "", ""},
        {"pub cut in the key field", "pub  1024/AB", 1, 0, "1024/AB", "", ""},
        {"pub without a user id", "pub  1024/ABCD1234 1996/11/20", 1, 0, "1024/ABCD1234",
         "1996/11/20", ""},
        {"sig alone", "sig", 0, 1, {}, {}, {}},
        {"leading blank is no key", " pub  1024/ABCD1234 1996/11/20 X", 0, 0, {}, {}, {}},
        {"upper case is no key", "PUB  1024/ABCD1234 1996/11/20 X", 0, 0, {}, {}, {}},
        {"any line starting with pub", "public key ring listing", 1, 0, "c key ring li", "ting",
         ""},
        {"further user id line",
         "                              Second <s@example.org>",
         0,
         0,
         {},
         {},
         {}},
        {"binary bytes", QByteArray("pub  \0\x01\xff\xfe/ABCD1234 1996/11/20 \x80\x81", 32), 1, 0,
         QString::fromLatin1("\0\x01\xff\xfe/ABCD1234", 13), "1996/11/20",
         QString::fromLatin1("\x80\x81")},
        {"100,000 characters", "pub  1024/ABCD1234 1996/11/20 " + longTail, 1, 0, "1024/ABCD1234",
         "1996/11/20", QString::fromLatin1(longTail)},
        {"UTF-8 user id", "pub   255/3174CF76 2026/12/13 Bob M\xc3\xbcller", 1, 0, " 255/3174CF76",
         "2026/12/13", QString::fromUtf8("Bob M\xc3\xbcller")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyListing listing = Parse(c.line);
        ASSERT_EQ(int(listing.keys.size()), c.keys);
        EXPECT_EQ(int(listing.signatures.size()), c.sigs);
        if (c.keys) {
            EXPECT_EQ(listing.keys[0].keyField(), c.keyField);
            EXPECT_EQ(listing.keys[0].date(), c.date);
            EXPECT_EQ(listing.keys[0].userId(), c.userId);
        }
    }
}

TEST(KeyListing, SignaturesBelongToTheKeyListedBeforeThem)
{
    // The orphan signature comes before any key; the indented line and the closing text line are
    // neither keys nor signatures.
    const KeyListing listing = Parse("sig       11111111             Orphan\n"
                                     "pub  1024/AAAAAAAA 1996/11/20 First\n"
                                     "sig       22222222             On first\n"
                                     "pub  1024/BBBBBBBB 1996/11/21 Second\n"
                                     "                              Second, other id\n"
                                     "sig       33333333             On second\n"
                                     "sig       33333333             On second\n"
                                     "No keys were found.\n");
    ASSERT_EQ(listing.keys.size(), 2u);
    ASSERT_EQ(listing.signatures.size(), 4u);
    EXPECT_EQ(listing.signatures[0].owningKey, 0);
    EXPECT_EQ(listing.signatures[1].owningKey, 1);
    EXPECT_EQ(listing.signatures[2].owningKey, 2);
    EXPECT_EQ(listing.signatures[3].owningKey, 2);
    // A further user ID line does not replace the key's first user ID.
    EXPECT_EQ(listing.keys[1].userId(), "Second");
}

TEST(KeyListing, NodeKeyNamesTheKeyRow)
{
    const struct
    {
        const char* key;
        qsizetype row;
    } cases[] = {
        {"a 1a", 0},  {"a 12a", 11}, {"a 30000a", 29999},
        {"a  7a", 6}, {"r", -1},     {"sig 0Example User   ABCD1234", -1},
        {"a xa", -1}, {"", -1},      {"a 99999999999999999999999a", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SelectedKeyIndexForNode(QString::fromLatin1(c.key)), c.row) << c.key;
}

// The listing's progress counts the keys PGP has written so far, read in whatever pieces the
// file had when it was looked at: a "pub" cut between two looks still counts once.
TEST(KeyListing, KeyCounterCountsKeyLinesAcrossPieces)
{
    // "pub" counts only at the very start of a line: the sig line's "pub", the indented line and
    // "pu" do not count, and "pubpub" counts once, so there are three keys.
    const QByteArray listing = "Type bits/keyID    Date       User ID\r\n"
                               "pub  1024/ABCD1234 1996/11/20 Example User\r\n"
                               "sig       ABCD1234             Example pub\r\n"
                               " pub 1024/0000FFFF 1997/01/02 indented: no key\r\n"
                               "pu\r\n"
                               "pub   255/1234ABCD 2026/12/13 Third\r\n"
                               "pubpub\n";
    // Cutting the text at every position, or into single bytes, gives the same count.
    for (qsizetype cut = 0; cut <= listing.size(); ++cut) {
        ListingKeyCounter counter;
        counter.feed(QByteArrayView(listing).first(cut));
        counter.feed(QByteArrayView(listing).sliced(cut));
        // The count must not depend on where the text is cut into pieces.
        EXPECT_EQ(counter.keys, 3) << "cut at " << cut;
    }
    ListingKeyCounter bytewise;
    for (const char c : listing)
        bytewise.feed(QByteArrayView(&c, 1));
    EXPECT_EQ(bytewise.keys, 3);

    ListingKeyCounter first;
    // The start of the first piece counts as the start of a line.
    first.feed("pub at the very start");
    EXPECT_EQ(first.keys, 1);
}
