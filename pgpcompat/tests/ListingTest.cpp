// The listing must read back with the fixed-column rules the front end uses.
#include "Listing.h"
#include "KeyDetails.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace pgpcompat;

namespace {

// 1-based inclusive columns, empty when the line is shorter.
std::string Cols(const std::string& line, size_t from, size_t to = std::string::npos)
{
    // Columns are 1-based and inclusive, so Cols(line, 6, 18) takes substr(5, 13), which is the 13
    // characters of "1024/ABCD1234"; a line ending exactly at column from - 1 still gives empty,
    // and substr trims the length when the line ends early.
    if (line.size() < from)
        return {};
    return line.substr(from - 1, to == std::string::npos ? std::string::npos : to - from + 1);
}

// std::getline drops the final newline without adding an empty element, so a one-line listing
// ending in '\n' gives exactly one entry.
std::vector<std::string> Lines(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string l;
    while (std::getline(in, l))
        out.push_back(l);
    return out;
}

// Each user ID starts unsigned with Validity::Unknown, so the tests add any signatures they need.
KeyRecord Sample(unsigned bits, const std::string& keyId, std::vector<std::string> uids)
{
    KeyRecord k;
    k.keyId = keyId;
    k.bits = bits;
    k.created = 848448000; // 1996-11-20
    for (auto& u : uids)
        k.userIds.push_back({u, false, Validity::Unknown, {}});
    return k;
}

TEST(ListingColumns, PubLineFieldsAtTheirColumns)
{
    // The bits field is right-aligned in four characters: 255 gets one leading space, and 20000
    // shows as 9999 so the field never pushes the key ID out of its columns.
    struct Row
    {
        unsigned bits;
        const char* keyField;
    } rows[] = {{1024, "1024/ABCD1234"},
                {255, " 255/ABCD1234"},
                {4096, "4096/ABCD1234"},
                {20000, "9999/ABCD1234"}};
    for (const Row& r : rows) {
        const auto lines =
            Lines(FormatKey(Sample(r.bits, "00000000ABCD1234", {"Example User"}), false));
        // With no signatures asked for and one user ID, the whole key fits on the pub line.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(Cols(lines[0], 1, 3), "pub");
        // Columns 6 to 18 hold the bits, a slash and the last eight hex digits of the 16-digit key
        // ID.
        EXPECT_EQ(Cols(lines[0], 6, 18), r.keyField);
        EXPECT_EQ(Cols(lines[0], 20, 29), "1996/11/20");
        // With no end column, Cols reads to the end of the line, so nothing may follow the user
        // ID.
        EXPECT_EQ(Cols(lines[0], 31), "Example User");
    }
}

TEST(ListingColumns, FurtherUserIdsAndSignaturesStayOutOfTheKeyTable)
{
    KeyRecord k = Sample(255, "1111111122223333", {"First <a@x>", "Second <b@x>"});
    k.userIds[0].signatures.push_back({"AAAAAAAABBBBCCCC", "Signer One", '!', ""});
    k.userIds[1].signatures.push_back({"DDDDDDDDEEEEFFFF", "", '?', ""});
    // The first user ID is replaced after its signature was added, so that signature still belongs
    // to it.
    k.userIds[0].id = "Bad\nline";
    const auto lines = Lines(FormatKey(k, true));
    // Four lines: the pub line with the first user ID, its sig line, the second user ID and its
    // sig line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Cols(lines[0], 31), "Bad?line"); // a control character cannot break the layout
    EXPECT_EQ(Cols(lines[1], 1, 4), "sig!");
    // Sig lines show only the last eight hex digits of the signer's ID, in columns 11 to 18.
    EXPECT_EQ(Cols(lines[1], 11, 18), "BBBBCCCC");
    EXPECT_EQ(Cols(lines[1], 32), "Signer One");
    // A further user ID is indented 30 spaces, so it starts at column 31 like the user ID on the
    // pub line.
    EXPECT_EQ(lines[2], std::string(30, ' ') + "Second <b@x>");
    EXPECT_EQ(Cols(lines[3], 1, 4), "sig?");
    EXPECT_EQ(Cols(lines[3], 11, 18), "EEEEFFFF");
    // An empty signer name is shown as this placeholder.
    EXPECT_EQ(Cols(lines[3], 32), "(Unknown signator, can't be checked)");
    // -kv shows no signatures.
    EXPECT_EQ(Lines(FormatKey(k, false)).size(), 2u);
}

TEST(ListingColumns, HeaderAndTotalAreNotReadAsKeys)
{
    // The header and footer are checked together, so no line of either may start like a key or
    // signature row.
    for (const auto& l : Lines(ListingHeader("/h/pubring.kbx") + ListingFooter(3))) {
        EXPECT_NE(Cols(l, 1, 3), "pub");
        EXPECT_NE(Cols(l, 1, 3), "sig");
    }
    // One key takes the singular and zero takes the plural.
    EXPECT_EQ(ListingFooter(1), "1 matching key found.\n");
    EXPECT_EQ(ListingFooter(0), "0 matching keys found.\n");
}

} // namespace

TEST(KeyDetailsRecords, FieldsAreEscapedAndAlgorithmsNamedAsGnupgDoes)
{
    // The user ID holds a colon, quotes, a backslash, a newline and a control byte to exercise
    // escaping.
    KeyRecord k = Sample(4096, "0011223344556677", {"Eve: \"x\\y\"\nInjected\x01"});
    k.fingerprint = "AAAABBBBCCCCDDDDEEEEFFFF0011223344556677";
    k.algo = 1;
    k.expires = 2000000000;
    k.revoked = true;
    SubkeyRecord sub;
    sub.keyId = "8899AABBCCDDEEFF";
    sub.algo = 18;
    sub.bits = 255;
    sub.curve = "cv25519";
    sub.caps = "e";
    k.subkeys.push_back(sub);
    // A self-signature, a revocation by another key and a certification by another key: only
    // the last one counts.
    k.userIds[0].signatures.push_back({"0011223344556677", "", '!', "13x"});
    // A signature class starting "30" marks a revocation, while "13x" is signed by the key's own
    // ID; neither raises the key line's last field above "-".
    k.userIds[0].signatures.push_back({"1111111111111111", "", '!', "30x"});
    const std::string none = FormatKeyDetails(k, {});
    EXPECT_EQ(Lines(none)[0], "key:AAAABBBBCCCCDDDDEEEEFFFF0011223344556677:rsa4096:848448000:"
                              "2000000000:r:-:");
    // A certification that was not verified counts for nobody.
    k.userIds[0].signatures.push_back({"2222222222222222", "", ' ', "10x"});
    // The status ' ' marks an unverified certification, so even a signer listed in the trusted set
    // leaves the line unchanged.
    EXPECT_EQ(Lines(FormatKeyDetails(k, {"2222222222222222"}))[0], Lines(none)[0]);
    k.userIds[0].signatures.back().status = '!';
    const std::vector<std::string> lines = Lines(FormatKeyDetails(k, {"2222222222222222"}));
    ASSERT_EQ(lines.size(), 3u);
    // Once the certification is marked '!', a signer in the given set makes the last field "you".
    EXPECT_EQ(lines[0].substr(lines[0].rfind(':')), ":you");
    // The colon, backslash and newline become \x3a, \x5c and \x0a, and the 0x01 byte becomes \x01;
    // quotes and spaces stay as they are.
    EXPECT_EQ(lines[1], "uid:-::Eve\\x3a \"x\\x5cy\"\\x0aInjected\\x01");
    // When a curve is set, the subkey shows the curve name instead of the algorithm name and bits;
    // created and expires are 0 because the record leaves them unset.
    EXPECT_EQ(lines[2], "sub:8899AABBCCDDEEFF:cv25519:0:0:e:");
    // Both key lines share the same prefix up to that last colon, so the position taken from the
    // "you" line also fits here; with an empty set, the same certification counts as "others".
    EXPECT_EQ(Lines(FormatKeyDetails(k, {}))[0].substr(lines[0].rfind(':')), ":others");

    struct Case
    {
        int algo;
        unsigned bits;
        const char* curve;
        const char* name;
    } cases[] = {{1, 2048, "", "rsa2048"},          {17, 1024, "", "dsa1024"},
                 {16, 3072, "", "elg3072"},         {22, 255, "ed25519", "ed25519"},
                 {19, 256, "nistp256", "nistp256"}, {99, 10, "", "algo99/10"}};
    // A curve name wins when one is given; otherwise a known algorithm gets its name plus bits,
    // and an unknown one becomes "algo<n>/<bits>".
    for (const Case& c : cases)
        EXPECT_EQ(AlgorithmName(c.algo, c.bits, c.curve), c.name);
}
