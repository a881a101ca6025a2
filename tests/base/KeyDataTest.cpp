// The strict reader of outside key data: what it refuses (anything not read whole, anything
// beside a public key block's packets), the armour it accepts, and the finder's linear time.
// Real keys through the real routes are in the keys and result tests.

#include "base/KeyData.h"
#include "PacketWriter.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace packetwriter;

namespace {

// `fromStdString` takes the string's size, so embedded NUL bytes are kept.
QByteArray Bytes(const std::string& s)
{
    return QByteArray::fromStdString(s);
}

// A version 4 public key packet's body (the reader checks no key material) and a key block.
const std::string kKeyBody = std::string("\x04\x5f\x00\x00\x00\x16", 6) + std::string(40, 'k');
// The subkey body differs from the key body, so its fingerprint differs.
const std::string kSubkeyBody = std::string("\x04\x5f\x00\x00\x01\x12", 6) + std::string(40, 's');
// A key, its user ID, a self-signature, a subkey and its binding signature, each written by its
// OpenPGP packet tag.
const std::string kKey = Write(6, kKeyBody) + Write(13, "Alice <alice@example.org>") +
                         Write(2, "self-signature") + Write(14, kSubkeyBody) + Write(2, "binding");

} // namespace

// `PublicKeys` only when every byte is read as whole packets of the kinds a public key block
// holds, starting with a key. A secret key anywhere gives `Secret`. Compressed, literal and marker
// packets, stray bytes, bad lengths, unknown versions and empty input give `Unreadable`.
TEST(KeyData, OnlyWholePublicKeyBlocksAreRead)
{
    const struct
    {
        const char* name;
        std::string packets;
        KeyDataKind kind;
    } cases[] = {
        {"a key", kKey, KeyDataKind::PublicKeys},
        {"two keys with a trust packet and an attribute",
         kKey + Write(12, "t") + Write(6, kSubkeyBody) + Write(17, "photo"),
         KeyDataKind::PublicKeys},
        {"a key and a compressed packet holding another", kKey + Compressed(kKey),
         KeyDataKind::Unreadable},
        {"a compressed packet holding a secret key", Compressed(Write(5, kKeyBody)),
         KeyDataKind::Unreadable},
        {"a secret key after a public one", kKey + Write(5, kKeyBody), KeyDataKind::Secret},
        {"a secret subkey", kKey + Write(7, kSubkeyBody), KeyDataKind::Secret},
        {"a literal packet", kKey + Write(11, "b"), KeyDataKind::Unreadable},
        {"a marker packet", Write(10, "PGP") + kKey, KeyDataKind::Unreadable},
        {"a user ID before any key", Write(13, "Bob") + kKey, KeyDataKind::Unreadable},
        {"a byte after the last packet", kKey + "x", KeyDataKind::Unreadable},
        {"a packet running past the end", kKey.substr(0, kKey.size() - 1), KeyDataKind::Unreadable},
        {"a partial body length", kKey + std::string("\xC2\xE1", 2) + "xx",
         KeyDataKind::Unreadable},
        {"an old format open length", kKey + std::string("\x8b", 1) + "b", KeyDataKind::Unreadable},
        {"a key version this reader does not know", Write(6, "\x05" + kKeyBody.substr(1)),
         KeyDataKind::Unreadable},
        {"nothing", "", KeyDataKind::Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyData data = ReadKeyData(Bytes(c.packets));
        EXPECT_EQ(int(data.kind), int(c.kind));
        // Keys are returned only for `PublicKeys`; every other verdict leaves the list empty.
        EXPECT_EQ(data.keys.isEmpty(), c.kind != KeyDataKind::PublicKeys);
    }
    // The second primary key reuses the subkey's body.
    const KeyData two = ReadKeyData(Bytes(kKey + Write(6, kSubkeyBody)));
    ASSERT_EQ(two.keys.size(), 2);
    EXPECT_EQ(two.keys[0].userIds, QStringList{"Alice <alice@example.org>"});
    EXPECT_EQ(two.keys[0].subkeyFingerprints,
              QStringList{KeyPacketFingerprint(Bytes(kSubkeyBody))});
    // So its fingerprint equals the first key's subkey fingerprint, computed from the same packet
    // body.
    EXPECT_EQ(two.keys[1].fingerprint, two.keys[0].subkeyFingerprints[0]);
    // `end` is the byte offset just past the first key's last packet, where the second key starts.
    EXPECT_EQ(two.keys[0].end, qsizetype(kKey.size()));
}

TEST(KeyData, AnyDoubtInTheArmourRefusesTheBlock)
{
    const std::string good = Armor(kKey);
    std::string badChecksum = good;
    // Flips one bit of the first checksum character.
    badChecksum[badChecksum.find("\n=") + 2] ^= 1;
    std::string padded = Armor(kKey.substr(0, 40)); // padding in the middle of the data
    // Inserts another base64 line after data that already ended in padding.
    padded.insert(padded.find("\n=") + 1, "QUJD\n");
    const struct
    {
        const char* name;
        std::string text;
        int publicBlocks, secretBlocks, unreadableBlocks;
    } cases[] = {
        {"a block", good, 1, 0, 0},
        {"in a page's text, indented, CR LF",
         "Key:\r\n  " + QString::fromStdString(good).replace("\n", "  \r\n  ").toStdString(), 1, 0,
         0},
        {"armour headers",
         "-----BEGIN PGP PUBLIC KEY BLOCK-----\nComment: x\n" + good.substr(good.find('\n') + 1), 1,
         0, 0},
        {"a blank inside a base64 line", Armor(kKey, "PUBLIC", " "), 0, 0, 1},
        {"a CR inside a base64 line", Armor(kKey, "PUBLIC", "\r"), 0, 0, 1},
        {"a tab inside a base64 line", Armor(kKey, "PUBLIC", "\t"), 0, 0, 1},
        {"a character outside base64", Armor(kKey, "PUBLIC", "*"), 0, 0, 1},
        {"a wrong checksum", badChecksum, 0, 0, 1},
        {"data after the padding", padded, 0, 0, 1},
        {"a secret key labelled public", Armor(kKey + Write(5, kKeyBody)), 0, 1, 0},
        {"a private block", Armor(kKey, "PRIVATE"), 0, 1, 0},
        {"a compressed packet", Armor(kKey + Compressed(kKey)), 0, 0, 1},
        {"no end line", good.substr(0, good.rfind("-----END")), 0, 0, 0},
        {"an end line of another kind inside",
         Armor(kKey).insert(good.find("\n=") + 1, "-----END PGP PRIVATE KEY BLOCK-----\n"), 0, 0,
         1},
        {"a block beside a bad one", Armor(kKey, "PUBLIC", " ") + good, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts of public, secret and unreadable blocks are checked separately; a block with no
        // end line is counted in none of them.
        const ShownKeyBlocks shown = FindShownKeyBlocks(QString::fromStdString(c.text));
        EXPECT_EQ(shown.publicBlocks.size(), c.publicBlocks);
        EXPECT_EQ(shown.secretBlocks, c.secretBlocks);
        EXPECT_EQ(shown.unreadableBlocks, c.unreadableBlocks);
        // What is passed on is the packets read, armoured anew.
        for (const QString& block : shown.publicBlocks)
            EXPECT_EQ(DearmorBlock(block).value_or(QByteArray()), Bytes(kKey));
    }
}

TEST(KeyData, APageShowsAThousandKeysAtMost)
{
    // Blocks of 400 different keys each: the first two are shown, a third would pass a thousand
    // keys and is left out with every block after it, so that the list the user is asked about
    // and PGP's "+onlykeys=" stay of a size one can read and start a program with.
    QString page;
    // Every key gets its own creation time, so each of the 2000 keys differs.
    quint32 created = 1;
    for (int block = 0; block < 5; ++block) {
        std::string packets;
        for (int i = 0; i < 400; ++i, ++created) {
            // A version 4 key body whose next four bytes are the creation time, most significant
            // byte first.
            const char body[] = {
                4, char(created >> 24), char(created >> 16), char(created >> 8), char(created), 22};
            packets += Write(6, std::string(body, sizeof body)) + Write(13, "x");
        }
        page += QStringLiteral("text between blocks\n") + ArmoredKeyBlock(Bytes(packets));
    }
    const ShownKeyBlocks shown = FindShownKeyBlocks(page);
    EXPECT_EQ(shown.publicBlocks.size(), 2);
    // 800 keys come from the first two blocks; the three blocks left out are counted as
    // unreadable.
    EXPECT_EQ(shown.keys.size(), 800);
    EXPECT_EQ(shown.unreadableBlocks, 3);
    // 799 commas join the 800 keys in the argument.
    EXPECT_EQ(OnlyKeysArgument(shown.keys).count(u','), 799);
}

TEST(KeyData, TheFinderLooksAtEachCharacterAFewTimes)
{
    // About a million characters per shape, large enough that work growing faster than the text
    // would exceed the bounds.
    constexpr qsizetype kSize = 1 << 20;
    const auto repeated = [](const QString& piece) {
        QString text;
        while (text.size() < kSize)
            text += piece;
        return text;
    };
    QString plain = repeated(QStringLiteral("Plain words on a line of their own.\n"));
    qsizetype plainWork = 0;
    // Plain text with no markers sets the baseline of work.
    FindKeyBlocks(plain, &plainWork);
    // Shapes that could make a naive search rescan: repeated partial begin lines, begin lines
    // without an end, one begin line over a long body, end lines of another kind, and repeated
    // endings of a marker.
    const QString shapes[] = {
        repeated(QStringLiteral("-----BEGIN PGP ")),
        repeated(QStringLiteral("-----BEGIN PGP PUBLIC KEY BLOCK-----\n")),
        repeated(QStringLiteral("-----BEGIN PGP -----BEGIN PGP PUBLIC KEY BLOCK-----")),
        QStringLiteral("-----BEGIN PGP PUBLIC KEY BLOCK-----\n") + repeated(QStringLiteral("A\n")),
        QStringLiteral("-----BEGIN PGP PUBLIC KEY BLOCK-----\n") +
            repeated(QStringLiteral("-----END PGP SECRET KEY BLOCK-----\n")),
        repeated(QStringLiteral(" KEY BLOCK-----")),
    };
    for (const QString& text : shapes) {
        SCOPED_TRACE(text.left(40).toStdString());
        qsizetype work = 0;
        // None of these shapes may yield a public block.
        const ShownKeyBlocks shown = FindShownKeyBlocks(text);
        FindKeyBlocks(text, &work);
        // The work stays within six steps per character, and within six times the plain text's
        // work.
        EXPECT_LE(work, 6 * text.size());
        EXPECT_LE(work, 6 * plainWork);
        EXPECT_TRUE(shown.publicBlocks.isEmpty());
    }
}
