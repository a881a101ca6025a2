// The user's key rings are never replaced, rewritten or wiped, whatever a command is told.
#include "GpgHome.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <set>

using namespace pgpcompat::test;

namespace {

std::set<std::string> Names(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(KeyRingSafety, KeyGenerationKeepsAnExistingSecretKeyRing)
{
    GpgHome home;
    // What a PGP 2.6 secring.pgp holds does not matter here: it is the user's, kept byte for
    // byte. (A real one is read in the legacy tests.)
    const std::string old = std::string("\x95\x01\x02", 3) + std::string(258, '\x5a');
    WriteFile(home.file("secring.pgp"), old);
    RunResult r = home.pgp({"-kg", "-u", "Dana <dana@example.org>"}, "a long pass phrase");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(home.file("secring.pgp")), old);

    const RunResult keys = home.gpg({"--with-colons", "--list-secret-keys", "dana@example.org"});
    const auto fprAt = keys.out.find("\nfpr:");
    ASSERT_NE(fprAt, std::string::npos) << keys.out;
    const std::string fpr = keys.out.substr(fprAt + 13, 40);
    const std::string moved = home.file("secring-" + ShortId(fpr) + ".pgp");
    EXPECT_NE(r.err.find("Your secring.pgp is kept as it is"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(moved), std::string::npos) << r.err;
    const RunResult packets = RunProgram({"gpg", "--list-packets", moved});
    EXPECT_NE(packets.out.find("secret key packet"), std::string::npos) << packets.err;

    // The name the export took is not taken over either: a second key gets the next free one.
    WriteFile(home.file("secring-" + ShortId(fpr) + ".pgp"), "mine");
    r = home.pgp({"-kg", "-u", "Eli <eli@example.org>"}, "a long pass phrase");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(home.file("secring.pgp")), old);
    EXPECT_EQ(ReadFile(moved), "mine");
    home.killAgent();
}

TEST(KeyRingSafety, NoOutputReplacesOrWipesAKeyRing)
{
    GpgHome home;
    const std::string fpr = home.generate("Ann", "ann@example.org");
    WriteFile(home.file("pubring.pgp"), "public keys");
    WriteFile(home.file("secring.pgp"), "secret keys");
    WriteFile(home.file("secring"), "a file named like the ring, without extension\n");
    WriteFile(home.file("note.txt"), "note\n");
    ASSERT_EQ(home.pgp({"-ea", "note.txt", "0x" + ShortId(fpr), "+force", "-o", "note.asc"}).status,
              0);

    const struct
    {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"encrypt, default name", {"-e", "secring", "0x" + ShortId(fpr), "+force"}},
        {"encrypt, -o", {"-ea", "note.txt", "0x" + ShortId(fpr), "-o", "pubring.pgp", "+force"}},
        {"wipe the input", {"-ew", "pubring.pgp", "0x" + ShortId(fpr), "-o", "x.pgp", "+force"}},
        {"decrypt, -o", {"note.asc", "-o", "secring.pgp", "+force"}},
        {"extract", {"-kxa", "0x" + ShortId(fpr), "pubring.pgp", "+force"}},
        {"status file", {"note.asc", "-o", "n.txt", "+force", "+status=secring.pgp"}},
    };
    for (const auto& c : cases) {
        const RunResult r = home.pgp(c.args);
        EXPECT_EQ(ReadFile(home.file("pubring.pgp")), "public keys") << c.what << r.err;
        EXPECT_EQ(ReadFile(home.file("secring.pgp")), "secret keys") << c.what << r.err;
        if (std::string(c.what) != "status file") {
            EXPECT_NE(r.status, 0) << c.what;
            EXPECT_NE(r.err.find("key ring"), std::string::npos) << c.what << r.err;
        }
    }
    // Nothing half-written is left beside them.
    for (const std::string& name : Names(home.path()))
        EXPECT_EQ(name.find(".secring.pgp."), std::string::npos) << name;
    home.killAgent();
}

} // namespace
