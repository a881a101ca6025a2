// Finding keys and reading their details: the filter over the key and signature tables, the
// filtered tree, and the details records PGP lists for a key.

#include "base/Text.h"
#include "keys/KeyDetails.h"
#include "keys/KeyFilter.h"
#include "keys/KeySearchPreparation.h"
#include "keys/KeyTreeModel.h"

#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

const QByteArray Listing = "Type bits/keyID    Date       User ID\r\n"
                           "pub   255/72E3E44F 2026/12/13 Ann Example <ann@example.org>\r\n"
                           "                              Ann at Work <ann@work.example>\r\n"
                           "sig!      1A2B3C4D             Bob Example <bob@example.org>\r\n"
                           "sig!      72E3E44F             Ann Example <ann@example.org>\r\n"
                           "pub  4096/1A2B3C4D 2020/01/02 Bob Example <bob@example.org>\r\n"
                           "sig!      99999999             Zoe Stranger <zoe@example.net>\r\n"
                           "pub  2048/0BADF00D 2019/05/06 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d "
                           "<shalom@example.il>\r\n"
                           "pub  2048/00C0FFEE 2018/01/01 \r\n"
                           "4 matching keys found.\r\n";

// Ann's second user id and the fingerprints are only in the details.
const QByteArray Details =
    "key:2128FC719D7A31CB8ED1EBCB0F91262C72E3E44F:ed25519:1797199894:0:s:u:\n"
    "uid:u::Ann Example <ann@example.org>\n"
    "uid:u::Ann at Work <ann@work.example>\n"
    "sub:81DA857E79B4D6C7:cv25519:1797199894:0:e:\n"
    "key:AAAA1111BBBB2222CCCC3333DDDD44441A2B3C4D:rsa4096:1577923200:0::f:you\n"
    "uid:f::Bob Example <bob@example.org>\n"
    "key:0000000000000000000000000000000000C0FFEE:rsa2048:1514764800:0::-:\n";

struct Found
{
    QStringList keys; // node keys of the visible keys
    QStringList sigs; // "n:<signer key id>" under the n-th visible key
};

Found Search(KeyFilter& filter, const KeyListing& listing, const QString& query)
{
    const KeyFilterResult r = filter.filter(query);
    Found found;
    EXPECT_EQ(r.childStart.size(), r.keys.size() + 1);
    for (size_t p = 0; p < r.keys.size(); ++p) {
        found.keys << KeyNodeKey(r.keys[p]);
        for (qsizetype c = r.childStart[p]; c < r.childStart[p + 1]; ++c)
            found.sigs << QString::number(p) + u':' +
                              listing.signatures[size_t(r.children[size_t(c)])].signerKeyId();
    }
    return found;
}

} // namespace

TEST(KeyFilter, QueriesShowMatchingKeysWithTheirSignatures)
{
    const KeyListing listing = ParseKeyListing(Listing);
    const std::vector<KeyDetails> details = ParseKeyDetails(Details);
    KeyFilter filter;
    filter.setListing(listing, details, PairDetailsWithKeys(listing.keys, details));

    struct Case
    {
        const char* query;
        QStringList keys;
        QStringList sigs;
    } cases[] = {
        // user id, any case; a matching key brings all its signatures
        {"ANN EXAMPLE", {"a 1a"}, {"0:1A2B3C4D", "0:72E3E44F"}},
        // a signer's name shows the signed key with that signature alone
        {"bob EXAMPLE", {"a 1a", "a 2a"}, {"0:1A2B3C4D", "1:99999999"}},
        // an address on a further user id, known from the details only
        {"ann@work", {"a 1a"}, {"0:1A2B3C4D", "0:72E3E44F"}},
        {"zoe", {"a 2a"}, {"0:99999999"}},
        // key ids and fingerprints, with 0x, in groups of four, any case
        {"0x0badf00d", {"a 3a"}, {}},
        {"2128 fc71 9d7a 31cb", {"a 1a"}, {"0:1A2B3C4D", "0:72E3E44F"}},
        {"  dddd44441a2b3c4d ", {"a 2a"}, {"0:99999999"}},
        {"81DA857E", {"a 1a"}, {"0:1A2B3C4D", "0:72E3E44F"}}, // a subkey
        // right-to-left user ids are found by their own letters
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", {"a 3a"}, {}},
        {"c0ffee", {"a 4a"}, {}}, // a key without user id
        {"nobody", {}, {}},
        {"   ", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Found found = Search(filter, listing, QString::fromUtf8(c.query));
        EXPECT_EQ(found.keys, c.keys);
        EXPECT_EQ(found.sigs, c.sigs);
    }
}

TEST(KeyFilter, MatchesNeverRunFromOneTextIntoTheNext)
{
    // The texts are searched joined together: a query spanning two neighbours, or holding the
    // character that parts them, finds nothing.
    const KeyListing listing = ParseKeyListing("pub  1024/11111111 2000/01/01 Ends in xy\n"
                                               "sig       22222222             Signer ab\n"
                                               "pub  1024/22222222 2000/01/01 zw begins\n"
                                               "sig       11111111             cd Signer\n"
                                               "pub  1024/33333333 2000/01/01 odd \xef\xbf\xbf\n");
    KeyFilter filter;
    filter.setListing(listing);
    for (const char* query : {"xyzw", "xy\nzw", "ab cd", "abcd", "2222222222222222"})
        EXPECT_TRUE(filter.filter(QString::fromUtf8(query)).keys.empty()) << query;
    // That character in a user id or a query is only itself: it finds its key, not all of them.
    EXPECT_EQ(filter.filter(QString(QChar(0xFFFF))).keys, (std::vector<qsizetype>{2}));
    EXPECT_EQ(filter.filter("in xy").keys, (std::vector<qsizetype>{0}));
    EXPECT_EQ(filter.filter("y").keys, (std::vector<qsizetype>{0})) << "last letter of a text";
}

TEST(KeyFilter, TypingAndErasingFindWhatAFreshSearchFinds)
{
    // A query that adds to the last one searches only what that one found; any order of
    // typing, erasing and jumping must still find exactly what a fresh search finds.
    const KeyListing listing = ParseKeyListing(Listing);
    const std::vector<KeyDetails> details = ParseKeyDetails(Details);
    const std::vector<qsizetype> pairs = PairDetailsWithKeys(listing.keys, details);
    const KeyListing other = ParseKeyListing(
        "pub  2048/A1B2C3D4 2001/01/01 J\xc3\xbcrgen M\xc3\x9cLLER <jm@example.de>\n"
        "sig       72E3E44F             Ann Example <ann@example.org>\n"
        "pub  2048/72E3E44F 2001/01/01 Anna Other <anna@example.org>\n");

    QStringList steps;
    const auto typeAndErase = [&](const QString& query) {
        for (qsizetype i = 1; i <= query.size(); ++i)
            steps << query.left(i);
        for (qsizetype i = query.size() - 1; i >= 0; --i)
            steps << query.left(i);
    };
    typeAndErase("ann example");
    typeAndErase("0x72e3 e44f"); // a hex query that stops being one at the "x"
    typeAndErase("2128 fc71 9d7a");
    typeAndErase("bob <");
    // Jumps: a query that grows at its front or in its middle, loses its hex form, or turns
    // into one.
    steps << "xample"
          << "example"
          << "ex ample"
          << "1a2b"
          << "1a2b3c4d zoe"
          << "1a2b 3c4d"
          << "0xc0"
          << "0xc0ffee"
          << "c0ffee"
          << "f"
          << "fe"
          << "feg"
          << "  FE  "
          << "zoe"
          << "zo"
          << "oe"
          << "example.org>"
          << "example.org";

    const auto check = [](KeyFilter& typed, const KeyListing& l, const std::vector<KeyDetails>& d,
                          const std::vector<qsizetype>& p, const QString& query) {
        SCOPED_TRACE(query.toStdString());
        KeyFilter fresh;
        fresh.setListing(l, d, p);
        const KeyFilterResult want = fresh.filter(query);
        const KeyFilterResult got = typed.filter(query);
        EXPECT_EQ(got.keys, want.keys);
        EXPECT_EQ(got.childStart, want.childStart);
        EXPECT_EQ(got.children, want.children);
        return want.keys.size();
    };
    KeyFilter typed;
    typed.setListing(listing, details, pairs);
    size_t found = 0;
    for (const QString& query : steps)
        found += check(typed, listing, details, pairs, query);
    EXPECT_GT(found, steps.size()) << "most steps find something";

    // A new listing forgets what the last query found there.
    typed.filter("ann");
    typed.setListing(other);
    for (const char* query : {"ann", "anna", "72e3", "m\xc3\xbcller", "M\xc3\x9cLLER <j"})
        check(typed, other, {}, {}, QString::fromUtf8(query));
    EXPECT_EQ(typed.filter(QString::fromUtf8("m\xc3\xbc")).keys, (std::vector<qsizetype>{0}));
    EXPECT_EQ(typed.filter("ann").keys, (std::vector<qsizetype>{0, 1}))
        << "Ann's signature on the first key, and Anna";
}

TEST(KeySearchPreparation, TakesWhatWasPreparedForTheLastListingStarted)
{
    QTemporaryDir dir;
    const QString detailsFile = dir.path() + "/keys.dtl";
    ASSERT_TRUE(test::WriteFile(detailsFile, Details));
    const KeyListing listing = ParseKeyListing(Listing);
    const KeyListing other = ParseKeyListing("pub  2048/A1B2C3D4 2001/01/01 Anna Other\n");

    KeySearchPreparation preparation;
    EXPECT_FALSE(preparation.take()) << "nothing started";
    // A listing that arrives while the last one is prepared replaces it.
    preparation.start(listing, detailsFile, 1 << 20);
    preparation.start(other, QString(), 1 << 20);
    std::optional<KeySearch> search = preparation.take();
    ASSERT_TRUE(search);
    EXPECT_FALSE(preparation.pending());
    EXPECT_TRUE(search->details.empty());
    EXPECT_EQ(search->detailsOfRow, (std::vector<qsizetype>{-1}));
    EXPECT_EQ(search->filter.filter("ann").keys, (std::vector<qsizetype>{0}));

    // The details are read with it: Ann's second user id and the fingerprints are found.
    preparation.start(listing, detailsFile, 1 << 20);
    search = preparation.take();
    ASSERT_TRUE(search);
    EXPECT_EQ(search->details.size(), 3u);
    EXPECT_EQ(search->detailsOfRow, PairDetailsWithKeys(listing.keys, search->details));
    EXPECT_EQ(search->filter.filter("ann@work").keys, (std::vector<qsizetype>{0}));
    EXPECT_EQ(search->filter.filter("0000 0000 0000").keys, (std::vector<qsizetype>{3}));

    // A details file larger than allowed, or missing, gives no details; the listing is searched.
    for (const QString& file : {detailsFile, dir.path() + "/missing.dtl"}) {
        search = PrepareKeySearch(listing, file, 16);
        EXPECT_TRUE(search->details.empty());
        EXPECT_TRUE(search->filter.filter("ann@work").keys.empty());
        EXPECT_EQ(search->filter.filter("ann@example").keys, (std::vector<qsizetype>{0}));
    }
}

TEST(KeyTreeModel, FilteredTreeKeepsNodeKeysAndIsAConsistentModel)
{
    KeyTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const KeyListing listing = ParseKeyListing(Listing);
    model.setListing(listing, "Keyring");
    KeyFilter filter;
    filter.setListing(listing);

    model.setFilter(filter.filter("zoe"));
    const QModelIndex root = model.rootIndex();
    ASSERT_EQ(model.rowCount(root), 1);
    const QModelIndex bob = model.index(0, 0, root);
    EXPECT_EQ(model.nodeKey(bob), "a 2a"); // the row in the tables, not on the screen
    EXPECT_EQ(model.nodeText(bob), KeyNodeText(listing.keys[1]));
    ASSERT_EQ(model.rowCount(bob), 1);
    const QModelIndex sig = model.index(0, 0, bob);
    EXPECT_EQ(model.parent(sig), bob);
    EXPECT_EQ(model.findNode(model.nodeKey(sig)), sig);
    EXPECT_EQ(model.findNode("a 2a"), bob);
    EXPECT_FALSE(model.findNode("a 1a").isValid()) << "a hidden key has no node";
    EXPECT_FALSE(model.findNode(SignatureNodeKey(0, listing.signatures[0])).isValid());

    model.setFilter(filter.filter("example"));
    EXPECT_EQ(model.rowCount(model.rootIndex()), 3); // Ann, Bob and the Hebrew address
    EXPECT_EQ(model.rowCount(model.findNode("a 2a")), 1);

    // A result that does not belong to this listing shows nothing rather than reading past it.
    KeyFilterResult foreign;
    foreign.keys = {7};
    foreign.childStart = {0, 1};
    foreign.children = {0};
    model.setFilter(foreign);
    EXPECT_EQ(model.rowCount(model.rootIndex()), 0);

    model.clearFilter();
    EXPECT_EQ(model.rowCount(model.rootIndex()), 4);
    EXPECT_EQ(model.findNode("a 1a").row(), 0);
    EXPECT_EQ(model.rowCount(model.findNode("a 1a")), 2);
}

TEST(KeyDetails, RecordsAreReadAndPairedWithTheListing)
{
    const QByteArray text = "garbage line\n"
                            "uid:u::before any key\n"
                            "key:00000000000000000000000000000000AAAAAAAA:rsa2048:1:0::-:\n"
                            "key:11111111111111111111111111111111BBBBBBBB:ed25519:1700000000:"
                            "1800000000:rde:f:others\r\n"
                            "uid:m:r:Colon\\x3a and \\x0a newline \\xff\\xfe\n"
                            "sub:cccccccccccccccc:cv25519:1700000000:0:E:r\n"
                            "key:truncated\n"
                            "key:22222222222222222222222222222222AAAAAAAA:rsa1024:1:0::-:\n";
    const std::vector<KeyDetails> d = ParseKeyDetails(text);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_TRUE(d[0].userIds.empty());
    EXPECT_EQ(d[1].algorithm, "ed25519");
    EXPECT_EQ(d[1].expires, 1800000000);
    EXPECT_TRUE(d[1].revoked && d[1].disabled && d[1].expired && !d[1].secret);
    EXPECT_EQ(d[1].certified, KeyDetails::Certified::ByOthers);
    ASSERT_EQ(d[1].userIds.size(), 1u);
    EXPECT_TRUE(d[1].userIds[0].revoked);
    EXPECT_EQ(d[1].userIds[0].text, QString("Colon: and \n newline \uFFFD\uFFFD"));
    ASSERT_EQ(d[1].subkeys.size(), 1u);
    EXPECT_EQ(d[1].subkeys[0].keyId, "CCCCCCCCCCCCCCCC");
    EXPECT_EQ(d[1].subkeys[0].use, "e");
    EXPECT_TRUE(d[1].subkeys[0].revoked);

    // Two keys share the short id AAAAAAAA; the listing shows them in another order than the
    // details and adds one the details do not know.
    KeyListing listing = ParseKeyListing("pub  1024/BBBBBBBB 2000/01/01 b\n"
                                         "pub  1024/AAAAAAAA 2000/01/01 a1\n"
                                         "pub  1024/DDDDDDDD 2000/01/01 d\n"
                                         "pub  1024/AAAAAAAA 2000/01/01 a2\n");
    EXPECT_EQ(PairDetailsWithKeys(listing.keys, d), (std::vector<qsizetype>{1, 0, -1, 2}));
    EXPECT_EQ(PairDetailsWithKeys(listing.keys, {}), (std::vector<qsizetype>{-1, -1, -1, -1}));
}

TEST(KeyDetails, ShownWithEveryFieldEscapedAndNearExpiryInRed)
{
    const auto text = [](Text t) { return QStringLiteral("<T%1>").arg(int(t)); };
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, QTimeZone::utc());
    KeyDetails key = ParseKeyDetails("key:2128FC719D7A31CB8ED1EBCB0F91262C72E3E44F:ed25519:"
                                     "1700000000:0::f:you\n"
                                     "uid:f::<b>Mallory</b> \xe2\x80\xae"
                                     "evil\n"
                                     "sub:81DA857E79B4D6C7:cv25519:1700000000:0:e:\n")[0];
    QString html = KeyDetailsHtml(key, now, text);
    EXPECT_TRUE(html.contains("2128 FC71 9D7A 31CB 8ED1  EBCB 0F91 262C 72E3 E44F"));
    EXPECT_TRUE(html.contains("&lt;b&gt;Mallory&lt;/b&gt;")) << html.toStdString();
    EXPECT_FALSE(html.contains("<b>Mallory"));
    // The user id is isolated, so its right-to-left override ends with it.
    EXPECT_TRUE(html.contains(QChar(0x2068) + QString("&lt;b&gt;Mallory")));
    EXPECT_TRUE(html.contains(QString::fromUtf8("evil") + QChar(0x2069)));
    EXPECT_TRUE(html.contains("&lt;T263&gt;")) << "certified by you";
    EXPECT_TRUE(html.contains("&lt;T261&gt;")) << "never expires";
    EXPECT_TRUE(html.contains("cv25519 (&lt;T273&gt;)")) << "encryption subkey";
    EXPECT_FALSE(html.contains("color:#c00000"));

    struct Case
    {
        qint64 expiresIn;
        bool red;
        bool expiredNote;
    } cases[] = {{-86400, true, true},
                 {0, true, true},
                 {29 * 86400, true, false},
                 {30 * 86400, true, false},
                 {31 * 86400, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expiresIn);
        key.expires = now.toSecsSinceEpoch() + c.expiresIn;
        html = KeyDetailsHtml(key, now, text);
        EXPECT_EQ(html.contains("color:#c00000"), c.red);
        EXPECT_EQ(html.contains("&lt;T277&gt;"), c.expiredNote);
    }

    // Validity: own key, certified by others only when GnuPG counts it valid, else not.
    key.expires = 0;
    key.certified = KeyDetails::Certified::ByOthers;
    EXPECT_TRUE(KeyDetailsHtml(key, now, text).contains("&lt;T264&gt;"));
    key.validity = u'-';
    EXPECT_TRUE(KeyDetailsHtml(key, now, text).contains("&lt;T265&gt;"));
    key.secret = true;
    EXPECT_TRUE(KeyDetailsHtml(key, now, text).contains("&lt;T266&gt;"));
}
