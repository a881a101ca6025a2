// Key blocks found in web pages, config.txt, output names and the armour comment.
#include "App.h"
#include "Config.h"
#include "Files.h"
#include "KeyBlocks.h"

#include <gtest/gtest.h>

using namespace pgpcompat;

namespace {

const char* kBody = "mDMEZ1234567890abcdefghijklmnop+/QRSTUVWXYZ\n=AbCd\n";

TEST(KeyBlocks, FoundInPagesAndText)
{
    struct Case
    {
        const char* name;
        std::string text;
        size_t blocks;
    } cases[] = {
        {"plain armour",
         std::string("-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n") + kBody +
             "-----END PGP PUBLIC KEY BLOCK-----\n",
         1},
        {"html with pre, tags and entities",
         "<html><body><p>Key:</p><pre>-----BEGIN PGP PUBLIC KEY BLOCK-----\r\nVersion: X &amp; "
         "Y\r\n\r\nmDMEZ1234567890abcdefghijklmnop&#43;/QRSTUVWXYZ\r\n=AbCd\r\n-----END PGP "
         "PUBLIC KEY BLOCK-----</pre></body></html>",
         1},
        {"lines ended by br tags",
         "<div>-----BEGIN PGP PUBLIC KEY BLOCK-----<br>\n<br>\nmDMEZ1234567890abcdefghijklmnop+/"
         "QRSTUVWXYZ<br>\n=AbCd<br>\n-----END PGP PUBLIC KEY BLOCK-----<br></div>",
         1},
        {"two blocks in mail text",
         std::string("Hi,\n-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n") + kBody +
             "-----END PGP PUBLIC KEY BLOCK-----\nand\n  -----BEGIN PGP PUBLIC KEY BLOCK-----\n\n" +
             kBody + "-----END PGP PUBLIC KEY BLOCK-----\n",
         2},
        {"no END line", std::string("-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n") + kBody, 0},
        {"markers in lower case",
         "-----begin pgp public key block-----\n-----end pgp public key block-----", 0},
    };
    for (const Case& c : cases) {
        const auto blocks = ExtractKeyBlocks(c.text);
        ASSERT_EQ(blocks.size(), c.blocks) << c.name;
        for (const std::string& b : blocks) {
            EXPECT_EQ(b.rfind("-----BEGIN PGP PUBLIC KEY BLOCK-----\n", 0), 0u) << c.name;
            EXPECT_NE(b.find("\n\nmDMEZ1234567890abcdefghijklmnop+/QRSTUVWXYZ\n=AbCd\n-----END "
                             "PGP PUBLIC KEY BLOCK-----\n"),
                      std::string::npos)
                << c.name << ":\n"
                << b;
            EXPECT_EQ(b.find('<'), std::string::npos) << c.name;
            EXPECT_EQ(b.find('\r'), std::string::npos) << c.name;
        }
    }
}

TEST(ConfigFile, ReadsTheHonouredSettings)
{
    const Config c =
        ParseConfig("# comment\r\nmyname = \"Ann <a@x>\"  # mine\r\nARMOR=on\r\n"
                    "TextMode = off # no\r\nComment = \"Hello, world\"\r\nVerbose = 2\r\n");
    EXPECT_EQ(c.myName, "Ann <a@x>");
    EXPECT_TRUE(c.armor);
    EXPECT_FALSE(c.textMode);
    EXPECT_EQ(c.comment.value_or("-"), "Hello, world");

    // The written default parses to the defaults and uses CR LF.
    const std::string text = DefaultConfigText();
    const Config d = ParseConfig(text);
    EXPECT_TRUE(d.myName.empty());
    EXPECT_FALSE(d.armor);
    EXPECT_FALSE(d.comment);
    EXPECT_NE(text.find("Armor = off\r\n"), std::string::npos);
}

TEST(OutputNames, AsPgpChoseThem)
{
    struct Case
    {
        const char* in;
        const char* ext;
        const char* out;
    } cases[] = {
        {"letter.txt", ".asc", "letter.asc"},
        {"/d/report.final.txt", ".sig", "/d/report.sig"}, // the detached check looks here
        {"/d.x/noext", ".pgp", "/d.x/noext.pgp"},
        {".profile", ".pgp", ".profile.pgp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceExtension(c.in, c.ext), c.out) << c.in;
    EXPECT_EQ(DropCipherExtension("/d/letter.PGP"), "/d/letter");
    EXPECT_EQ(DropCipherExtension("/d/letter.asc"), "/d/letter");
    EXPECT_EQ(DropCipherExtension("/d/letter.txt"), "");
    EXPECT_EQ(DropCipherExtension("/d.asc/letter"), "");
}

TEST(ArmorComment, OneHeaderLinePerArmourBlock)
{
    const std::string clear = "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\ntext\n"
                              "-----BEGIN PGP SIGNATURE-----\n\nabc\n-----END PGP SIGNATURE-----\n";
    EXPECT_EQ(InsertArmorComment(clear, "Hi\nthere"),
              "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\ntext\n"
              "-----BEGIN PGP SIGNATURE-----\nComment: Hithere\n\nabc\n"
              "-----END PGP SIGNATURE-----\n");
    const std::string msg =
        "-----BEGIN PGP MESSAGE-----\r\n\r\nabc\r\n-----END PGP MESSAGE-----\r\n";
    EXPECT_EQ(InsertArmorComment(msg, "x"),
              "-----BEGIN PGP MESSAGE-----\r\nComment: x\r\n\r\nabc\r\n"
              "-----END PGP MESSAGE-----\r\n");
    EXPECT_EQ(InsertArmorComment(msg, "\n"), msg);
}

} // namespace
