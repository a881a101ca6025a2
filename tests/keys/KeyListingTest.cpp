// The fixed-column listing reader, node keys and the tree model.

#include "keys/KeyListing.h"
#include "KeyTestSupport.h"
#include "keys/KeyTreeModel.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::test::GnuPgHome;

namespace {

// Keeps the tests' calls short. The cases below expect a key row for each line starting with
// lower-case "pub" and a signature row for each line starting with "sig", even when nothing
// follows.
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
    // The columns are fixed. The key field is characters 5 to 17, the date is 19 to 28, and the
    // user id runs from 30 to the line's end, so "1024/ABCD1234" lands whole in the key field.
    const KeyListing listing = Parse(WorkedExample);
    ASSERT_EQ(listing.keys.size(), 1u);
    ASSERT_EQ(listing.signatures.size(), 1u);
    EXPECT_EQ(listing.keys[0].keyField(), "1024/ABCD1234");
    EXPECT_EQ(listing.keys[0].date(), "1996/11/20");
    EXPECT_EQ(listing.keys[0].userId(), "Example User");
    // KeyIdOf gives "ABCD1234", the part of the key field after "1024/".
    EXPECT_EQ(KeyIdOf(listing.keys[0]), "ABCD1234");
    EXPECT_EQ(listing.signatures[0].signerKeyId(), "ABCD1234");
    EXPECT_EQ(listing.signatures[0].signerUserId(), "Example User");
    // owningKey counts keys from 1. A signature after the first key gets 1, and one listed before
    // any key gets 0, as the next test shows.
    EXPECT_EQ(listing.signatures[0].owningKey, 1);

    // Key node keys number rows from 1 between "a " and "a", so row 0 gives "a 1a".
    EXPECT_EQ(KeyNodeKey(0), "a 1a");
    // A key node shows the user id, two blanks, the date, three blanks and the key field. A
    // signature node shows the signer's user id, three blanks and the key id.
    EXPECT_EQ(KeyNodeText(listing.keys[0]), "Example User  1996/11/20   1024/ABCD1234");
    EXPECT_EQ(SignatureNodeText(listing.signatures[0]), "Example User   ABCD1234");
    // A signature's node key is "sig ", then the index passed, then its node text, so two equal
    // signatures still get different keys.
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
    // This tail checks that the user id, which runs to the line's end, is taken whole however long
    // the line is.
    const QByteArray longTail(100000, 'x');
    // Fields cut short by the line's end come out empty. In "public key ring listing" the key
    // field is characters 5 to 17, "c key ring li", and the date gets only "ting", since no blank
    // or slash is checked. Fields keep a leading blank, as " 255/3174CF76" shows. The key field
    // keeps each byte as one Latin-1 character, NUL included.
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
        // This is ASSERT because keys[0] is read below whenever a key row is expected.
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
    // The blank-led line adds no key, keeps the signatures after it on the second key and leaves
    // that key's user id "Second". The closing message line gives no row.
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
    // The row is the number between "a " and "a" minus one, and blanks before the number are
    // accepted. The root "r", a signature key, a non-number, an empty string or a number too large
    // to hold each give -1.
    for (const auto& c : cases)
        EXPECT_EQ(SelectedKeyIndexForNode(QString::fromLatin1(c.key)), c.row) << c.key;
}

TEST(KeyTreeModel, ShowsRootKeysAndSignaturesWithTheirNodeKeys)
{
    KeyTreeModel model;
    EXPECT_EQ(model.rowCount(), 0);
    // Signatures go under their owning key, so the orphan with owningKey 0 gets no node.
    model.setListing(Parse("sig       11111111             Orphan\n"
                           "pub  1024/AAAAAAAA 1996/11/20 Same\n"
                           "sig       22222222             Signer\n"
                           "sig       22222222             Signer\n"
                           "pub  1024/BBBBBBBB 1996/11/21 Same\n"),
                     "My Public Keyring");
    // The single top row is the root, titled with the text passed to setListing and keyed "r"; the
    // keys are its children.
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex root = model.index(0, 0);
    EXPECT_EQ(model.data(root).toString(), "My Public Keyring");
    EXPECT_EQ(model.data(root, KeyTreeModel::NodeKeyRole).toString(), "r");
    ASSERT_EQ(model.rowCount(root), 2);
    const QModelIndex first = model.index(0, 0, root);
    const QModelIndex second = model.index(1, 0, root);
    // Two keys with one user id are two nodes with different keys.
    EXPECT_EQ(model.nodeKey(first), "a 1a");
    EXPECT_EQ(model.nodeKey(second), "a 2a");
    EXPECT_EQ(model.nodeText(second), "Same  1996/11/21   1024/BBBBBBBB");
    // Two equal signatures are two nodes; the orphan (row 0) has none.
    ASSERT_EQ(model.rowCount(first), 2);
    EXPECT_EQ(model.rowCount(second), 0);
    const QModelIndex sig = model.index(1, 0, first);
    // This is listing.signatures[2], the second signature on the first key. Its node key therefore
    // carries 2 and differs from the first signature's, which carries 1.
    EXPECT_EQ(model.nodeKey(sig), "sig 2Signer   22222222");
    EXPECT_EQ(model.parent(sig), first);
    EXPECT_EQ(model.parent(first), root);
    EXPECT_EQ(model.findNode("sig 2Signer   22222222"), sig);
    EXPECT_EQ(model.findNode("a 2a"), second);
    // findNode gives an invalid index for a key that has no node: the orphan signature, and a
    // third key where only two exist.
    EXPECT_FALSE(model.findNode("sig 0Orphan   11111111").isValid());
    EXPECT_FALSE(model.findNode("a 3a").isValid());

    // clear empties both the rows and the key list the model keeps.
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.keys().empty());
}

// A listing the PGP stand-in printed for keys made here: two keys, the first with two user ids,
// the second certified by the first.
TEST(KeyListing, ReadsTheListingPgpPrints)
{
    GnuPgHome home;
    const QString alice = home.makeKey("Alice Example <alice@example.org>",
                                       {"Alice Other <alice.other@example.org>"});
    const QString bob = home.makeKey(QString::fromUtf8("Bob M\xc3\xbcller <bob@example.org>"));
    home.certify(alice, bob);
    // The last eight characters of each fingerprint from makeKey are the key ids the listing
    // shows.
    const QString aliceId = alice.right(8);
    const QString bobId = bob.right(8);

    // -kv lists keys without their signatures; -kc below lists the signatures too.
    const KeyListing quick = Parse(home.pgp({"-kv"}));
    ASSERT_EQ(quick.keys.size(), 2u);
    EXPECT_TRUE(quick.signatures.empty());

    const KeyListing checked = Parse(home.pgp({"-kc"}));
    ASSERT_EQ(checked.keys.size(), 2u);
    const struct
    {
        QString keyId;
        QString uidStart;
    } keys[] = {{aliceId, "Alice "}, {bobId, QString::fromUtf8("Bob M\xc3\xbcller")}};
    for (size_t i = 0; i < 2; ++i) {
        const KeyRow& row = checked.keys[i];
        EXPECT_EQ(KeyIdOf(row), keys[i].keyId);
        // The key field is 13 characters ending in a slash and the key id.
        EXPECT_EQ(row.keyField().size(), 13);
        EXPECT_TRUE(row.keyField().endsWith("/" + keys[i].keyId)) << row.keyField().toStdString();
        // Keys made during the test carry today's date, in the listing's year/month/day form.
        EXPECT_EQ(row.date(), QDate::currentDate().toString("yyyy/MM/dd"));
        // Only the start is compared, since the row's user id may carry more after it.
        EXPECT_TRUE(row.userId().startsWith(keys[i].uidStart)) << row.userId().toStdString();
    }
    // Self-signatures on both user ids of Alice, Bob's self-signature and Alice's on Bob.
    QStringList onBob;
    for (const SignatureRow& sig : checked.signatures) {
        // No signature comes before the first key, so none has owningKey 0.
        EXPECT_TRUE(sig.owningKey == 1 || sig.owningKey == 2);
        if (sig.owningKey == 1)
            EXPECT_EQ(sig.signerKeyId(), aliceId);
        else
            onBob << sig.signerKeyId();
    }
    EXPECT_GE(checked.signatures.size(), 4u);
    EXPECT_TRUE(onBob.contains(aliceId));
    EXPECT_TRUE(onBob.contains(bobId));
    for (const SignatureRow& sig : checked.signatures) {
        if (sig.signerKeyId() == aliceId) {
            EXPECT_TRUE(sig.signerUserId().startsWith("Alice "))
                << sig.signerUserId().toStdString();
        }
    }
}
