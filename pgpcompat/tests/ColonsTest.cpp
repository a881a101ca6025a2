// Reading gpg's colon listing: the fields the PGP listing and the key lookups rely on.
#include "Colons.h"

#include <gtest/gtest.h>

using namespace pgpcompat;

namespace {

// Captured from gpg 2.2 --with-colons --fixed-list-mode --with-fingerprint --check-sigs, trimmed.
const char* kListing =
    "tru::1:1797168663:0:3:1:5\n"
    "pub:u:255:22:F34151036607FADB:1797168657:::u:::scESC:::::ed25519:::0:\n"
    "fpr:::::::::2F2405616438DBBECCCE4EB0F34151036607FADB:\n"
    "uid:u::::1797168657::E386::Ann Example <ann@example.org>::::::::::0:\n"
    "sig:!::22:F34151036607FADB:1797168657::::Ann Example <ann@example.org>:13x::2F24:::8:\n"
    "sig:?::22:1234567890ABCDEF:1797168657::::[User ID not found]:10x::::::8:\n"
    "uid:-::::1797168657::E387::Ann at Work \\x3a Sales <ann@work.example>::::::::::0:\n"
    "sub:u:255:18:4DE3170A5FEE197D:1797168657::::::e:::::cv25519::\n"
    "fpr:::::::::B0A5FBAC75543424CF188FF04DE3170A5FEE197D:\n"
    "sig:!::22:F34151036607FADB:1797168657::::Ann Example <ann@example.org>:18x::2F24:::8:\n"
    "pub:r:3072:1:00000000DEADBEEF:820000000:::-:::sc:::::::0:\n"
    "fpr:::::::::AAAABBBBCCCCDDDDEEEEFFFF00000000DEADBEEF:\n"
    "uid:r::::820000000::E388::Old Key::::::::::0:\n";

TEST(ColonListing, KeysUserIdsAndCertifications)
{
    std::vector<KeyRecord> keys;
    ColonParser p([&](const KeyRecord& k) {
        keys.push_back(k);
        return true;
    });
    std::string text = kListing;
    size_t pos = 0;
    while (pos < text.size()) {
        const auto nl = text.find('\n', pos);
        p.line(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    p.finish();
    ASSERT_EQ(keys.size(), 2u);

    const KeyRecord& ann = keys[0];
    EXPECT_EQ(ann.fingerprint, "2F2405616438DBBECCCE4EB0F34151036607FADB");
    EXPECT_EQ(ann.shortId(), "6607FADB");
    EXPECT_EQ(ann.bits, 255u);
    EXPECT_EQ(ann.created, 1797168657);
    EXPECT_TRUE(ann.canEncrypt);
    EXPECT_TRUE(ann.canSign);
    EXPECT_FALSE(ann.revoked);
    EXPECT_EQ(ann.subkeyIds, (std::vector<std::string>{"F34151036607FADB", "4DE3170A5FEE197D"}));
    ASSERT_EQ(ann.userIds.size(), 2u);
    EXPECT_EQ(ann.userIds[0].validity, Validity::Ultimate);
    EXPECT_EQ(ann.userIds[1].id, "Ann at Work : Sales <ann@work.example>");
    // The subkey binding signature is not a certification of a user id.
    ASSERT_EQ(ann.userIds[0].signatures.size(), 2u);
    EXPECT_TRUE(ann.userIds[1].signatures.empty());
    EXPECT_EQ(ann.userIds[0].signatures[0].status, '!');
    EXPECT_EQ(ann.userIds[0].signatures[0].signerUid, "Ann Example <ann@example.org>");
    EXPECT_EQ(ann.userIds[0].signatures[1].status, '?');
    EXPECT_EQ(ann.userIds[0].signatures[1].signerUid, "");

    const KeyRecord& old = keys[1];
    EXPECT_TRUE(old.revoked);
    EXPECT_FALSE(old.canEncrypt); // capabilities in lower case only: not usable
    EXPECT_TRUE(old.userIds[0].revoked);
}

TEST(ColonListing, StopsWhenAskedTo)
{
    int seen = 0;
    ColonParser p([&](const KeyRecord&) { return ++seen < 1; });
    p.line("pub:u:255:22:1111111111111111:1:::u:::scESC:");
    p.line("pub:u:255:22:2222222222222222:1:::u:::scESC:");
    p.line("pub:u:255:22:3333333333333333:1:::u:::scESC:");
    p.finish();
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(p.stopped());
}

} // namespace
