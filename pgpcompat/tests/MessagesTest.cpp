// Failures name their cause and leave no output; message options behave as PGP's did.
#include "GpgHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <sys/stat.h>

using namespace pgpcompat::test;

namespace {

const char* kLetter = "Meet me at the old mill.\n";

class Messages : public ::testing::Test
{
protected:
    // One home and one key serve the whole suite, so files written by one test remain for the
    // next; alice is the 0x-prefixed short ID used as a recipient.
    static void SetUpTestSuite()
    {
        home = std::make_unique<GpgHome>();
        fpr = home->generate("Alice Example", "alice@example.org", "alice pass");
        alice = "0x" + ShortId(fpr);
    }
    static void TearDownTestSuite() { home.reset(); }
    // letter.txt is rewritten before every test, so each test starts from the same input.
    void SetUp() override { WriteFile(home->file("letter.txt"), kLetter); }
    std::string F(const std::string& name) const { return home->file(name); }

    static std::unique_ptr<GpgHome> home;
    static std::string fpr, alice;
};

std::unique_ptr<GpgHome> Messages::home;
std::string Messages::fpr, Messages::alice;

TEST_F(Messages, FailuresNameTheCauseAndWriteNothing)
{
    // This file must survive the "existing output" case unchanged, which is checked after the
    // loop.
    WriteFile(F("existing.asc"), "keep me");
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        const char* pass;
        bool freshAgent; // no passphrase cached
        const char* says;
        const char* output; // must not appear (or keep its content)
    } cases[] = {
        {"unknown option", {"-q", "letter.txt"}, "", false, "Unknown option \"-q\"", nullptr},
        {"missing input",
         {"-ea", "nothere.txt", "ALICE", "-o", "o1.asc"},
         "",
         false,
         "Input file 'nothere.txt' does not exist",
         "o1.asc"},
        {"unknown recipient",
         {"-ea", "letter.txt", "0x0BADF00D", "-o", "o2.asc"},
         "",
         false,
         "Key matching \"0x0BADF00D\" not found",
         "o2.asc"},
        {"no recipient",
         {"-ea", "letter.txt", "-o", "o3.asc"},
         "",
         false,
         "No recipient given",
         "o3.asc"},
        {"wrong passphrase",
         {"-sa", "letter.txt", "-o", "o4.asc"},
         "not my pass",
         true,
         "Bad pass phrase",
         "o4.asc"},
        {"no passphrase and no terminal",
         {"-sa", "letter.txt", "-o", "o5.asc"},
         "",
         true,
         "No pass phrase available",
         "o5.asc"},
        {"output directory not writable",
         {"-ea", "letter.txt", "ALICE", "-o", "/proc/o6.asc"},
         "",
         false,
         "Cannot write to directory '/proc'",
         nullptr},
        {"existing output",
         {"-ea", "letter.txt", "ALICE", "-o", "existing.asc"},
         "",
         false,
         "already exists",
         nullptr},
        {"not a PGP file",
         {"letter.txt", "-o", "o7.txt"},
         "",
         false,
         "is not a cipher, signature, or key file",
         "o7.txt"},
        {"decrypting without the secret key's pass phrase",
         {"sealed.asc", "-o", "o8.txt"},
         "",
         true,
         "No pass phrase available",
         "o8.txt"},
    };
    // sealed.asc is made before the loop for the last case, which decrypts it once the agent has
    // lost any cached passphrase.
    ASSERT_EQ(home->pgp({"-ea", "letter.txt", alice, "-o", "sealed.asc"}).status, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Killing the agent drops any passphrase cached by an earlier successful signing, so the
        // passphrase cases really have none.
        if (c.freshAgent)
            home->killAgent();
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a == "ALICE" ? alice : a);
        const auto start = std::chrono::steady_clock::now();
        const RunResult r = home->pgp(args, c.pass);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Cases with a null output are checked differently: existing.asc is compared after the
        // loop, and /proc cannot hold the file.
        if (c.output) {
            EXPECT_FALSE(Exists(F(c.output)));
        }
        // Nothing waits for an answer that cannot come.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    }
    EXPECT_EQ(ReadFile(F("existing.asc")), "keep me");
    // No temporary files are left behind.
    const RunResult ls =
        RunProgram({"sh", "-c", "ls -a " + home->path() + " | grep -c '^\\.[^.]' || true"});
    // On failure, the full directory listing is printed to show what was left.
    EXPECT_EQ(ls.out, "0\n") << RunProgram({"ls", "-a", home->path()}).out;
}

TEST_F(Messages, DefaultNamesKeepNameAndWipe)
{
    // Output names as PGP chose them.
    ASSERT_EQ(home->pgp({"-ea", "letter.txt", alice}).status, 0);
    // With no -o, the input's extension is replaced by .asc for armoured encryption and by .sig
    // for a detached signature.
    EXPECT_TRUE(Exists(F("letter.asc")));
    ASSERT_EQ(home->pgp({"-sb", "letter.txt"}, "alice pass").status, 0);
    EXPECT_TRUE(Exists(F("letter.sig")));
    // A detached signature is checked by giving the signature file first and then the signed data.
    RunResult r = home->pgp({F("letter.sig"), F("letter.txt")});
    EXPECT_NE(r.out.find("Good signature from user \"Alice Example <alice@example.org>\""),
              std::string::npos)
        << r.out << r.err;

    // -p restores the stored name in the current directory (never PGP's home); without it the
    // extension goes.
    const std::string inbox = F("inbox");
    mkdir(inbox.c_str(), 0700);
    const std::map<std::string, std::string> env = {
        {"PGPPATH", home->path()}, {"PGPPASS", "alice pass"}, {"TOLVANE_TERMINAL", "none"}};
    // The restore runs with the inbox as its working directory, so -p must write there and not
    // into the home given by PGPPATH.
    auto restore = [&](const std::string& file) {
        return RunProgram({PgpcompatPath(), "-p", F(file)}, env, inbox);
    };
    r = restore("letter.asc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(inbox + "/letter.txt"), kLetter);
    // Without -p, the output goes next to the input and loses its .asc extension.
    r = home->pgp({"letter.asc"}, "alice pass");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(F("letter")), kLetter);

    // A stored name never leads out of the current directory.
    for (const char* stored : {"../escape.txt", "C:\\docs\\win.txt"}) {
        SCOPED_TRACE(stored);
        // gpg --set-filename stores the chosen name inside the message, which is what -p later
        // reads back.
        ASSERT_EQ(home->gpg({"--trust-model", "always", "-e", "-r", fpr, "--set-filename", stored,
                             "-o", F("named.pgp"), F("letter.txt")})
                      .status,
                  0);
        r = restore("named.pgp");
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // Both the ../ name and the Windows-style path end up as their last part inside the inbox.
    EXPECT_EQ(ReadFile(inbox + "/escape.txt"), kLetter);
    EXPECT_EQ(ReadFile(inbox + "/win.txt"), kLetter);
    EXPECT_FALSE(Exists(home->path() + "/escape.txt"));

    // -w wipes the input once the output is safe.
    WriteFile(F("draft.txt"), kLetter);
    // -w is combined here with encryption and armour; the input must be gone while the output
    // exists.
    r = home->pgp({"-eaw", "draft.txt", alice, "-o", "draft.asc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Exists(F("draft.txt")));
    EXPECT_TRUE(Exists(F("draft.asc")));
}

TEST_F(Messages, ArmourCommentAndConfigFile)
{
    RunResult r = home->pgp(
        {"-sa", "letter.txt", "-o", "c1.asc", "+clear", "+comment=Made by Tolvane"}, "alice pass");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string clear = ReadFile(F("c1.asc"));
    // rfind(text, 0) == 0 is a prefix test, so the clear-signed header must open the file.
    EXPECT_EQ(clear.rfind("-----BEGIN PGP SIGNED MESSAGE-----", 0), 0u);
    EXPECT_NE(clear.find("-----BEGIN PGP SIGNATURE-----\nComment: Made by Tolvane\n"),
              std::string::npos)
        << clear;
    // gpg itself must accept the clear-signed output.
    EXPECT_EQ(home->gpg({"--verify", F("c1.asc")}).status, 0);

    // -a alone armours a plain file without encrypting or signing it.
    r = home->pgp({"-a", "letter.txt", "-o", "plain.asc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(F("plain.asc")).rfind("-----BEGIN PGP MESSAGE-----", 0), 0u);
    // The packet list must show literal data and nothing encrypted, so -a only armoured the file.
    const RunResult packets = home->gpg({"--list-packets", F("plain.asc")});
    EXPECT_NE(packets.out.find(":literal data packet:"), std::string::npos) << packets.out;
    EXPECT_EQ(packets.out.find("encrypted"), std::string::npos) << packets.out;
    EXPECT_EQ(home->gpg({"--decrypt", F("plain.asc")}).out, kLetter);

    // config.txt: Armor and Comment apply when the command line does not say otherwise.
    const std::string config = ReadFile(F("config.txt"));
    // config.txt uses CRLF line endings, and its default turns armour off.
    EXPECT_NE(config.find("Armor = off\r\n"), std::string::npos);
    WriteFile(F("config.txt"), "Armor = on\r\nComment = \"From config\"\r\n");
    r = home->pgp({"-e", "letter.txt", alice, "-o", "c2"});
    // The original config is put back before the next ASSERT, so a failure cannot leave later
    // tests with the changed file.
    WriteFile(F("config.txt"), config);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string armoured = ReadFile(F("c2"));
    // Armour and the comment come from the config alone, since the command line gave only -e.
    EXPECT_EQ(armoured.rfind("-----BEGIN PGP MESSAGE-----\nComment: From config\n", 0), 0u)
        << armoured;
    r = home->pgp({"c2", "-o", "c2.txt"}, "alice pass");
    EXPECT_EQ(ReadFile(F("c2.txt")), kLetter) << r.err;
}

TEST_F(Messages, EyesOnlyAndFilterMode)
{
    // Eyes only: shown on the screen, never stored.
    RunResult r = home->pgp({"-eam", "letter.txt", alice, "-o", "eyes.asc"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Decrypting an eyes-only message ignores -o and prints the text to standard output instead.
    r = home->pgp({"eyes.asc", "-o", "eyes.txt"}, "alice pass");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kLetter);
    EXPECT_FALSE(Exists(F("eyes.txt")));

    // Filter mode: standard input to standard output; the verdict goes to standard error then.
    r = home->pgp({"-feast", alice}, "alice pass", kLetter);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("-----BEGIN PGP MESSAGE-----", 0), 0u);
    // The third argument is sent to standard input, so the armoured message from the first run is
    // decrypted and its signature checked in one pass.
    const RunResult back = home->pgp({"-f"}, "alice pass", r.out);
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, kLetter);
    // In filter mode standard output carries only the data, so the signature verdict must appear
    // on standard error.
    EXPECT_NE(back.err.find("Good signature from user"), std::string::npos) << back.err;
}

} // namespace
