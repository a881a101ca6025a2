// Key blocks found in web pages, config.txt, output names and the armour comment.
#include "App.h"
#include "Config.h"
#include "Files.h"
#include "KeyBlocks.h"

#include <gtest/gtest.h>

using namespace pgpcompat;

namespace {

// Armour body shared by the cases; every extracted block must hold it unchanged.
const char* kBody = "mDMEZ1234567890abcdefghijklmnop+/QRSTUVWXYZ\n=AbCd\n";

TEST(KeyBlocks, FoundInPagesAndText)
{
    // Each case gives a name, the input text and the number of blocks expected.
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
        {"a false start before the marker on its line",
         std::string("<pre>-----BEGIN PGP PUBLIC -----BEGIN PGP PUBLIC KEY BLOCK-----\n\n") +
             kBody + "-----END PGP PUBLIC KEY BLOCK-----\n",
         1},
        {"no END line", std::string("-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n") + kBody, 0},
        {"markers in lower case",
         "-----begin pgp public key block-----\n-----end pgp public key block-----", 0},
    };
    // Each block found must come out as plain armour: the BEGIN line, a blank line, the body and
    // the END line with LF endings. HTML tags and CR are removed, and &#43; is decoded to '+'.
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

// Repeats piece up to size bytes.
std::string Repeat(const std::string& piece, size_t size)
{
    // Appends whole pieces, so the result can pass size by up to piece.size() - 1; the reserve
    // covers that. For example, "<b>" with size 1048576 gives 349526 pieces, which is 1048578
    // bytes.
    std::string out;
    out.reserve(size + piece.size());
    while (out.size() < size)
        out += piece;
    return out;
}

// Uses the scan's work counter to check that no input shape costs more than a bounded multiple of
// the baseline.
TEST(KeyBlocks, WorkGrowsLinearlyWithPathologicalInput)
{
    // Limits out of the way, so that no pattern is cut short by them.
    const KeyBlockLimits unlimited{size_t(-1), size_t(-1)};
    // The baseline is the work for 1 MiB of ordinary mail text.
    const size_t mb = 1u << 20;
    const std::string begin = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n";
    const size_t plain =
        ScanKeyBlocks(Repeat("Plain text of a mail, with nothing special in it.\n", mb), unlimited)
            .work;
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"ampersands, one semicolon at the end", Repeat("&", mb) + ";"},
        {"references too long to be one", Repeat("&#00000000000000065;", mb)},
        {"unknown references", Repeat("&nosuchname", mb) + ";"},
        {"tags", Repeat("<b>", mb)},
        {"a tag that never ends", "<" + Repeat("x&", mb)},
        {"BEGIN lines", Repeat(begin, mb)},
        {"BEGIN lines in a page", Repeat("<pre>" + begin + "&#x41;", mb)},
        {"one long block without END", begin + "\n" + Repeat("mDMEZ1234567890+/Version: x\n", mb)},
        {"END lines only", Repeat("-----END PGP PUBLIC KEY BLOCK-----\n", mb)},
    };
    for (const auto& c : cases) {
        const KeyBlockScan scan = ScanKeyBlocks(c.text, unlimited);
        EXPECT_EQ(scan.stop, KeyBlockStop::None) << c.name;
        // Each pathological case may cost at most three times the baseline.
        EXPECT_LE(scan.work, 3 * plain) << c.name << ": " << scan.work << " against " << plain;
        // Four times the input is at most a little over four times the work.
        const size_t four = ScanKeyBlocks(c.text + c.text + c.text + c.text, unlimited).work;
        // A linear scan grows about four times when the input is four times larger, which passes
        // 9/2. A quadratic scan would grow about sixteen times.
        EXPECT_LE(four, 9 * scan.work / 2) << c.name;
    }
}

// A reference is decoded only when it fits within the longest name and a ";" follows right after
// it; anything else stays as text.
TEST(KeyBlocks, ReferencesAreLookedForOnlyAsFarAsTheLongestName)
{
    const std::string begin = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n";
    const std::string end = "\n-----END PGP PUBLIC KEY BLOCK-----\n";
    const struct
    {
        const char* body;
        const char* expected;
    } cases[] = {
        {"a&#00000065;b", "aAb"},             // the longest name read: 9 characters
        {"a&#000000065;b", "a&#000000065;b"}, // one more is text
        {"&amp&lt;", "&amp<"},                // no ";" right after the name
        {"x & y; &#x2B;&#43;&quot;", "x & y; ++\""},
        {"&#xZZ; &#; &#-5; &bogus;", "&#xZZ; &#; &#-5; &bogus;"},
    };
    for (const auto& c : cases) {
        // <pre> makes the text count as a page, so references in it are decoded.
        const auto blocks = ExtractKeyBlocks("<pre>" + begin + c.body + end);
        ASSERT_EQ(blocks.size(), 1u) << c.body;
        EXPECT_EQ(blocks[0], begin + c.expected + end) << c.body;
    }
}

// A limit that is reached stops the scan and gives no blocks at all, even blocks that were
// complete before that point.
TEST(KeyBlocks, LimitsEndTheScanWithoutBlocks)
{
    const std::string begin = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n";
    const std::string block = begin + "\n" + kBody + "-----END PGP PUBLIC KEY BLOCK-----\n";
    // The first limit counts BEGIN lines (3 is allowed, 4 stops the scan). The second limit, 1000,
    // is passed by about 32000 characters of an unfinished block.
    const KeyBlockLimits limits{3, 1000};

    // Three blocks are exactly at the limit, so the scan does not stop.
    KeyBlockScan scan = ScanKeyBlocks(block + block + block, limits);
    EXPECT_EQ(scan.stop, KeyBlockStop::None);
    EXPECT_EQ(scan.blocks.size(), 3u);

    // BEGIN lines count whether or not an END line follows.
    scan = ScanKeyBlocks(begin + begin + block + block, limits);
    // Two lone BEGIN lines and two blocks make four BEGIN lines.
    EXPECT_EQ(scan.stop, KeyBlockStop::TooManyBlocks);
    EXPECT_TRUE(scan.blocks.empty());

    // The block left open after the first, complete block grows past the size limit.
    scan = ScanKeyBlocks(block + begin + "\n" + Repeat("mDMEZ1234567890\n", 2000), limits);
    EXPECT_EQ(scan.stop, KeyBlockStop::TooLarge);
    EXPECT_TRUE(scan.blocks.empty());

    // A BEGIN line inside a block starts it anew: the block holds one BEGIN line.
    scan = ScanKeyBlocks(begin + "Version: 1\n" + block);
    // Without limits given, the defaults apply.
    ASSERT_EQ(scan.blocks.size(), 1u);
    EXPECT_EQ(scan.blocks[0], block);
    EXPECT_EQ(scan.beginLines, 2u);
}

TEST(ConfigFile, ReadsTheHonouredSettings)
{
    // Keys match in any case, quotes are removed, a "#" comment after a value is dropped, and CR
    // LF line ends are accepted.
    const Config c =
        ParseConfig("# comment\r\nmyname = \"Ann <a@x>\"  # mine\r\nARMOR=on\r\n"
                    "TextMode = off # no\r\nComment = \"Hello, world\"\r\nVerbose = 2\r\n");
    EXPECT_EQ(c.myName, "Ann <a@x>");
    EXPECT_TRUE(c.armor);
    EXPECT_FALSE(c.textMode);
    EXPECT_EQ(c.comment.value_or("-"), "Hello, world");

    // The written default parses to the defaults and uses CR LF.
    const std::string text = DefaultConfigText();
    // Parsing the default text must give back the default values.
    const Config d = ParseConfig(text);
    EXPECT_TRUE(d.myName.empty());
    EXPECT_FALSE(d.armor);
    EXPECT_FALSE(d.comment);
    EXPECT_NE(text.find("Armor = off\r\n"), std::string::npos);
}

// An extension is replaced from the first dot of the file name on; dots in folder names and a
// leading dot do not start one.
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
    // .PGP and .asc are dropped in any case. Any other extension, or a dot that is only in a
    // folder name, gives an empty result.
    EXPECT_EQ(DropCipherExtension("/d/letter.PGP"), "/d/letter");
    EXPECT_EQ(DropCipherExtension("/d/letter.asc"), "/d/letter");
    EXPECT_EQ(DropCipherExtension("/d/letter.txt"), "");
    EXPECT_EQ(DropCipherExtension("/d.asc/letter"), "");
}

// One Comment line goes right after each armour BEGIN line that opens base64 data. Line breaks in
// the comment are removed, and the line end follows the input's.
TEST(ArmorComment, OneHeaderLinePerArmourBlock)
{
    const std::string clear = "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\ntext\n"
                              "-----BEGIN PGP SIGNATURE-----\n\nabc\n-----END PGP SIGNATURE-----\n";
    // The signed text's header already holds the Hash line, so only the signature block gets the
    // comment.
    EXPECT_EQ(InsertArmorComment(clear, "Hi\nthere"),
              "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\ntext\n"
              "-----BEGIN PGP SIGNATURE-----\nComment: Hithere\n\nabc\n"
              "-----END PGP SIGNATURE-----\n");
    const std::string msg =
        "-----BEGIN PGP MESSAGE-----\r\n\r\nabc\r\n-----END PGP MESSAGE-----\r\n";
    EXPECT_EQ(InsertArmorComment(msg, "x"),
              "-----BEGIN PGP MESSAGE-----\r\nComment: x\r\n\r\nabc\r\n"
              "-----END PGP MESSAGE-----\r\n");
    // A comment made only of line breaks leaves the text unchanged.
    EXPECT_EQ(InsertArmorComment(msg, "\n"), msg);
}

} // namespace
