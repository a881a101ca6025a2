// A PGP 2.6 user's keys and messages, made from the standards by make_pgp2_material.py, read
// through pgpcompat with real gpg1 and gpg; the user's rings stay byte for byte as they were.
#include "GpgHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace pgpcompat::test;

namespace {

const char* const kMark = "*** PGP 2.x key: read only ***";
const char* const kNote = "This is a PGP 2.x signature (MD5): weaker than today's; it proves less.";

// The material, made once for all tests.
const std::string& Material()
{
    static const std::string dir = [] {
        char tmpl[] = "/tmp/pgp2-material.XXXXXX";
        const std::string d = mkdtemp(tmpl);
        const RunResult r = RunProgram({"python3", PGP2_MATERIAL_SCRIPT, d});
        if (r.status != 0)
            throw std::runtime_error("the material could not be made: " + r.err);
        return d;
    }();
    return dir;
}

std::string Fact(const std::string& name)
{
    const std::string facts = ReadFile(Material() + "/facts.txt");
    const auto at = facts.find(name + "=");
    return facts.substr(at + name.size() + 1, facts.find('\n', at) - at - name.size() - 1);
}

// A PGP home holding the user's 2.6 rings (and the messages), and pgpcompat run in it.
struct LegacyHome
{
    GpgHome home;
    std::string pubring, secring;

    explicit LegacyHome(bool withRings = true)
    {
        for (const char* f : {"quinn.asc", "enc.pgp", "encsigned.asc", "conv.pgp", "clear.asc",
                              "signed.pgp", "detached.txt", "detached.sig"})
            WriteFile(home.file(f), ReadFile(Material() + "/" + f));
        if (withRings) {
            pubring = ReadFile(Material() + "/pubring.pgp");
            secring = ReadFile(Material() + "/secring.pgp");
            WriteFile(home.file("pubring.pgp"), pubring);
            WriteFile(home.file("secring.pgp"), secring);
        }
    }
    ~LegacyHome() { home.killAgent(); }

    RunResult pgp(const std::vector<std::string>& args, const std::string& pass = {},
                  std::map<std::string, std::string> env = {}) const
    {
        env.emplace("PGPPATH", home.path());
        env.emplace("PGPPASS", pass);
        env.emplace("TOLVANE_TERMINAL", "none");
        std::vector<std::string> argv{PgpcompatPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, env, home.path());
    }
    void expectRingsUnchanged(const std::string& what) const
    {
        if (pubring.empty())
            return;
        EXPECT_EQ(ReadFile(home.file("pubring.pgp")), pubring) << what;
        EXPECT_EQ(ReadFile(home.file("secring.pgp")), secring) << what;
    }
};

bool Holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(Legacy, MessagesOpenAndAreLabelled)
{
    const struct
    {
        const char* what;
        std::vector<std::string> args;
        const char* pass;
        const char* output;    // the plaintext file and what it holds
        const char* plaintext; //
        bool encrypted;        // the facts say encrypted, integrity no
        bool signedByQuinn;    // a good PGP 2.x signature, with its note
    } cases[] = {
        {"decrypt to own key",
         {"enc.pgp", "-o", "o1.txt"},
         "pat pass",
         "o1.txt",
         "to Pat\n",
         true,
         false},
        {"signed and encrypted",
         {"encsigned.asc", "-o", "o2.txt"},
         "pat pass",
         "o2.txt",
         "to Pat, signed by Quinn\n",
         true,
         true},
        {"conventional",
         {"conv.pgp", "-o", "o3.txt"},
         "conv pass",
         "o3.txt",
         "conventional\n",
         true,
         false},
        {"clear-signed",
         {"clear.asc", "-o", "o4.txt"},
         "",
         "o4.txt",
         "Clear text\n- dashed line\nlast line\n",
         false,
         true},
        {"signed", {"signed.pgp", "-o", "o5.txt"}, "", "o5.txt", "signed by Quinn\n", false, true},
        {"detached", {"detached.sig", "detached.txt"}, "", nullptr, nullptr, false, true},
    };
    LegacyHome h;
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("+status=facts");
        const RunResult r = h.pgp(args, c.pass);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        if (c.output) {
            EXPECT_EQ(ReadFile(h.home.file(c.output)), c.plaintext) << c.what;
        }
        const std::string facts = ReadFile(h.home.file("facts"));
        if (c.encrypted) {
            EXPECT_TRUE(Holds(facts, "encrypted=yes\nintegrity=no\ncipher=IDEA.CFB\n")) << facts;
            EXPECT_TRUE(Holds(facts, "legacy=pgp2\n")) << facts;
            EXPECT_TRUE(Holds(r.err, "Not protected against changes (PGP 2.x message)"))
                << c.what << r.err;
        }
        if (c.signedByQuinn) {
            EXPECT_TRUE(Holds(r.out, "Good signature from user \"Quinn Legacy "
                                     "<quinn@legacy.example>\"."))
                << c.what << r.out;
            EXPECT_TRUE(Holds(r.out, kNote)) << c.what << r.out;
            EXPECT_TRUE(Holds(facts, "status=good\nfingerprint=" + Fact("quinn_fpr") +
                                         "\nkeyid=" + Fact("quinn_keyid")))
                << c.what << facts;
            EXPECT_TRUE(Holds(facts, "validity=not-certified\nlegacy=pgp2\n")) << facts;
        } else {
            EXPECT_FALSE(Holds(facts, "signature=")) << c.what << facts;
        }
        h.expectRingsUnchanged(c.what);
    }
    // The refusal of today's unprotected messages is not what PGP 2.x messages meet.
    EXPECT_FALSE(Holds(ReadFile(h.home.file("facts")), "refused="));
}

TEST(Legacy, FailuresSayWhy)
{
    LegacyHome h;
    WriteFile(h.home.file("detached.txt"), "detached data, altered\n");
    WriteFile(h.home.file("note.txt"), "new\n");
    const struct
    {
        const char* what;
        std::vector<std::string> args;
        const char* pass;
        const char* says;
    } cases[] = {
        {"wrong pass phrase", {"enc.pgp", "-o", "x1.txt"}, "not it", "Bad pass phrase"},
        {"no pass phrase", {"conv.pgp", "-o", "x2.txt"}, "", "No pass phrase available"},
        {"altered data", {"detached.sig", "detached.txt"}, "", kNote},
        {"encrypt to a 2.6 key",
         {"-ea", "note.txt", "Pat Legacy"},
         "",
         "Ask its owner for a "
         "current key"},
        {"sign with a 2.6 key",
         {"-sa", "note.txt", "-u", "0x" + Fact("pat_keyid")},
         "pat pass",
         "Make a current key with -kg"},
    };
    for (const auto& c : cases) {
        const RunResult r = h.pgp(c.args, c.pass);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_TRUE(Holds(r.out + r.err, c.says)) << c.what << "\n" << r.out << r.err;
        EXPECT_FALSE(Holds(r.out + r.err, "General error")) << c.what;
        h.expectRingsUnchanged(c.what);
    }
    EXPECT_FALSE(Exists(h.home.file("x1.txt")));
    EXPECT_FALSE(Exists(h.home.file("note.asc")));
    const RunResult bad = h.pgp({"detached.sig", "detached.txt"});
    EXPECT_TRUE(Holds(bad.out, "Bad signature from user \"Quinn Legacy")) << bad.out;
}

TEST(Legacy, KeysAreListedMarkedAndAddedToARingOfItsOwn)
{
    LegacyHome h;
    RunResult r = h.pgp({"-kv"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string patLine = "pub  1024/" + Fact("pat_keyid").substr(8) +
                                " 1994/06/16 Pat Legacy "
                                "<pat@legacy.example>";
    EXPECT_TRUE(Holds(r.out, patLine)) << r.out;
    EXPECT_TRUE(
        Holds(r.out, "Quinn Legacy <quinn@legacy.example>\n" + std::string(29, ' ') + kMark + "\n"))
        << r.out;
    EXPECT_TRUE(Holds(r.out, "2 matching keys found.")) << r.out;
    r = h.pgp({"-kc", "0x" + Fact("quinn_keyid").substr(8)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Holds(r.out, "sig!")) << r.out;
    EXPECT_TRUE(Holds(r.out, "1 matching key found.")) << r.out;
    h.expectRingsUnchanged("list");

    // A home without 2.6 rings: Quinn's key is added to pgpcompat's own legacy ring, which is
    // then read for his signatures.
    LegacyHome fresh(false);
    r = fresh.pgp({"-ka", "quinn.asc"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Holds(r.err, "pgpcompat-legacy.pgp")) << r.err;
    EXPECT_FALSE(Exists(fresh.home.file("pubring.pgp")));
    EXPECT_TRUE(Holds(fresh.pgp({"-kv"}).out, kMark));
    r = fresh.pgp({"detached.sig", "detached.txt"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Holds(r.out, "Good signature from user \"Quinn Legacy")) << r.out;
    // Adding it again changes nothing.
    const std::string own = ReadFile(fresh.home.file("pgpcompat-legacy.pgp"));
    r = fresh.pgp({"-ka", "quinn.asc"});
    EXPECT_TRUE(Holds(r.err, "unchanged: 1")) << r.err;
    EXPECT_EQ(ReadFile(fresh.home.file("pgpcompat-legacy.pgp")), own);
}

TEST(Legacy, MissingEngineAndDamagedRingAreTold)
{
    {
        LegacyHome h;
        const std::map<std::string, std::string> absent{{"PGPCOMPAT_GPG1", "/nonexistent/gpg1"}};
        for (const auto& args : {std::vector<std::string>{"enc.pgp", "-o", "y.txt"},
                                 std::vector<std::string>{"clear.asc", "-o", "y.txt"},
                                 std::vector<std::string>{"-kv"}}) {
            const RunResult r = h.pgp(args, "pat pass", absent);
            EXPECT_EQ(r.status, 1) << args[0];
            EXPECT_TRUE(Holds(r.err, "install the gnupg1 package")) << args[0] << r.err;
        }
        EXPECT_FALSE(Exists(h.home.file("y.txt")));
        h.expectRingsUnchanged("gnupg1 absent");
    }
    {
        LegacyHome h;
        // Cut inside Quinn's key: Pat's key stays readable, the ring is damaged.
        const std::string cut = h.pubring.substr(0, h.pubring.size() - 40);
        WriteFile(h.home.file("pubring.pgp"), cut);
        h.pubring = cut;
        RunResult r = h.pgp({"-kv"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Holds(r.err, "pubring.pgp' cannot be read because")) << r.err;
        EXPECT_TRUE(Holds(r.out, "Pat Legacy")) << r.out;
        r = h.pgp({"detached.sig", "detached.txt"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Holds(r.out + r.err, "pubring.pgp' cannot be read because")) << r.out << r.err;
        EXPECT_FALSE(Holds(r.out + r.err, "General error"));
        h.expectRingsUnchanged("damaged ring");
    }
}

TEST(Legacy, KeyGenerationBesideA26SecretRing)
{
    LegacyHome h;
    RunResult r = h.pgp({"-kg", "-u", "Pat Today <pat@today.example>"}, "new pass");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Holds(r.err, "Your secring.pgp is kept as it is")) << r.err;
    h.expectRingsUnchanged("-kg");
    // The old key still opens its messages; the new one is today's.
    r = h.pgp({"enc.pgp", "-o", "z.txt"}, "pat pass");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(h.home.file("z.txt")), "to Pat\n");
    h.expectRingsUnchanged("-kg, then decrypt");
}

} // namespace
