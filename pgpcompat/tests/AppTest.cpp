// Decisions made before GnuPG is asked: key lookup by PGP's rules and the question about
// uncertified keys. A scripted engine stands in for GnuPG; the real one is covered elsewhere.
#include "App.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>

using namespace pgpcompat;

namespace {

// Stands in for GnuPG. It serves the keys in `keys` and records each EncryptRequest. Every
// operation these tests do not reach throws, so an unexpected call fails the run.
class ScriptedEngine : public Engine
{
public:
    std::vector<KeyRecord> keys;
    std::vector<EncryptRequest> encrypted;

    MessageKind identify(const std::string&) override { return MessageKind::Other; }
    // Hands over the keys in order and stops as soon as onKey returns false.
    void listKeys(const std::string&, bool, bool,
                  const std::function<bool(const KeyRecord&)>& onKey) override
    {
        for (const KeyRecord& k : keys)
            if (!onKey(k))
                return;
    }
    void encrypt(const EncryptRequest& r, int, int outFd) override
    {
        encrypted.push_back(r);
        // Writes one byte to the output descriptor and throws EngineError if the write falls
        // short.
        if (write(outFd, "x", 1) != 1)
            throw EngineError("write");
    }
    DecryptOutcome decrypt(int, int, bool, bool) override { throw EngineError("unused"); }
    SignatureCheck verifyDetached(int, int) override { throw EngineError("unused"); }
    ImportOutcome importKeys(const std::string&) override { throw EngineError("unused"); }
    void exportKey(const std::string&, bool, int) override { throw EngineError("unused"); }
    void exportSecretKey(const std::string&, int) override { throw EngineError("unused"); }
    void deleteKey(const std::string&, bool) override { throw EngineError("unused"); }
    void certifyKey(const std::string&, const std::string&) override
    {
        throw EngineError("unused");
    }
    std::string generateKey(const std::string&) override { throw EngineError("unused"); }
};

// Answers yes/no questions from a queue and records every prompt it is shown. readSecret gives no
// passphrase.
class ScriptedConsole : public Console
{
public:
    bool tty = true;
    std::deque<std::string> answers;
    std::vector<std::string> asked;

    bool interactive() const override { return tty; }
    std::optional<std::string> readSecret(const std::string& prompt) override
    {
        asked.push_back(prompt);
        return std::nullopt;
    }
    bool askYesNo(const std::string& prompt) override
    {
        asked.push_back(prompt);
        // Once the queue is empty, every question is answered no.
        if (answers.empty())
            return false;
        const std::string a = answers.front();
        answers.pop_front();
        return a == "y";
    }
    void waitForEnter(const std::string&) override {}
};

// The long key ID is the last 16 hex digits of the fingerprint, so
// "AAAAAAAAAAAAAAAAAAAAAAAA1111111112345678" gives 1111111112345678, and its short ID is 12345678.
// The key is its own only subkey, can encrypt and sign, and has one user ID with the given
// validity.
KeyRecord Key(const std::string& fpr, const std::string& uid, Validity v)
{
    KeyRecord k;
    k.fingerprint = fpr;
    k.keyId = fpr.substr(fpr.size() - 16);
    k.subkeyIds = {k.keyId};
    k.bits = 255;
    k.canEncrypt = k.canSign = true;
    k.userIds.push_back({uid, false, v, {}});
    return k;
}

class AppRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, giving each test a fresh folder that TearDown
        // removes.
        char tmpl[] = "/tmp/pcappXXXXXX";
        dir = mkdtemp(tmpl);
        input = dir + "/in.txt";
        std::ofstream(input) << "text\n";
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    // Parses args as the command line would and fails the test when they do not parse. A new App
    // is built for each call, but the engine, console and streams are shared. Recorded requests,
    // prompts and error text therefore pile up across calls unless a test clears them.
    int run(const std::vector<std::string>& args, Config config = {})
    {
        const ParseResult p = ParseArguments(args);
        EXPECT_TRUE(p.operation) << p.error;
        Passphrases pass(std::nullopt, console);
        App app(engine, console, pass, out, err, Context{dir, dir + "/pubring.kbx", config, {}});
        return app.run(*p.operation);
    }

    std::string dir, input;
    ScriptedEngine engine;
    ScriptedConsole console;
    std::ostringstream out, err;
};

TEST_F(AppRules, ShortKeyIdMatchingTwoKeysIsRefused)
{
    // Two keys whose ids end in the same eight digits, as a forged key would.
    engine.keys = {Key("AAAAAAAAAAAAAAAAAAAAAAAA1111111112345678", "Real Bob", Validity::Full),
                   Key("BBBBBBBBBBBBBBBBBBBBBBBB2222222212345678", "Fake Bob", Validity::Full)};
    // 0x12345678 is the last eight digits of both keys' IDs. The run fails, nothing is encrypted,
    // both fingerprints are named, and no output file is left behind.
    EXPECT_EQ(run({"-ea", input, "0x12345678", "-o", dir + "/out.asc"}), 1);
    EXPECT_TRUE(engine.encrypted.empty());
    EXPECT_NE(err.str().find("matches more than one key"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("AAAAAAAAAAAAAAAAAAAAAAAA1111111112345678"), std::string::npos);
    EXPECT_NE(err.str().find("BBBBBBBBBBBBBBBBBBBBBBBB2222222212345678"), std::string::npos);
    std::ifstream probe(dir + "/out.asc");
    EXPECT_FALSE(probe.good());

    // The long id picks one of them.
    EXPECT_EQ(run({"-ea", input, "0x1111111112345678", "-o", dir + "/out.asc"}), 0) << err.str();
    ASSERT_EQ(engine.encrypted.size(), 1u);
    EXPECT_EQ(engine.encrypted[0].recipients,
              std::vector<std::string>{"AAAAAAAAAAAAAAAAAAAAAAAA1111111112345678"});
}

// Terminal "y" gives 0 after asking, and "n" gives 1. +force gives 0 and +batchmode gives 1,
// neither one asking. With no terminal the run fails without asking. The "not certified" warning
// is written in every case.
TEST_F(AppRules, UncertifiedKeyNeedsAYes)
{
    engine.keys = {Key("CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCABCDEF01", "Carol", Validity::Unknown)};
    struct Case
    {
        const char* name;
        bool tty;
        std::vector<std::string> answers;
        std::vector<std::string> extra;
        int status;
        bool asked;
    } cases[] = {
        {"yes on the terminal", true, {"y"}, {}, 0, true},
        {"no on the terminal", true, {"n"}, {}, 1, true},
        {"+force answers yes", true, {}, {"+force"}, 0, false},
        {"+batchmode answers no", true, {}, {"+batchmode"}, 1, false},
        {"no terminal", false, {}, {}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fixture state carries over between cases, so each case starts by clearing it.
        engine.encrypted.clear();
        console.asked.clear();
        console.tty = c.tty;
        console.answers.assign(c.answers.begin(), c.answers.end());
        err.str("");
        std::vector<std::string> args{"-ea", input, "0xABCDEF01", "-o", dir + "/o.asc"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // Each case starts with no output file left from the one before.
        std::remove((dir + "/o.asc").c_str());
        EXPECT_EQ(run(args), c.status) << err.str();
        // There is exactly one encryption when the run succeeds and none when it fails.
        EXPECT_EQ(engine.encrypted.size(), c.status == 0 ? 1u : 0u);
        EXPECT_NE(err.str().find("not certified"), std::string::npos) << err.str();
        const bool asked =
            !console.asked.empty() &&
            console.asked[0].find("Are you sure you want to use this public key (y/N)?") !=
                std::string::npos;
        EXPECT_EQ(asked, c.asked);
    }
}

TEST_F(AppRules, ValidKeysAreUsedWithoutAQuestion)
{
    engine.keys = {Key("DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD00000001",
                       "Dave Example <dave@example.org>", Validity::Full)};
    // "dave@" is part of the user ID. The key is fully valid, so there is no question. Armor comes
    // from the 'a' of -ea, and the literal name is the input's base name.
    EXPECT_EQ(run({"-ea", input, "dave@", "-o", dir + "/o.asc"}), 0) << err.str();
    EXPECT_TRUE(console.asked.empty());
    ASSERT_EQ(engine.encrypted.size(), 1u);
    EXPECT_TRUE(engine.encrypted[0].armor);
    EXPECT_EQ(engine.encrypted[0].literalName, "in.txt");
}

TEST_F(AppRules, SigningKeyComesFromDashUThenMyName)
{
    engine.keys = {Key("EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE00000001", "Erin <erin@example.org>",
                       Validity::Ultimate),
                   Key("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000002", "Frank <frank@example.org>",
                       Validity::Ultimate)};
    Config config;
    config.myName = "0xFFFFFFFF00000002";
    // Without -u or a configured name the signer is empty, leaving the choice to GnuPG. myName
    // picks its key, a -u wins over myName, and of two -u the last one counts.
    struct Case
    {
        std::vector<std::string> extra;
        bool useConfig;
        const char* signer;
    } cases[] = {
        {{}, false, ""}, // GnuPG's default key
        {{}, true, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000002"},
        {{"-u", "0xEEEEEEEE00000001"}, true, "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE00000001"},
        // The front end appends its own -u after the caller's; the last one counts.
        {{"-u", "0xFFFFFFFF00000002", "-u", "0xEEEEEEEE00000001"},
         false,
         "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE00000001"},
    };
    for (const Case& c : cases) {
        engine.encrypted.clear();
        std::vector<std::string> args{"-sa", input, "-o", dir + "/s.asc", "+force"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(run(args, c.useConfig ? config : Config{}), 0) << err.str();
        ASSERT_EQ(engine.encrypted.size(), 1u);
        EXPECT_EQ(engine.encrypted[0].signer, c.signer);
        // Signing alone goes through encrypt with no recipients.
        EXPECT_TRUE(engine.encrypted[0].recipients.empty());
    }
}

} // namespace
