// Where and how much a received message may make PGP write: never into PGP's or GnuPG's own
// folders, never without bound, never through a link; and a crash leaves no core file.
#include "GpgHome.h"
#include "PacketWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pgpcompat::test;

namespace {

const char* kLetter = "Meet me at the old mill.\n";

// Every entry of dir (name -> content; folders and specials by name).
std::map<std::string, std::string> Contents(const std::string& dir)
{
    std::map<std::string, std::string> files;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return files;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st
        {
        };
        const std::string path = dir + "/" + name;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files[name] = ReadFile(path);
        else
            files[name] = "(not a file)";
    }
    closedir(d);
    return files;
}

class HostileOutput : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        home = std::make_unique<GpgHome>();
        fpr = home->generate("Alice Example", "alice@example.org", "alice pass");
        WriteFile(home->file("letter.txt"), kLetter);
    }
    static void TearDownTestSuite() { home.reset(); }

    // pgpcompat as the front end starts it, in dir, with extra environment.
    static RunResult Pgp(const std::vector<std::string>& args, const std::string& dir,
                         std::map<std::string, std::string> env = {})
    {
        env.emplace("PGPPATH", home->path());
        env.emplace("PGPPASS", "alice pass");
        env.emplace("TOLVANE_TERMINAL", "none");
        std::vector<std::string> argv{PgpcompatPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, env, dir);
    }
    static std::string Folder(const std::string& name)
    {
        const std::string path = home->file(name);
        mkdir(path.c_str(), 0700);
        return path;
    }

    static std::unique_ptr<GpgHome> home;
    static std::string fpr;
};

std::unique_ptr<GpgHome> HostileOutput::home;
std::string HostileOutput::fpr;

TEST_F(HostileOutput, KeepNameNeverWritesIntoAPgpOrGnupgFolder)
{
    // The name GnuPG reads before gpg.conf: no list of names could be complete.
    ASSERT_EQ(home->gpg({"--trust-model", "always", "-e", "-r", fpr, "--set-filename",
                         "gpg.conf-2.2", "-o", home->file("planted.pgp"), home->file("letter.txt")})
                  .status,
              0);
    const std::string other = Folder("othergnupg"); // GNUPGHOME, empty so far
    const std::string marked = Folder("marked");    // a keyring of PGP 2.6 in it
    WriteFile(marked + "/pubring.pgp", "keys");
    const std::string versioned = Folder("versioned"); // only a versioned configuration
    WriteFile(versioned + "/gpg.conf-2", "# mine\n");
    const std::string linkToHome = home->file("via-link");
    symlink(home->path().c_str(), linkToHome.c_str());
    const std::string plain = Folder("plain");

    const struct
    {
        const char* name;
        std::string dir;
        std::map<std::string, std::string> env;
        bool restored;
    } cases[] = {
        {"PGP's home", home->path(), {}, false},
        {"the home through a link", linkToHome, {}, false},
        {"the home through ..", plain + "/..", {}, false},
        {"GNUPGHOME", other, {{"GNUPGHOME", other}}, false},
        {"~/.gnupg", other, {{"HOME", home->file("")}, {"GNUPGHOME", ""}}, false},
        {"a folder with a keyring", marked, {}, false},
        {"a folder with gpg.conf-2", versioned, {}, false},
        {"the agent's key folder", Folder("private-keys-v1.d"), {}, false},
        {"an ordinary folder", plain, {}, true},
    };
    // A first run writes config.txt into the home.
    ASSERT_EQ(Pgp({"-kv"}, plain).status, 0);
    // ~/.gnupg is the folder "othergnupg" when HOME is the home: a link names it so.
    symlink(other.c_str(), home->file(".gnupg").c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = Contents(c.dir);
        const RunResult r = Pgp({"-p", home->file("planted.pgp"), "+force"}, c.dir, c.env);
        const auto after = Contents(c.dir);
        if (c.restored) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(ReadFile(c.dir + "/gpg.conf-2.2"), kLetter);
            std::remove((c.dir + "/gpg.conf-2.2").c_str());
        } else {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("-p does not restore a stored file name here"), std::string::npos)
                << r.err;
            EXPECT_EQ(after, before); // not a byte, not a temporary file
        }
    }
    // An output name the user gives is the user's choice, also in the home.
    const RunResult named = Pgp({home->file("planted.pgp"), "-o", "mine.txt"}, home->path());
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(ReadFile(home->file("mine.txt")), kLetter);
}

TEST_F(HostileOutput, ACompressionBombStopsAtTheBound)
{
    // 256 MB of zeros compress to a few hundred bytes: far beyond 256:1 and past the 64 MB floor.
    // Stored for your eyes only, so that an unbounded run would also hold it all in memory.
    const std::string dir = Folder("bomb");
    const RunResult made =
        RunProgram({"sh", "-c",
                    "head -c 268435456 /dev/zero | gpg --homedir '" + home->path() +
                        "' --batch --trust-model always --compress-algo bzip2 -e -r " + fpr +
                        " --set-filename _CONSOLE -o '" + dir + "/bomb.pgp'"});
    ASSERT_EQ(made.status, 0) << made.err;
    struct stat st
    {
    };
    ASSERT_EQ(stat((dir + "/bomb.pgp").c_str(), &st), 0);
    ASSERT_LT(st.st_size, 1 << 20);

    const struct
    {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"to a named file", {"bomb.pgp", "-o", "out.txt"}},
        {"keeping the stored name", {"-p", "bomb.pgp"}},
        {"as a file filter", {"-f", "+bat"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r =
            c.args[0] == "-f"
                ? RunProgram(
                      {"sh", "-c", "'" + PgpcompatPath() + "' -f +bat -o out.txt < bomb.pgp"},
                      {{"PGPPATH", home->path()},
                       {"PGPPASS", "alice pass"},
                       {"TOLVANE_TERMINAL", "none"}},
                      dir)
                : Pgp(c.args, dir);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("expands to more than 64 MB"), std::string::npos) << r.err;
        // Nothing is left on the disk: no output, no temporary file.
        const auto left = Contents(dir);
        EXPECT_EQ(left.size(), 1u) << left.begin()->first << " ...";
    }
    // Whatever ran below this test (pgpcompat, gpg) never held the expanded message.
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "KB";

    // An ordinary message near the floor is written whole.
    const RunResult big = RunProgram({"sh", "-c",
                                      "head -c 33554432 /dev/zero | tr '\\0' x | gpg --homedir '" +
                                          home->path() + "' --batch --trust-model always -e -r " +
                                          fpr + " -o '" + dir + "/big.pgp'"});
    ASSERT_EQ(big.status, 0) << big.err;
    const RunResult r = Pgp({"big.pgp", "-o", "big.txt"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(stat((dir + "/big.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 33554432);
}

TEST_F(HostileOutput, EverySignatureOfARepeatingTextNamesItsSigner)
{
    // One text, signed by two keys, each signature repeated hundreds of times: each is checked
    // and named with its signer, from one look at the keys however many there are.
    const std::string dir = Folder("repeated");
    const std::string bob = home->generate("Bob Example", "bob@example.org");
    WriteFile(dir + "/text.txt", kLetter);
    std::string head;
    std::string signatures[2];
    const std::pair<std::string, std::string> signers[] = {{fpr, "alice pass"}, {bob, ""}};
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> args{
            "--clearsign", "-u", signers[i].first, "-o", dir + "/signed.asc", dir + "/text.txt"};
        if (!signers[i].second.empty())
            args.insert(args.begin(), {"--passphrase", signers[i].second});
        ASSERT_EQ(home->gpg(args).status, 0);
        const std::string clear = ReadFile(dir + "/signed.asc");
        const size_t armour = clear.find("-----BEGIN PGP SIGNATURE-----");
        head = clear.substr(0, armour);
        WriteFile(dir + "/sig.asc", clear.substr(armour));
        ASSERT_EQ(home->gpg({"--dearmor", "-o", dir + "/sig.bin", dir + "/sig.asc"}).status, 0);
        signatures[i] = ReadFile(dir + "/sig.bin");
    }
    std::string packets;
    for (int n = 0; n < 300; ++n)
        packets += signatures[0] + signatures[1];
    std::string block = "-----BEGIN PGP SIGNATURE-----\n\n";
    const std::string b64 = packetwriter::Base64(packets);
    for (size_t i = 0; i < b64.size(); i += 64)
        block += b64.substr(i, 64) + "\n";
    const uint32_t crc = packetwriter::Crc24(packets);
    block +=
        "=" +
        packetwriter::Base64({static_cast<char>(crc >> 16), static_cast<char>((crc >> 8) & 0xFF),
                              static_cast<char>(crc & 0xFF)}) +
        "\n-----END PGP SIGNATURE-----\n";
    WriteFile(dir + "/many.asc", head + block);

    const RunResult r = Pgp({"many.asc", "-o", "out.txt", "+status=" + dir + "/facts"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, int> lines;
    std::istringstream facts(ReadFile(dir + "/facts"));
    for (std::string line; std::getline(facts, line);)
        ++lines[line];
    EXPECT_EQ(lines["status=good"], 600);
    EXPECT_EQ(lines["fingerprint=" + fpr], 300);
    EXPECT_EQ(lines["fingerprint=" + bob], 300);
    EXPECT_EQ(lines["uid=Alice Example <alice@example.org>"], 300);
    EXPECT_EQ(lines["uid=Bob Example <bob@example.org>"], 300);
}

TEST_F(HostileOutput, WipeNeverWritesThroughALink)
{
    const std::string dir = Folder("wipe");
    const std::string target = home->file("pubring.kbx"); // what an archive's link would name
    const std::string keyring = ReadFile(target);
    ASSERT_FALSE(keyring.empty());
    const std::string outside = dir + "/outside.txt";
    WriteFile(outside, kLetter);

    const struct
    {
        const char* name;
        std::string input;
        std::string linkTo; // "": hard link to outside; "-": an ordinary file
        bool symbolic;
        const char* says;
    } cases[] = {
        {"a link to the keyring", dir + "/notes.txt", target, true, "symbolic link"},
        {"a link to a link", dir + "/chain.txt", dir + "/notes.txt", true, "symbolic link"},
        {"a second name of a file", dir + "/hard.txt", "", false, "other names"},
        {"an ordinary file", dir + "/plain.txt", "-", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.linkTo == "-")
            WriteFile(c.input, kLetter);
        else if (c.symbolic)
            ASSERT_EQ(symlink(c.linkTo.c_str(), c.input.c_str()), 0);
        else
            ASSERT_EQ(link(outside.c_str(), c.input.c_str()), 0);
        const RunResult r =
            Pgp({"-eaw", c.input, "0x" + fpr, "-o", c.input + ".asc", "+force"}, dir);
        struct stat st
        {
        };
        if (c.says) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(lstat(c.input.c_str(), &st), 0) << "the name stays";
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(lstat(c.input.c_str(), &st), 0) << "wiped and removed";
        }
        // The output is written either way; nothing outside the chosen file changed.
        EXPECT_TRUE(Exists(c.input + ".asc"));
        EXPECT_EQ(ReadFile(target), keyring);
        EXPECT_EQ(ReadFile(outside), kLetter);
    }
}

TEST_F(HostileOutput, ACrashLeavesNoCoreFile)
{
    const std::string dir = Folder("crash");
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Everything that allows a core file: a limit without bound, a file pattern, this folder.
        const rlimit any{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &any);
        dup2(input[0], STDIN_FILENO);
        close(input[1]);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        setenv("PGPPATH", home->path().c_str(), 1);
        setenv("TOLVANE_TERMINAL", "none", 1);
        // A sanitizer build catches the signal itself and aborts; let it end the process as the
        // plain build does.
        const char* asan = getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS",
               ((asan ? std::string(asan) + ":" : std::string()) + "handle_segv=0").c_str(), 1);
        const std::string exe = PgpcompatPath();
        execl(exe.c_str(), exe.c_str(), "-f", "+bat", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    // It reads its standard input (the message) once it has set its limits: wait for them, in
    // pgpcompat itself (before the exec the child still has this test's limits).
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string limits = proc + "/limits";
    const std::string exe = std::filesystem::canonical(PgpcompatPath()).string();
    bool limited = false;
    for (int i = 0; i < 100000 && !limited; ++i) {
        std::error_code error;
        if (std::filesystem::read_symlink(proc + "/exe", error).string() != exe) {
            usleep(1000);
            continue;
        }
        std::ifstream in(limits);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("Max core file size", 0) == 0)
                limited = line.find(" 0 ") != std::string::npos;
        if (!limited)
            usleep(1000);
    }
    EXPECT_TRUE(limited) << "no core limit of 0";
    kill(pid, SIGSEGV);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(input[1]);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_EQ(Contents(dir).size(), 0u);
}

} // namespace
