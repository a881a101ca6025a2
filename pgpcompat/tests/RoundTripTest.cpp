// Messages made by pgpcompat read by gpg, and the reverse, with real keys and a real agent.
#include "GpgHome.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pgpcompat::test;

namespace {

const char* kText = "Dear Bob,\nthe meeting is at noon.\nAlice\n";

class RoundTrip : public ::testing::Test
{
protected:
    // Runs once before the suite's first test, so every test shares these two homes and their
    // keys. Each key must be imported into the other home before it can be certified there, hence
    // the imports come before the signing calls.
    static void SetUpTestSuite()
    {
        alice = std::make_unique<GpgHome>();
        bob = std::make_unique<GpgHome>();
        aliceFpr = alice->generate("Alice Example", "alice@example.org", "alice pass");
        bobFpr = bob->generate("Bob Example", "bob@example.org", "bob pass");
        // Each certifies the other's key, so both are valid recipients.
        alice->importKey(bob->exportKey(bobFpr));
        bob->importKey(alice->exportKey(aliceFpr));
        ASSERT_EQ(alice->gpg({"--passphrase", "alice pass", "--quick-sign-key", bobFpr}).status, 0);
        ASSERT_EQ(bob->gpg({"--passphrase", "bob pass", "--quick-sign-key", aliceFpr}).status, 0);
    }
    // Resetting here destroys both homes when the suite ends rather than at static destruction.
    static void TearDownTestSuite()
    {
        alice.reset();
        bob.reset();
    }

    // Defined out of class below; shared by all tests of the suite, so no test may delete these
    // keys.
    static std::unique_ptr<GpgHome> alice, bob;
    static std::string aliceFpr, bobFpr;
};

std::unique_ptr<GpgHome> RoundTrip::alice, RoundTrip::bob;
std::string RoundTrip::aliceFpr, RoundTrip::bobFpr;

// pgpcompat (Alice) makes it, gpg (Bob) reads it.
TEST_F(RoundTrip, PgpcompatWritesGpgReads)
{
    // One row per option string passed to pgpcompat. The "-eat" row names Bob by a user-id
    // fragment in other case instead of his short key id.
    struct Case
    {
        const char* letters;
        bool toBob;             // recipients follow the input
        const char* gpgAction;  // "decrypt", "verify" (clear-signed), "detached"
        const char* armourHead; // expected start of the output, "" for binary
        bool signedByAlice;
        bool clear = false;
        const char* recipient = nullptr; // default: Bob's short key id
    } cases[] = {
        {"-ea", true, "decrypt", "-----BEGIN PGP MESSAGE-----", false},
        {"-e", true, "decrypt", "", false},
        {"-esa", true, "decrypt", "-----BEGIN PGP MESSAGE-----", true},
        {"-eat", true, "decrypt", "-----BEGIN PGP MESSAGE-----", false, false, "BOB@example"},
        {"-seta", true, "decrypt", "-----BEGIN PGP MESSAGE-----", true},
        {"-ca", false, "decrypt", "-----BEGIN PGP MESSAGE-----", false},
        {"-sa", false, "decrypt", "-----BEGIN PGP MESSAGE-----", true},
        {"-s", false, "decrypt", "", true},
        {"-sta", false, "verify", "-----BEGIN PGP SIGNED MESSAGE-----", true, true},
        {"-sb", false, "detached", "", true},
        {"-sbat", false, "detached", "-----BEGIN PGP SIGNATURE-----", true},
    };
    WriteFile(alice->file("letter.txt"), kText);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        // Removed before each case, so a file left by the previous case cannot satisfy the checks
        // that follow.
        const std::string out = alice->file("out.bin");
        std::remove(out.c_str());
        std::vector<std::string> args{c.letters, "letter.txt"};
        if (c.toBob)
            args.push_back(c.recipient ? c.recipient : "0x" + ShortId(bobFpr));
        args.insert(args.end(), {"-o", out});
        if (c.clear)
            args.push_back("+clear");
        // Conventional encryption takes its passphrase from PGPPASS as well.
        const RunResult r =
            alice->pgp(args, std::string(c.letters) == "-ca" ? "sym pass" : "alice pass");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string made = ReadFile(out);
        ASSERT_FALSE(made.empty());
        // rfind(head, 0) == 0 tests that the output starts with the head. An empty head means
        // binary output, which must then hold no armour line anywhere.
        if (*c.armourHead)
            EXPECT_EQ(made.rfind(c.armourHead, 0), 0u) << made.substr(0, 60);
        else
            EXPECT_EQ(made.find("-----BEGIN"), std::string::npos);

        // Bob reads a copy placed in his own home, so only his keys and agent take part.
        const std::string theirs = bob->file("in.bin");
        WriteFile(theirs, made);
        RunResult g;
        const std::string action = c.gpgAction;
        if (action == "decrypt") {
            // "--status-fd 2" sends gpg's status lines to stderr, which is why GOODSIG is searched
            // for in g.err.
            std::vector<std::string> ga{"--status-fd", "2", "--decrypt", theirs};
            if (std::string(c.letters) == "-ca")
                ga.insert(ga.begin(), {"--passphrase", "sym pass"});
            else
                ga.insert(ga.begin(), {"--passphrase", "bob pass"});
            g = bob->gpg(ga);
            EXPECT_EQ(g.out, kText);
        } else if (action == "verify") {
            g = bob->gpg({"--status-fd", "2", "--verify", theirs});
            // For clear-signed output gpg prints no plaintext, so the letter is looked for in what
            // pgpcompat wrote.
            EXPECT_NE(made.find("the meeting is at noon."), std::string::npos);
        } else {
            // The detached signature is checked against Bob's own copy of the letter, which must
            // match Alice's byte for byte.
            WriteFile(bob->file("letter.txt"), kText);
            g = bob->gpg({"--status-fd", "2", "--verify", theirs, bob->file("letter.txt")});
        }
        EXPECT_EQ(g.status, 0) << g.err;
        // The presence of GOODSIG must equal signedByAlice in both directions, so an unsigned
        // message must yield none.
        EXPECT_EQ(g.err.find("GOODSIG") != std::string::npos, c.signedByAlice) << g.err;
        if (c.signedByAlice) {
            EXPECT_NE(g.err.find("Alice Example"), std::string::npos);
        }
    }
}

// gpg (Bob) makes it, pgpcompat (Alice) reads it.
TEST_F(RoundTrip, GpgWritesPgpcompatReads)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> gpgArgs;
        std::vector<std::string> pgpArgs; // "IN" is the message, "OUT" the output
        const char* pass;
        bool good;       // a "Good signature" line is expected
        bool writesText; // OUT holds the letter afterwards
    } cases[] = {
        {"encrypted",
         {"--armor", "--encrypt", "-r", "alice@example.org"},
         {"IN", "-o", "OUT"},
         "alice pass",
         false,
         true},
        {"signed and encrypted",
         {"--sign", "--encrypt", "-r", "alice@example.org"},
         {"IN", "-o", "OUT"},
         "alice pass",
         true,
         true},
        {"clear-signed, checked as the front end does",
         {"--clearsign"},
         {"+f", "+bat", "IN", "-o", "OUT"},
         "",
         true,
         true},
        {"signed", {"--sign"}, {"IN", "-o", "OUT"}, "", true, true},
        {"detached", {"--detach-sign"}, {"IN", "DATA"}, "", true, false},
        {"conventional",
         {"--symmetric", "--passphrase", "sym pass"},
         {"IN", "-o", "OUT"},
         "sym pass",
         false,
         true},
    };
    WriteFile(bob->file("letter.txt"), kText);
    WriteFile(alice->file("data.txt"), kText);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ga = c.gpgArgs;
        // The symmetric row carries its own passphrase in gpgArgs. Every other row gets Bob's,
        // even when it only encrypts.
        if (ga.front() != "--symmetric")
            ga.insert(ga.begin(), {"--passphrase", "bob pass"});
        // "-o -" puts gpg's result on stdout, captured in g.out and then written to Alice's input
        // file.
        ga.insert(ga.end(), {"-o", "-", bob->file("letter.txt")});
        const RunResult g = bob->gpg(ga);
        ASSERT_EQ(g.status, 0) << g.err;

        const std::string in = alice->file("msg.in");
        const std::string out = alice->file("msg.out");
        std::remove(out.c_str());
        WriteFile(in, g.out);
        std::vector<std::string> args;
        // Replaces the placeholders with paths in Alice's home. Any other argument passes through
        // unchanged.
        for (const std::string& a : c.pgpArgs)
            args.push_back(a == "IN"     ? in
                           : a == "OUT"  ? out
                           : a == "DATA" ? alice->file("data.txt")
                                         : a);
        // An empty pass is given where Alice's secret key is not needed: clear-signed, signed and
        // detached messages.
        const RunResult r = alice->pgp(args, c.pass);
        EXPECT_EQ(r.status, 0) << r.err << r.out;
        if (c.good) {
            EXPECT_NE(r.out.find("Good signature from user \"Bob Example <bob@example.org>\""),
                      std::string::npos)
                << r.out << r.err;
        } else {
            // Without a signature, the output must not mention signatures at all.
            EXPECT_EQ(r.out.find("signature"), std::string::npos) << r.out;
        }
        if (c.writesText) {
            EXPECT_EQ(ReadFile(out), kText);
        }
    }
}

// Three damaged inputs: a forged clear-signed text, a changed file under a detached signature, and
// a corrupted ciphertext. Each must end with a non-zero status, and the cases that name an output
// file must leave it uncreated.
TEST_F(RoundTrip, TamperedSignaturesAreReportedAndWriteNothing)
{
    WriteFile(bob->file("letter.txt"), kText);
    const RunResult clear =
        bob->gpg({"--passphrase", "bob pass", "--clearsign", "-o", "-", bob->file("letter.txt")});
    ASSERT_EQ(clear.status, 0);
    std::string forged = clear.out;
    // "nine" has the length of "noon", so the armour stays well-formed and only the signed text
    // differs.
    forged.replace(forged.find("noon"), 4, "nine");
    WriteFile(alice->file("forged.asc"), forged);
    const std::string out = alice->file("forged.out");

    RunResult r = alice->pgp({"+f", "+bat", alice->file("forged.asc"), "-o", out});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("Bad signature from user \"Bob Example <bob@example.org>\""),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.out.find("Good signature"), std::string::npos);
    // The same path is reused for the damaged message below, so it must still be absent there.
    EXPECT_FALSE(Exists(out));

    // A detached signature over a changed file.
    const RunResult sig =
        bob->gpg({"--passphrase", "bob pass", "--detach-sign", "-o", "-", bob->file("letter.txt")});
    WriteFile(alice->file("letter.sig"), sig.out);
    // Alice's letter gains a postscript after Bob signed it, so the signature no longer covers the
    // data.
    WriteFile(alice->file("letter.txt"), std::string(kText) + "P.S. bring cake\n");
    r = alice->pgp({alice->file("letter.sig"), alice->file("letter.txt")});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("Bad signature"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("Good signature"), std::string::npos);

    // A damaged encrypted message: an error, and no plaintext file.
    const RunResult enc =
        bob->gpg({"--encrypt", "-r", "alice@example.org", "-o", "-", bob->file("letter.txt")});
    std::string damaged = enc.out;
    // XOR with a fixed mask always changes the byte, whatever its value, so the ciphertext is sure
    // to differ from what gpg wrote.
    damaged[damaged.size() - 5] ^= 0x55;
    WriteFile(alice->file("damaged.pgp"), damaged);
    r = alice->pgp({alice->file("damaged.pgp"), "-o", out}, "alice pass");
    EXPECT_NE(r.status, 0);
    // Decryption failure is reported on stderr, and no plaintext file may appear.
    EXPECT_NE(r.err.find("Error"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(out));
}

} // namespace
