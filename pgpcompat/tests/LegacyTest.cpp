// A PGP 2.6 user's keys and messages, made from the standards by make_pgp2_material.py, read
// through pgpcompat with real gpg1 and gpg; the user's rings stay byte for byte as they were.
#include "GpgHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// A PGP home holding the user's 2.6 rings (and the messages), and pgpcompat run in it with a
// temporary folder of its own, where gpg1's scratch home is made.
struct LegacyHome
{
    GpgHome home;
    std::string pubring, secring;
    std::string tmp = [] {
        char tmpl[] = "/tmp/legacy-tmp.XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();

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
    ~LegacyHome()
    {
        home.killAgent();
        RunProgram({"rm", "-rf", tmp});
    }

    RunResult pgp(const std::vector<std::string>& args, const std::string& pass = {},
                  std::map<std::string, std::string> env = {}) const
    {
        env.emplace("PGPPATH", home.path());
        env.emplace("PGPPASS", pass);
        env.emplace("TOLVANE_TERMINAL", "none");
        env.emplace("TMPDIR", tmp);
        std::vector<std::string> argv{PgpcompatPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, env, home.path());
    }
    // The rings as they were, and no scratch home left behind, whatever the run's end.
    void expectRingsUnchanged(const std::string& what) const
    {
        EXPECT_EQ(Entries(tmp), std::vector<std::string>()) << what;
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
    WriteFile(h.home.file("old-secret.pgp"), h.secring);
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
         "ask its owner for a "
         "current key"},
        {"add a 2.6 secret key",
         {"-ka", "old-secret.pgp", "+secretkeys"},
         "",
         "read only from secring.pgp in the PGP home, never added"},
        {"sign with a 2.6 key",
         {"-sa", "note.txt", "-u", "0x" + Fact("pat_keyid")},
         "pat pass",
         "make a current key with -kg"},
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
        // Larger than any real ring: told as such, not read whole.
        ASSERT_EQ(truncate(h.home.file("pubring.pgp").c_str(), 300 << 20), 0);
        h.pubring.clear();
        RunResult r = h.pgp({"-kv"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Holds(r.err, "pubring.pgp' cannot be read because it is larger than 256 MB"))
            << r.err;
        // gpg1 reads a secret key only beside its public key: the message says which ring.
        r = h.pgp({"enc.pgp", "-o", "y.txt"}, "pat pass");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Holds(r.err, "pubring.pgp' cannot be read because it is larger")) << r.err;
        EXPECT_FALSE(Exists(h.home.file("y.txt")));
        EXPECT_EQ(ReadFile(h.home.file("secring.pgp")), h.secring);
        h.expectRingsUnchanged("huge ring");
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

// What a user does next with a 2.6 key: it is passed on with -kx as it is; the commands that
// would change, certify or remove it say that it is read only and where it stays.
TEST(Legacy, KeyCommandsLeaveA26KeyAsItIs)
{
    const char* const readOnly = "is a PGP 2.x key, read only here";
    LegacyHome h;
    const struct
    {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {"extract", {"-kx", "Quinn", "quinn-out"}, 0, "Key extracted to file 'quinn-out.pgp'"},
        {"extract armoured",
         {"-kxa", "0X" + Fact("quinn_keyid").substr(8), "quinn-out.asc"},
         0,
         "Key extracted to file 'quinn-out.asc'"},
        {"extract onto a ring",
         {"-kxa", "Quinn", "pubring.pgp", "+force"},
         1,
         "is a key ring; it is never replaced"},
        {"remove", {"-kr", "Quinn", "+force"}, 1, readOnly + std::string(": ")},
        {"certify", {"-ks", "Quinn", "+force"}, 1, readOnly},
        {"expiry", {"-ke", "Pat", "+expire=1y"}, 1, readOnly},
        {"disable",
         {"-kd", "0x" + Fact("pat_keyid")},
         1,
         "stays as it is in '" + h.home.file("pubring.pgp")},
    };
    for (const auto& c : cases) {
        const RunResult r = h.pgp(c.args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_TRUE(Holds(r.err, c.says)) << c.what << "\n" << r.err;
        EXPECT_FALSE(Holds(r.err, "not found")) << c.what << "\n" << r.err;
        h.expectRingsUnchanged(c.what);
    }
    // The binary extract is Quinn's version-3 key packet first.
    const std::string bin = ReadFile(h.home.file("quinn-out.pgp"));
    ASSERT_GT(bin.size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>(bin[0]) & 0xfc, 0x98) << "a public key packet";
    EXPECT_EQ(bin[(bin[0] & 3) == 0 ? 2 : 3], '\x03') << "version 3";
    // The armoured one is enough for another home to check Quinn's signatures.
    LegacyHome other(false);
    WriteFile(other.home.file("quinn-out.asc"), ReadFile(h.home.file("quinn-out.asc")));
    RunResult r = other.pgp({"-ka", "quinn-out.asc"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = other.pgp({"detached.sig", "detached.txt"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Holds(r.out, "Good signature from user \"Quinn Legacy")) << r.out;
    other.expectRingsUnchanged("extracted key added");
}

// A 2.6 signature whose key is in no ring: the key is said to be missing, as for today's
// signatures, never "General error".
TEST(Legacy, ASignatureWhoseKeyIsMissingSaysSo)
{
    LegacyHome h(false);
    for (const auto& args : {std::vector<std::string>{"clear.asc", "-o", "c.txt"},
                             std::vector<std::string>{"signed.pgp", "-o", "s.txt"},
                             std::vector<std::string>{"detached.sig", "detached.txt"}}) {
        const RunResult r = h.pgp(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_TRUE(Holds(r.out + r.err, "Key matching expected Key ID " +
                                             Fact("quinn_keyid").substr(8) + " not found"))
            << args[0] << "\n"
            << r.out << r.err;
        EXPECT_FALSE(Holds(r.out + r.err, "General error")) << args[0];
        h.expectRingsUnchanged(args[0]);
    }
}

// A today's message without integrity protection, given a session key packet naming the 2.6
// key, is not opened by gpg1 past the refusal of such messages, even when the 2.6 rings also
// hold the today's key pair (as an earlier -kg left them) with the same pass phrase.
TEST(Legacy, ATodaysUnprotectedMessageIsNotOpenedAsA26One)
{
    // The today's key and its message, made with gpg1: GnuPG 2 no longer makes such messages.
    GpgHome maker;
    auto gpg1 = [&](std::vector<std::string> args, const std::string& input = {}) {
        std::vector<std::string> argv{"gpg1",         "--homedir", maker.path(),
                                      "--no-options", "--batch",   "--no-tty"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, {}, maker.path(), input);
    };
    ASSERT_EQ(gpg1({"--gen-key"}, "Key-Type: RSA\nKey-Length: 1024\nSubkey-Type: RSA\n"
                                  "Subkey-Length: 1024\nName-Real: Terry Today\n"
                                  "Passphrase: pat pass\n%commit\n")
                  .status,
              0);
    WriteFile(maker.file("plain.txt"), "for the today's key only\n");
    ASSERT_EQ(gpg1({"--trust-model", "always", "--disable-mdc", "--cipher-algo", "AES", "-r",
                    "Terry Today", "-o", "msg.gpg", "-e", "plain.txt"})
                  .status,
              0);
    // First, a session key packet (version 3, RSA) naming Pat's 2.6 key, its content noise.
    std::string body = "\x03";
    const std::string patId = Fact("pat_keyid");
    for (size_t i = 0; i < patId.size(); i += 2)
        body += static_cast<char>(std::stoi(patId.substr(i, 2), nullptr, 16));
    body += std::string("\x01\x04\x00", 3) + std::string(128, '\x5a');
    const std::string crafted = std::string("\x85", 1) + static_cast<char>(body.size() >> 8) +
                                static_cast<char>(body.size() & 0xff) + body +
                                ReadFile(maker.file("msg.gpg"));

    LegacyHome h;
    h.pubring += gpg1({"--export"}).out;
    h.secring += gpg1({"--export-secret-keys"}).out;
    WriteFile(h.home.file("pubring.pgp"), h.pubring);
    WriteFile(h.home.file("secring.pgp"), h.secring);
    WriteFile(h.home.file("crafted.gpg"), crafted);
    RunResult r = h.pgp({"crafted.gpg", "-o", "crafted.txt"}, "pat pass");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(Exists(h.home.file("crafted.txt")));
    EXPECT_FALSE(Holds(r.out + r.err, "today's key only")) << r.out << r.err;
    EXPECT_FALSE(Holds(r.err, "(PGP 2.x message): it may")) << r.err;
    h.expectRingsUnchanged("crafted");
    // The 2.6 message still opens from the same rings.
    r = h.pgp({"enc.pgp", "-o", "o.txt"}, "pat pass");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(h.home.file("o.txt")), "to Pat\n");
    h.expectRingsUnchanged("2.6 message beside the today's key");
}

// Ended by SIGTERM, SIGINT or SIGHUP while gpg1 works: its scratch home (the owner's only, its
// copies of the rings too) goes with the run, and the rings stay as they were.
TEST(Legacy, ScratchHomeGoesOnEverySignal)
{
    LegacyHome h;
    // A gpg1 that tells where its home is, then waits to be ended.
    const std::string slow = h.home.file("slow-gpg1");
    WriteFile(slow, "#!/bin/sh\nprintf '%s' \"$2\" > \"$0.home\"\nexec sleep 120\n");
    ASSERT_EQ(chmod(slow.c_str(), 0700), 0);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        unlink((slow + ".home").c_str());
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("PGPPATH", h.home.path().c_str(), 1);
            setenv("PGPPASS", "pat pass", 1);
            setenv("TOLVANE_TERMINAL", "none", 1);
            setenv("TMPDIR", h.tmp.c_str(), 1);
            setenv("PGPCOMPAT_GPG1", slow.c_str(), 1);
            const int null = open("/dev/null", O_WRONLY);
            if (chdir(h.home.path().c_str()) != 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
                _exit(126);
            const std::string program = PgpcompatPath();
            execl(program.c_str(), program.c_str(), "enc.pgp", "-o", "sig.txt",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        for (int i = 0; i < 1200 && ReadFile(slow + ".home").empty(); ++i)
            usleep(50000);
        const std::string scratch = ReadFile(slow + ".home");
        ASSERT_FALSE(scratch.empty());
        struct stat st
        {
        };
        ASSERT_EQ(stat(scratch.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        for (const std::string& name : Entries(scratch)) {
            ASSERT_EQ(stat((scratch + "/" + name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        }
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_FALSE(Exists(scratch));
        EXPECT_FALSE(Exists(h.home.file("sig.txt")));
        h.expectRingsUnchanged("signal");
    }
}

} // namespace
