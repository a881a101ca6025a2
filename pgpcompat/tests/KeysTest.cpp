// Key commands against real keyrings: listing columns, import from a web page, export, remove,
// certify, key generation.
#include "GpgHome.h"
#include "PacketWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>

using namespace pgpcompat::test;

namespace {

// Splits text at newlines into lines; a final newline adds no empty last entry, and empty text
// gives no lines.
std::vector<std::string> Lines(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string l;
    while (std::getline(in, l))
        out.push_back(l);
    return out;
}

// The front end's reading rules: 1-based columns, empty when the line is shorter.
std::string Cols(const std::string& line, size_t from, size_t to = std::string::npos)
{
    // A line shorter than the starting column yields empty, so parsing never throws on short
    // lines. For example, "pub  255/ABCD" with columns 6 to 18 gives " 255/ABCD", cut off at the
    // line's end.
    if (line.size() < from)
        return {};
    return line.substr(from - 1, to == std::string::npos ? std::string::npos : to - from + 1);
}

// Turns a decimal epoch string into a UTC "YYYY/MM/DD" date, the listing's date form; "0" gives
// "1970/01/01", and std::stoll throws on an empty or non-numeric field.
std::string Date(const std::string& epoch)
{
    const std::time_t t = std::stoll(epoch);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

// Each test gets a new home holding Alice's protected key pair and only the public keys of Bob and
// Carol, copied from a second home.
class Keys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        aliceFpr = home.generate("Alice Example", "alice@example.org", "alice pass");
        // The second home lives only during SetUp; Bob's and Carol's secret keys never reach the
        // test home.
        GpgHome other;
        bobFpr = other.generate("Bob Example", "bob@example.org");
        carolFpr = other.generate("Carol Example", "carol@example.org");
        // Carol gets a second user ID, so the listings must show a key with two names.
        other.gpg({"--quick-add-uid", carolFpr, "Carol at Work <carol@work.example>"});
        // The armoured block is kept for the import tests that embed it in web pages.
        bobKey = other.exportKey(bobFpr);
        home.importKey(bobKey);
        home.importKey(other.exportKey(carolFpr));
    }
    // gpg exits 0 for --list-keys only when it knows the fingerprint, so this reports whether the
    // key is still in the ring.
    bool HasKey(const std::string& fpr) { return home.gpg({"--list-keys", fpr}).status == 0; }

    GpgHome home;
    std::string aliceFpr, bobFpr, carolFpr, bobKey;
};

TEST_F(Keys, ListingReadsBackAtFixedColumns)
{
    // Alice certifies Bob, so -kc has a certification by another key to show.
    RunResult r = home.pgp({"-ks", "0x" + ShortId(bobFpr), "+force"}, "alice pass");
    // The certification must succeed before -kc can show a signature by another key.
    ASSERT_EQ(r.status, 0) << r.err;

    // What gpg knows: short id -> (date, first user id).
    std::map<std::string, std::pair<std::string, std::string>> expected;
    // The short id of the latest pub record; the uid records that follow belong to it.
    std::string lastKey;
    for (const std::string& l : Lines(home.gpg({"--with-colons", "--list-keys"}).out)) {
        std::vector<std::string> f;
        std::istringstream s(l);
        std::string field;
        while (std::getline(s, field, ':'))
            f.push_back(field);
        if (f[0] == "pub") {
            // Field 5 is the 16-hex key id, and its last 8 characters equal ShortId of the
            // fingerprint, the key the listing shows.
            lastKey = f[4].substr(8);
            expected[lastKey].first = Date(f[5]);
        } else if (f[0] == "uid" && expected[lastKey].second.empty()) {
            // Only the first uid record per key is kept, because the listing's pub line carries
            // just one user ID.
            expected[lastKey].second = f[9];
        }
    }
    // Alice, Bob and Carol; a different count means the fixture did not set up as expected.
    ASSERT_EQ(expected.size(), 3u);

    for (const char* cmd : {"-kv", "-kc"}) {
        SCOPED_TRACE(cmd);
        r = home.pgp({cmd});
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::pair<std::string, std::string>> seen;
        std::vector<std::pair<std::string, std::string>> sigs; // (owning key, signer id + uid)
        std::string owner;
        for (const std::string& l : Lines(r.out)) {
            // A pub line starts with "pub" in columns 1 to 3; a sig line is recorded under the
            // latest pub line seen.
            if (Cols(l, 1, 3) == "pub") {
                // Columns 6 to 18 hold 13 characters, " 255/" then the 8-hex short id, for example
                // " 255/1A2B3C4D".
                const std::string field = Cols(l, 6, 18);
                ASSERT_EQ(field.size(), 13u) << l;
                EXPECT_EQ(field.substr(0, 5), " 255/") << l;
                owner = field.substr(5);
                // Columns 20 to 29 hold the 10-character date, and the user ID runs from column 31
                // to the line's end.
                seen[owner] = {Cols(l, 20, 29), Cols(l, 31)};
            } else if (Cols(l, 1, 3) == "sig") {
                // A signature line carries the signer's short id in columns 11 to 18 and the
                // signer's user ID from column 32.
                sigs.emplace_back(owner, Cols(l, 11, 18) + " " + Cols(l, 32));
            }
        }
        // Both commands must give the same key, date and first user ID per key as gpg's own
        // listing.
        EXPECT_EQ(seen, expected);
        EXPECT_NE(r.out.find("3 matching keys found."), std::string::npos);
        // Carol's other user id stands on its own line from column 31.
        const std::string carolFirst = expected[ShortId(carolFpr)].second;
        const std::string carolOther = carolFirst == "Carol at Work <carol@work.example>"
                                           ? "Carol Example <carol@example.org>"
                                           : "Carol at Work <carol@work.example>";
        EXPECT_NE(r.out.find("\n" + std::string(30, ' ') + carolOther + "\n"), std::string::npos)
            << r.out;
        // -kv lists keys without their signatures, so no sig lines may appear.
        if (std::string(cmd) == "-kv") {
            EXPECT_TRUE(sigs.empty());
        } else {
            const auto has = [&](const std::string& key, const std::string& what) {
                return std::find(sigs.begin(), sigs.end(), std::make_pair(key, what)) != sigs.end();
            };
            // Alice's certification of Bob, made above, and Bob's self-signature must both appear
            // under Bob's key.
            EXPECT_TRUE(
                has(ShortId(bobFpr), ShortId(aliceFpr) + " Alice Example <alice@example.org>"));
            EXPECT_TRUE(has(ShortId(bobFpr), ShortId(bobFpr) + " Bob Example <bob@example.org>"));
            // "sig!" plus six spaces is 10 characters, so Alice's id starts at column 11 on this
            // marked line.
            EXPECT_NE(r.out.find("sig!      " + ShortId(aliceFpr)), std::string::npos);
        }
    }
    // A key id narrows the listing.
    r = home.pgp({"-kv", "0x" + ShortId(carolFpr)});
    // With one match the count sentence is singular.
    EXPECT_NE(r.out.find("1 matching key found."), std::string::npos) << r.out;
}

TEST_F(Keys, CertifyingMakesAnImportedKeyUsable)
{
    WriteFile(home.file("note.txt"), "hello\n");
    const std::string bob = "0x" + ShortId(bobFpr);
    // Uncertified: refused in batch mode with the reason, nothing written.
    RunResult r = home.pgp({"-ea", "note.txt", bob, "-o", "note.asc", "+batchmode"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("not certified"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(home.file("note.asc")));
    // +force uses it anyway, after the warning.
    r = home.pgp({"-ea", "note.txt", bob, "-o", "note.asc", "+force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("not certified"), std::string::npos) << r.err;
    EXPECT_TRUE(Exists(home.file("note.asc")));

    // Alice's passphrase is passed through PGPPASS for the certification.
    r = home.pgp({"-ks", bob, "+force"}, "alice pass");
    ASSERT_EQ(r.status, 0) << r.err;
    const RunResult check = home.gpg({"--with-colons", "--check-sigs", bobFpr});
    // In gpg's colon form this is a good signature, "!", with algorithm 22 (Ed25519, as the
    // generation test notes) by Alice's 16-hex key id, the last 16 of her 40 hex digits.
    EXPECT_NE(check.out.find("sig:!::22:" + aliceFpr.substr(24) + ":"), std::string::npos)
        << check.out;
    // Now valid: no warning, no question.
    r = home.pgp({"-ea", "note.txt", bob, "-o", "note2.asc", "+batchmode"});
    // After certification no warning may appear, even in batch mode.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("not certified"), std::string::npos) << r.err;
}

TEST_F(Keys, AddsKeysFromAWebPageAndExportsThem)
{
    // A home without Bob's key, so a successful import is proved by his key's appearing.
    GpgHome fresh;
    std::string block = bobKey;
    // A keyserver page: the block inside <pre>, with an escaped character as pages have them.
    const auto plus = block.find('+', block.find("\n\n"));
    if (plus != std::string::npos)
        block.replace(plus, 1, "&#43;");
    WriteFile(fresh.file("page.html"),
              "<html><head><title>Key</title></head><body><h1>Public key</h1>\n<pre>\n" + block +
                  "</pre>\n<p>Get it while it's hot &amp; fresh</p></body></html>\n");
    // The whole page is given to -ka; the key must be found inside the surrounding markup.
    RunResult r = fresh.pgp({"-ka", fresh.file("page.html")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fresh.gpg({"--list-keys", bobFpr}).status, 0);

    // A page without a key block is an error that says so.
    WriteFile(fresh.file("empty.html"), "<html><body>No keys here</body></html>");
    // A page with no armour block must fail and say so, not succeed quietly.
    r = fresh.pgp({"-ka", fresh.file("empty.html")});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("No keys found"), std::string::npos) << r.err;

    // Export, armoured; a name without extension gets ".asc".
    r = fresh.pgp({"-kxa", "0x" + ShortId(bobFpr), fresh.file("bob key")});
    // The name "bob key" contains a space and has no extension; the export must be written as "bob
    // key.asc".
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string exported = ReadFile(fresh.file("bob key.asc"));
    // rfind at position 0 tests that the file starts with the public key armour line.
    EXPECT_EQ(exported.rfind("-----BEGIN PGP PUBLIC KEY BLOCK-----", 0), 0u);
    // --show-keys reads the file without importing it, so finding Bob's fingerprint proves the
    // export holds his key.
    const RunResult shown = fresh.gpg({"--with-colons", "--show-keys", fresh.file("bob key.asc")});
    EXPECT_NE(shown.out.find(bobFpr), std::string::npos);
}

TEST_F(Keys, PathologicalPagesEndQuicklyWithAClearMessage)
{
    GpgHome fresh;
    const std::string begin = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n";
    std::string lines;
    // 4000 BEGIN lines with no key between them must be rejected with "Too many key blocks".
    for (int i = 0; i < 4000; ++i)
        lines += begin;
    // A megabyte of "&" before the key: the key is still found, and quickly.
    const struct
    {
        const char* name;
        std::string text;
        const char* message; // nullptr: the key is added
    } cases[] = {
        {"ampersands.html", std::string(1u << 20, '&') + "<pre>\n" + bobKey + "</pre>", nullptr},
        {"begins.txt", lines, "Too many key blocks"},
        {"few-begins.txt", begin + begin + "\nmDMEZ12345\n", "No keys found"},
    };
    // Each case writes its file and imports it in batch mode; a null message means the key must be
    // added.
    for (const auto& c : cases) {
        WriteFile(fresh.file(c.name), c.text);
        const RunResult r = fresh.pgp({"-ka", fresh.file(c.name), "+batchmode"});
        // Only the ampersand page holds a real key; the two others hold none or only a fragment.
        if (!c.message) {
            EXPECT_EQ(r.status, 0) << c.name << r.err;
            EXPECT_EQ(fresh.gpg({"--list-keys", bobFpr}).status, 0) << c.name;
            continue;
        }
        // Each rejected page must fail and name its reason.
        EXPECT_NE(r.status, 0) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    }
}

TEST_F(Keys, RemovesOnlyWhenConfirmed)
{
    const std::string bob = "0x" + ShortId(bobFpr);
    // Without +force the removal is refused, the message points to +force, and Bob's key stays.
    RunResult r = home.pgp({"-kr", bob});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("+force"), std::string::npos) << r.err;
    EXPECT_TRUE(HasKey(bobFpr));

    // +force removes a public-only key.
    r = home.pgp({"-kr", bob, "+force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(HasKey(bobFpr));
    // +batchmode also removes a public-only key without a question.
    r = home.pgp({"-kr", "0x" + ShortId(carolFpr), "+batchmode"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(HasKey(carolFpr));

    // The user's own key pair is never removed without a yes on a terminal.
    r = home.pgp({"-kr", "0x" + ShortId(aliceFpr), "+force"});
    // Alice's key has its secret part in this home, so even +force must refuse to remove it.
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("secret"), std::string::npos) << r.err;
    EXPECT_TRUE(HasKey(aliceFpr));

    // An id that names no key in this home must fail with "not found".
    r = home.pgp({"-kr", "0x0BADF00D", "+force"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("not found"), std::string::npos) << r.err;
}

TEST(KeyGeneration, MakesAModernKeyAndTheSecretKeyringFile)
{
    GpgHome parent;
    // The folder does not exist yet; key generation must create it with owner-only rights.
    const std::string pgppath = parent.file("pgp"); // missing: created owner-only
    const std::map<std::string, std::string> env{
        {"PGPPATH", pgppath}, {"PGPPASS", "a long pass phrase"}, {"TOLVANE_TERMINAL", "none"}};
    // The passphrase comes from PGPPASS; the front end's terminal is disabled, so nothing may
    // prompt.
    RunResult r = RunProgram({PgpcompatPath(), "-kg", "3", "-u", "Dana Example <dana@example.org>"},
                             env, parent.path());
    ASSERT_EQ(r.status, 0) << r.err;

    struct stat st
    {
    };
    // The created folder must be mode 0700 and the secret ring 0600, not a looser default.
    ASSERT_EQ(stat(pgppath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((pgppath + "/secring.pgp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GT(st.st_size, 0);
    // Generation also writes config.txt into the new folder.
    EXPECT_TRUE(Exists(pgppath + "/config.txt"));

    const RunResult keys =
        RunProgram({"gpg", "--homedir", pgppath, "--with-colons", "--list-secret-keys"});
    // sec:u:255:22 is the Ed25519 primary, with validity u and a 255-bit size.
    EXPECT_NE(keys.out.find("sec:u:255:22:"), std::string::npos) << keys.out; // Ed25519
    // ssb:u:255:18 is the Curve25519 encryption subkey.
    EXPECT_NE(keys.out.find("ssb:u:255:18:"), std::string::npos) << keys.out; // Curve25519
    EXPECT_NE(keys.out.find("Dana Example <dana@example.org>"), std::string::npos);
    // secring.pgp must contain a real secret key packet, not just exist.
    const RunResult packets = RunProgram({"gpg", "--list-packets", pgppath + "/secring.pgp"});
    EXPECT_NE(packets.out.find("secret key packet"), std::string::npos);

    // The pass phrase from PGPPASS protects the key: signing with another one fails.
    RunProgram({"gpgconf", "--homedir", pgppath, "--kill", "all"});
    // With the agent stopped just before, the passphrase must come from PGPPASS for each signing.
    WriteFile(pgppath + "/t.txt", "x\n");
    auto wrong = env;
    // A different PGPPASS in a copy of the environment must make signing fail.
    wrong["PGPPASS"] = "not it";
    r = RunProgram({PgpcompatPath(), "-sa", "t.txt", "-o", "t.asc"}, wrong, pgppath);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Bad pass phrase"), std::string::npos) << r.err;
    // The correct passphrase signs.
    r = RunProgram({PgpcompatPath(), "-sa", "t.txt", "-o", "t.asc"}, env, pgppath);
    EXPECT_EQ(r.status, 0) << r.err;
    // Stopping the agent again means no cached passphrase can help the next run.
    RunProgram({"gpgconf", "--homedir", pgppath, "--kill", "all"});

    // Without a pass phrase and without a terminal it stops at once.
    r = RunProgram({PgpcompatPath(), "-kg", "3", "-u", "Eve <eve@example.org>"},
                   {{"PGPPATH", pgppath}, {"PGPPASS", ""}, {"TOLVANE_TERMINAL", "none"}}, pgppath);
    // An empty PGPPASS with no terminal must fail at once, not hang waiting for input.
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("No pass phrase"), std::string::npos) << r.err;
}

} // namespace

TEST_F(Keys, DetailsListWhatTheFixedColumnsCannotCarry)
{
    // Alice certifies Bob, and her own key gets an expiry date.
    const std::string bobBefore = home.gpg({"--export", bobFpr}).out;
    // Alice certifies Bob; the new signature packet is then found in his export.
    ASSERT_EQ(home.pgp({"-ks", "0x" + ShortId(bobFpr), "+force"}, "alice pass").status, 0);
    // Her certification, copied onto Carol's first user ID, names Alice as its issuer but does
    // not verify: it must not make Carol "certified by you".
    using namespace packetwriter;
    // Tag 2 is a signature packet in OpenPGP; the only one absent from the earlier export is
    // Alice's new certification.
    std::string certification;
    for (const Packet& p : Split(home.gpg({"--export", bobFpr}).out))
        if (p.tag == 2 && bobBefore.find(p.body) == std::string::npos)
            certification = p.body;
    ASSERT_FALSE(certification.empty());
    // Carol's key is split into packets so the copied certification can be placed after her first
    // user ID, tag 13, and the key joined again.
    std::vector<Packet> carol = Split(home.gpg({"--export", carolFpr}).out);
    for (size_t i = 0; i < carol.size(); ++i)
        if (carol[i].tag == 13) {
            carol.insert(carol.begin() + static_cast<std::ptrdiff_t>(i) + 1, {2, certification});
            break;
        }
    // Importing the changed key gives gpg a certification that names Alice as issuer but was made
    // over Bob's key.
    ASSERT_EQ(home.gpg({"--import"}, Join(carol)).status, 0);
    ASSERT_NE(home.gpg({"--with-colons", "--list-sigs", carolFpr}).out.find(aliceFpr.substr(24)),
              std::string::npos)
        << "gpg keeps the forged certification";
    // The date is given to gpg as YYYY-MM-DD; the check compares only the year and month of the
    // listed expiry.
    const std::string expiry = "2031-01-15";
    // The passphrase is passed as gpg's standard input.
    ASSERT_EQ(home.gpg({"--quick-set-expire", aliceFpr, expiry}, "alice pass").status, 0)
        << "needs the passphrase through loopback";

    // Each record is colon-separated; a key line opens the group of lines that follow it.
    const RunResult r = home.pgp({"-kv", "+details"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::vector<std::string>> keyLine; // fingerprint -> fields
    std::map<std::string, std::vector<std::string>> records; // fingerprint -> its lines
    std::string current;
    for (const std::string& l : Lines(r.out)) {
        std::vector<std::string> f;
        std::istringstream in(l);
        // getline drops a trailing empty field, so a line ending in ':' yields one field fewer.
        for (std::string part; std::getline(in, part, ':');)
            f.push_back(part);
        // An empty line would give no fields, so this also guards the l.back() call below.
        ASSERT_FALSE(f.empty()) << "no empty lines: " << r.out;
        if (f[0] == "key") {
            // A key line has 8 fields, or 7 when the last (certified) field is empty and dropped.
            ASSERT_EQ(f.size(), l.back() == ':' ? 7u : 8u) << l;
            current = f[1];
            keyLine[current] = f;
        }
        // Every line must follow some key line, so each record is filed under a fingerprint.
        ASSERT_FALSE(current.empty()) << "a record before any key: " << l;
        records[current].push_back(l);
    }
    // Exactly one key line per key: Alice, Bob and Carol.
    ASSERT_EQ(keyLine.size(), 3u) << r.out;

    // Alice's fields: 2 is the algorithm, 4 the expiry epoch, 5 "s" for a held secret, and 6 the
    // validity.
    const auto& alice = keyLine[aliceFpr];
    EXPECT_EQ(alice[2], "ed25519");
    EXPECT_EQ(alice[5], "s"); // the secret key is held here
    EXPECT_EQ(alice[6], "u");
    // Only "2031/01" is compared, so a shift of the stored day cannot fail the test.
    EXPECT_EQ(Date(alice[4]).substr(0, 7), "2031/01");
    EXPECT_NE(std::find(records[aliceFpr].begin(), records[aliceFpr].end(),
                        "uid:u::Alice Example <alice@example.org>"),
              records[aliceFpr].end());
    // Her encryption subkey must appear as a sub record with cv25519 and usage e.
    bool encryptionSubkey = false;
    for (const std::string& l : records[aliceFpr])
        encryptionSubkey = encryptionSubkey ||
                           (l.rfind("sub:", 0) == 0 && l.find(":cv25519:") != std::string::npos &&
                            l.find(":e:") != std::string::npos);
    EXPECT_TRUE(encryptionSubkey) << r.out;

    // Bob: certified by the holder of this keyring; Carol: by nobody (the forged certification
    // counts for nobody), no secret here.
    EXPECT_EQ(keyLine[bobFpr].size(), 8u);
    // Bob's certified field names the keyring's holder, and his secret field is empty.
    EXPECT_EQ(keyLine[bobFpr][7], "you");
    EXPECT_EQ(keyLine[bobFpr][5], "");
    // The forged copy certifies nothing, so Carol's certified field is empty and dropped.
    EXPECT_EQ(keyLine[carolFpr].size(), 7u) << "empty certified field at the end";
    // Carol has four records: her key, two user IDs and one subkey.
    EXPECT_EQ(records[carolFpr].size(), 4u) << "key, two user ids, one subkey";

    // The second listing takes the verdicts from the signature cache: the same answer.
    EXPECT_EQ(home.pgp({"-kv", "+details"}).out, r.out);

    // A key id selects one key, as for -kv.
    const RunResult one = home.pgp({"-kv", "+details", "0x" + ShortId(carolFpr)});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out.rfind("key:" + carolFpr + ":", 0), 0u) << one.out;
    // Searching from position 1 skips the first key line; no second one may follow.
    EXPECT_EQ(one.out.find("key:", 1), std::string::npos) << one.out;
}

namespace {

// The expiry (seconds since the epoch, 0 for never) of the primary key and each subkey.
std::vector<long long> Expiries(const GpgHome& home, const std::string& fpr)
{
    std::vector<long long> out;
    for (const std::string& line : Lines(home.gpg({"--with-colons", "--list-keys", fpr}).out)) {
        // Only pub and sub records carry a key's own expiry; uid, fpr and others are skipped.
        if (line.rfind("pub:", 0) != 0 && line.rfind("sub:", 0) != 0)
            continue;
        std::vector<std::string> fields;
        std::istringstream in(line);
        std::string field;
        while (std::getline(in, field, ':'))
            fields.push_back(field);
        // Field 7, at index 6, holds the expiry; when it is empty or missing the key never
        // expires, recorded as 0.
        out.push_back(fields.size() > 6 && !fields[6].empty() ? std::stoll(fields[6]) : 0);
    }
    return out;
}

} // namespace

TEST_F(Keys, ExtendsTheExpiryOfYourOwnKey)
{
    // The first pass sets the primary key to 10 days; the second, with "*", sets every subkey too.
    for (const char* which : {"", "*"}) {
        std::vector<std::string> args{
            "--pinentry-mode",    "loopback", "--passphrase", "alice pass",
            "--quick-set-expire", aliceFpr,   "10d"};
        if (*which)
            args.push_back(which);
        ASSERT_EQ(home.gpg(args).status, 0);
    }
    const std::vector<long long> before = Expiries(home, aliceFpr);
    // The generated key has one subkey, so there are two expiries: key and subkey.
    ASSERT_EQ(before.size(), 2u);

    // Refused, and nothing changed (the agent forgets the pass phrase gpg was given above).
    home.killAgent();
    // Each case must fail: no +expire, an unknown unit, too long, zero, negative, a key without a
    // secret here, a wrong passphrase, and no user ID.
    const struct
    {
        std::vector<std::string> args;
        const char* pass;
    } refused[] = {
        {{"-ke", "alice@example.org"}, "alice pass"},
        {{"-ke", "alice@example.org", "+expire=1x"}, "alice pass"},
        {{"-ke", "alice@example.org", "+expire=11y"}, "alice pass"},
        {{"-ke", "alice@example.org", "+expire=0d"}, "alice pass"},
        {{"-ke", "alice@example.org", "+expire=-1y"}, "alice pass"},
        {{"-ke", "bob@example.org", "+expire=1y"}, "alice pass"}, // no secret key
        {{"-ke", "alice@example.org", "+expire=1y"}, "wrong pass"},
        {{"-ke", "+expire=1y"}, "alice pass"},
    };
    // Every refusal must fail and say "Error: ".
    for (const auto& r : refused) {
        const RunResult run = home.pgp(r.args, r.pass);
        EXPECT_NE(run.status, 0) << r.args.back();
        EXPECT_NE(run.err.find("Error: "), std::string::npos) << run.err;
    }
    // No refused run may change any expiry.
    EXPECT_EQ(Expiries(home, aliceFpr), before);

    // One year, then two: each counts from today, for the key and its subkey.
    for (const long long years : {1LL, 2LL}) {
        // The second pass gives two years; each must count from now, not from the previous expiry.
        const std::string expire = "+expire=" + std::to_string(years) + "y";
        const RunResult run = home.pgp({"-ke", "alice@example.org", expire}, "alice pass");
        ASSERT_EQ(run.status, 0) << run.err;
        // For example, 1y gives now plus 31,536,000 seconds; the allowed difference covers the
        // run's time.
        const long long until = std::time(nullptr) + years * 365LL * 86400;
        const std::vector<long long> after = Expiries(home, aliceFpr);
        ASSERT_EQ(after.size(), 2u) << expire;
        // Both key and subkey must carry the new date.
        for (const long long expiry : after)
            EXPECT_NEAR(double(expiry), double(until), 120.0) << expire;
        // The run must report the new date on stderr.
        EXPECT_NE(run.err.find("Key expires on "), std::string::npos) << run.err;
    }
}

// A subkey that expires with the key is extended with it; one given a longer life of its own, or
// revoked, is left as it is.
TEST(KeyExpiry, ExtendsTheSubkeysThatExpireWithTheKey)
{
    GpgHome home;
    const std::string pass = "carol pass";
    const std::string fpr = home.generate("Carol Example", "carol@example.org", pass);
    // Prepends the passphrase and requires success for each seeding command.
    auto gpg = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--passphrase", pass});
        ASSERT_EQ(home.gpg(args).status, 0);
    };
    // The key and its first subkey both get a 20-day expiry, so they expire together.
    gpg({"--quick-set-expire", fpr, "20d"});
    gpg({"--quick-set-expire", fpr, "20d", "*"});
    // A 5-year subkey outlives the key; a 10-day subkey is the one revoked below.
    gpg({"--quick-add-key", fpr, "ed25519", "sign", "5y"});
    gpg({"--quick-add-key", fpr, "ed25519", "sign", "10d"});
    // The last subkey is revoked.
    ASSERT_EQ(home.gpg({"--passphrase", pass, "--command-fd", "0", "--edit-key", fpr, "key 3",
                        "revkey", "save"},
                       "y\n0\n\ny\n")
                  .status,
              0);
    // Stopping the agent forces the pgpcompat run to use its own passphrase.
    home.killAgent();
    // In listing order: the key, then its three subkeys.
    const std::vector<long long> before = Expiries(home, fpr);
    ASSERT_EQ(before.size(), 4u);

    const RunResult run = home.pgp({"-ke", "0x" + fpr, "+expire=2y"}, pass);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<long long> after = Expiries(home, fpr);
    ASSERT_EQ(after.size(), 4u);
    // Two years is 63,072,000 seconds from now.
    const double twoYears = double(std::time(nullptr) + 2 * 365LL * 86400);
    EXPECT_NEAR(double(after[0]), twoYears, 300.0) << "the key";
    EXPECT_NEAR(double(after[1]), twoYears, 300.0) << "the subkey that expired with it";
    // The 5-year subkey and the revoked subkey must keep their original expiries.
    EXPECT_EQ(after[2], before[2]) << "the subkey with a longer life of its own";
    EXPECT_EQ(after[3], before[3]) << "the revoked subkey";
}
