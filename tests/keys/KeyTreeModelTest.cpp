// The tree model, and the listing reader on what PGP prints (the reader alone:
// tests/base/KeyListingTest.cpp).

#include "keys/KeyTreeModel.h"
#include "KeyTestSupport.h"
#include "base/KeyListing.h"

#include <QDate>
#include <QFile>

#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::test::GnuPgHome;

namespace {

KeyListing Parse(const QByteArray& text)
{
    return ParseKeyListing(text);
}

} // namespace

TEST(KeyTreeModel, ShowsRootKeysAndSignaturesWithTheirNodeKeys)
{
    KeyTreeModel model;
    EXPECT_EQ(model.rowCount(), 0);
    model.setListing(Parse("sig       11111111             Orphan\n"
                           "pub  1024/AAAAAAAA 1996/11/20 Same\n"
                           "sig       22222222             Signer\n"
                           "sig       22222222             Signer\n"
                           "pub  1024/BBBBBBBB 1996/11/21 Same\n"),
                     "My Public Keyring");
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
    EXPECT_EQ(model.nodeKey(sig), "sig 2Signer   22222222");
    EXPECT_EQ(model.parent(sig), first);
    EXPECT_EQ(model.parent(first), root);
    EXPECT_EQ(model.findNode("sig 2Signer   22222222"), sig);
    EXPECT_EQ(model.findNode("a 2a"), second);
    EXPECT_FALSE(model.findNode("sig 0Orphan   11111111").isValid());
    EXPECT_FALSE(model.findNode("a 3a").isValid());

    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.keys().empty());
}

// A PGP 2.6 user's pubring.pgp beside today's keys (material made from the standards by
// pgpcompat's script): the stand-in lists its keys marked, and the tree shows the mark on them
// alone; a user id that imitates the mark marks nothing.
TEST(KeyListing, Pgp2KeysAreMarkedInTheTree)
{
    GnuPgHome home;
    home.makeKey("Ann Example <ann@example.org>", {"*** PGP 2.x key: read only ***"});
    const QString why = home.addPgp26PublicRing();
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();

    int status = -1;
    const KeyListing listing = Parse(home.pgp({"-kv"}, &status));
    EXPECT_EQ(status, 0);
    ASSERT_EQ(listing.keys.size(), 3u);
    EXPECT_FALSE(listing.keys[0].legacy);
    EXPECT_TRUE(listing.keys[1].legacy);
    EXPECT_TRUE(listing.keys[2].legacy);
    EXPECT_TRUE(listing.keys[1].userId().startsWith("Pat Legacy"));

    KeyTreeModel model;
    model.setListing(listing, "My Public Keyring", "PGP 2.x key");
    const QModelIndex root = model.index(0, 0);
    EXPECT_FALSE(model.data(model.index(0, 0, root)).toString().contains("[PGP 2.x key]"));
    EXPECT_EQ(model.data(model.index(1, 0, root)).toString(),
              model.nodeText(model.index(1, 0, root)) + "   [PGP 2.x key]");
    // The node's own text and key stay the listing's.
    EXPECT_FALSE(model.nodeText(model.index(1, 0, root)).contains("PGP 2.x"));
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
    const QString aliceId = alice.right(8);
    const QString bobId = bob.right(8);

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
        EXPECT_EQ(row.keyField().size(), 13);
        EXPECT_TRUE(row.keyField().endsWith("/" + keys[i].keyId)) << row.keyField().toStdString();
        EXPECT_EQ(row.date(), QDate::currentDate().toString("yyyy/MM/dd"));
        EXPECT_TRUE(row.userId().startsWith(keys[i].uidStart)) << row.userId().toStdString();
    }
    // Self-signatures on both user ids of Alice, Bob's self-signature and Alice's on Bob.
    QStringList onBob;
    for (const SignatureRow& sig : checked.signatures) {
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
