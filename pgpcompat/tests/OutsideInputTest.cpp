// What a message or a user ID holds never decides where PGP writes or which key it takes, and
// the passphrase lives only as long as the run it was given to.
#include "GpgHome.h"
#include "PacketWriter.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>

using namespace pgpcompat::test;

namespace {

const char* kLetter = "Meet me at the old mill.\n";

// Every regular file below dir (name -> content); sockets and folders by name only.
void Snapshot(const std::string& dir, const std::string& prefix,
              std::map<std::string, std::string>& files)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        struct stat st
        {
        };
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            files[prefix + name + "/"] = "";
            Snapshot(path, prefix + name + "/", files);
        } else if (S_ISREG(st.st_mode)) {
            files[prefix + name] = ReadFile(path);
        } else {
            files[prefix + name] = "(special)";
        }
    }
    closedir(d);
}

std::map<std::string, std::string> Snapshot(const std::string& dir)
{
    std::map<std::string, std::string> files;
    Snapshot(dir, "", files);
    return files;
}

// The primary fingerprints of the home's public (or secret) keys.
std::set<std::string> Fingerprints(const GpgHome& home, bool secret)
{
    const RunResult r = home.gpg({"--with-colons", secret ? "--list-secret-keys" : "--list-keys"});
    std::set<std::string> out;
    bool primary = false;
    size_t from = 0;
    while (from < r.out.size()) {
        const size_t end = r.out.find('\n', from);
        const std::string line = r.out.substr(from, end - from);
        from = end == std::string::npos ? r.out.size() : end + 1;
        if (line.rfind("pub:", 0) == 0 || line.rfind("sec:", 0) == 0)
            primary = true;
        else if (line.rfind("fpr:", 0) == 0 && primary) {
            out.insert(line.substr(12, line.find(':', 12) - 12));
            primary = false;
        }
    }
    return out;
}

} // namespace

TEST(OutsideInput, StoredNamesNeverReachKeysOrLeaveTheFolder)
{
    GpgHome home;
    const std::string fpr = home.generate("Alice Example", "alice@example.org", "alice pass");
    // PGP runs in the home here, as an older front end started it: the worst place to restore.
    WriteFile(home.file("letter.txt"), kLetter);
    auto seal = [&](const std::string& stored) {
        return home
            .gpg({"--trust-model", "always", "-e", "-r", fpr, "--set-filename", stored, "-o",
                  home.file("named.pgp"), home.file("letter.txt")})
            .status;
    };
    // A first run writes config.txt and brings the trust database up to date.
    ASSERT_EQ(seal("warm.txt"), 0);
    ASSERT_EQ(home.pgp({"named.pgp", "-o", "warm.txt"}, "alice pass").status, 0);

    const struct
    {
        const char* stored;
        const char* restoredAs; // written into the current folder; nullptr: refused
    } cases[] = {
        {"gpg.conf", nullptr},
        {"pubring.kbx", nullptr},
        {"trustdb.gpg", nullptr},
        {"pgpcompat-sigs.cache", nullptr},
        {"gpg-agent.conf", nullptr},
        {"config.txt", nullptr},
        {"private-keys-v1.d", nullptr},
        {"S.gpg-agent", nullptr},
        {"public.kbx", nullptr},
        {"pubring.kbx.lock", nullptr},
        {"random_seed", nullptr},
        {".bashrc", nullptr},
        {"../.profile", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"", nullptr},
        {"a\nb", "a%0Ab"},
        {"Rechnung_\u202Efdp.sh", nullptr}, // shows as "Rechnung_hs.pdf"
        {"a\u2067b.txt", nullptr},
        {"zero\u200Bwidth.txt", nullptr},
        {"Bericht_\u00E4\u00DF.txt", "Bericht_\u00E4\u00DF.txt"},
        {"/etc/x", "x"},
        {"../y", "y"},
        {"ok.txt", "ok.txt"},
    };
    // In an ordinary folder the name's own rules decide.
    const std::string inbox = home.file("inbox");
    ASSERT_EQ(mkdir(inbox.c_str(), 0700), 0);
    auto restore = [&](const std::string& dir) {
        return RunProgram(
            {PgpcompatPath(), "-p", home.file("named.pgp"), "+force"},
            {{"PGPPATH", home.path()}, {"PGPPASS", "alice pass"}, {"TOLVANE_TERMINAL", "none"}},
            dir);
    };
    for (const auto& c : cases) {
        const std::string stored = c.stored;
        SCOPED_TRACE(stored);
        ASSERT_EQ(seal(stored), 0);
        std::map<std::string, std::string> before = Snapshot(home.path());
        // In the home every stored name is refused, +force (as the front end's force setting
        // adds it) or not: nothing of the home is touched.
        const RunResult inHome = restore(home.path());
        EXPECT_EQ(inHome.status, 1) << inHome.out << inHome.err;
        EXPECT_NE(inHome.err.find("Error"), std::string::npos) << inHome.err;
        const RunResult r = restore(inbox);
        std::map<std::string, std::string> after = Snapshot(home.path());
        if (c.restoredAs) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(after[std::string("inbox/") + c.restoredAs], kLetter);
            // Replacing it is asked even with +force; without a terminal the answer is no.
            const RunResult again = restore(inbox);
            EXPECT_EQ(again.status, 1) << again.err;
            after.erase(std::string("inbox/") + c.restoredAs);
            std::remove((inbox + "/" + c.restoredAs).c_str());
        } else {
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_NE(r.err.find("Error"), std::string::npos) << r.err;
        }
        std::string changed;
        for (const auto& [name, content] : after)
            if (before.count(name) == 0 || before[name] != content)
                changed += name + " ";
        for (const auto& [name, content] : before)
            if (after.count(name) == 0)
                changed += name + "(gone) ";
        EXPECT_EQ(changed, "") << "files of the home changed";
    }
    EXPECT_FALSE(Exists(home.path() + "/../y"));
    EXPECT_FALSE(Exists(home.path() + "/y"));
}

TEST(OutsideInput, TheAgentNeitherInheritsNorKeepsThePassphrase)
{
    GpgHome home;
    home.generate("Alice Example", "alice@example.org", "marker-pass-7391");
    WriteFile(home.file("letter.txt"), kLetter);
    // The agent is started by this run, so it would inherit this run's environment.
    home.killAgent();
    const RunResult signedRun =
        home.pgp({"-sa", "letter.txt", "-o", "letter.asc"}, "marker-pass-7391");
    ASSERT_EQ(signedRun.status, 0) << signedRun.err;

    const RunResult pid = RunProgram(
        {"gpg-connect-agent", "--homedir", home.path(), "--no-autostart", "GETINFO pid", "/bye"});
    ASSERT_EQ(pid.out.rfind("D ", 0), 0u) << "the agent outlived the run: " << pid.out;
    const std::string agent = pid.out.substr(2, pid.out.find('\n') - 2);
    const std::string environ = ReadFile("/proc/" + agent + "/environ");
    ASSERT_FALSE(environ.empty());
    EXPECT_EQ(environ.find("PGPPASS"), std::string::npos);
    EXPECT_EQ(environ.find("marker-pass-7391"), std::string::npos);

    // Nothing cached: signing without a passphrase fails.
    const RunResult gpgSign = home.gpg({"--pinentry-mode", "error", "--sign", "-o",
                                        home.file("again.gpg"), home.file("letter.txt")});
    EXPECT_NE(gpgSign.status, 0) << gpgSign.err;
    // And a wrong passphrase is wrong again (settings item 9 = No means no keeping).
    const RunResult wrong = home.pgp({"-sa", "letter.txt", "-o", "wrong.asc"}, "not it");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_FALSE(Exists(home.file("wrong.asc")));
}

// Forgetting the passphrase at the end of a run starts nothing: the agent is told to forget
// without starting pinentry (which would call the desktop's Secret Service and so start a
// keyring daemon writing into the user's home), and the user's home stays as it was.
TEST(OutsideInput, ForgettingThePassphraseStartsNothing)
{
    GpgHome home;
    home.generate("Alice Example", "alice@example.org", "marker-pass-7391");
    WriteFile(home.file("letter.txt"), kLetter);
    // A pinentry that only notes that it was started.
    const std::string started = home.file("pinentry-started");
    WriteFile(home.file("pinentry"), "#!/bin/sh\necho $$ >> '" + started + "'\n");
    chmod(home.file("pinentry").c_str(), 0700);
    {
        std::string conf = ReadFile(home.file("gpg-agent.conf"));
        WriteFile(home.file("gpg-agent.conf"),
                  conf + "pinentry-program " + home.file("pinentry") + "\n");
    }
    home.killAgent();
    char tmpl[] = "/tmp/pchXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string userHome = tmpl;

    const RunResult run = RunProgram({PgpcompatPath(), "-sa", "letter.txt", "-o", "letter.asc"},
                                     {{"PGPPATH", home.path()},
                                      {"PGPPASS", "marker-pass-7391"},
                                      {"TOLVANE_TERMINAL", "none"},
                                      {"HOME", userHome}},
                                     home.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(Exists(started)) << "pinentry was started: " << ReadFile(started);
    EXPECT_TRUE(Snapshot(userHome).empty());
    RunProgram({"rm", "-rf", userHome});

    // And the passphrase is gone: the agent has no key cached (KEYINFO's sixth field).
    const RunResult info = RunProgram({"gpg-connect-agent", "--homedir", home.path(),
                                       "--no-autostart", "KEYINFO --list", "/bye"});
    ASSERT_NE(info.out.find("S KEYINFO "), std::string::npos) << info.out << info.err;
    EXPECT_EQ(info.out.find(" 1 P "), std::string::npos) << info.out;
    EXPECT_FALSE(Exists(started));
}

TEST(OutsideInput, UserIdsMatchingSeveralKeysAreRefusedWithTheList)
{
    GpgHome home;
    const std::string bob1 = home.generate("Bob Example", "bob@example.org");
    const std::string bob2 = home.generate("Bob Example", "bob.work@example.org");
    const std::string bobby = home.generate("Bobby Other", "bobby@example.net");
    // Anyone can make a key whose whole user ID is the bare name, or whose address ends in
    // another's.
    const std::string bare = home.generate("Bob Example", "");
    const std::string evil = home.generate("Eve Other", "evilbob@example.org");
    ASSERT_NE(home.gpg({"--with-colons", "--list-keys", bare}).out.find(":Bob Example:"),
              std::string::npos);
    WriteFile(home.file("letter.txt"), kLetter);

    const std::vector<std::vector<std::string>> refused = {
        {"-ea", "letter.txt", "Bob", "-o", "out.asc", "+force"},
        {"-ea", "letter.txt", "Bob Example", "-o", "out.asc", "+force"},
        {"-ea", "letter.txt", "example", "-o", "out.asc", "+force"},
        {"-sa", "letter.txt", "-u", "Bob Example", "-o", "out.asc"},
        {"-sa", "letter.txt", "+myname=Bob Example", "-o", "out.asc"},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(args[2] + " " + args[3]);
        const RunResult r = home.pgp(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(Exists(home.file("out.asc")));
        EXPECT_NE(r.err.find("more than one key"), std::string::npos) << r.err;
        for (const std::string& fpr : {bob1, bob2, bare})
            EXPECT_NE(r.err.find(fpr), std::string::npos) << r.err;
    }
    // A whole e-mail address exactly one key carries, a text only one key fits, or a long key
    // id picks that key.
    const struct
    {
        std::string spec;
        std::string fpr;
    } exact[] = {
        {"bob@example.org", bob1},
        {"<BOB.WORK@example.org>", bob2},
        {"evilbob@example.org", evil},
        {"Bob Example <bob.work@example.org>", bob2},
        {"Bobby", bobby},
        {"0x" + bare.substr(24), bare},
    };
    for (const auto& c : exact) {
        SCOPED_TRACE(c.spec);
        std::remove(home.file("out.asc").c_str());
        const RunResult r = home.pgp({"-ea", "letter.txt", c.spec, "-o", "out.asc"});
        ASSERT_EQ(r.status, 0) << r.err;
        const RunResult packets =
            home.gpg({"--pinentry-mode", "cancel", "--list-packets", home.file("out.asc")});
        // The message names the key's encryption subkey.
        const std::string listing = home.gpg({"--with-colons", "--list-keys", c.fpr}).out;
        const auto sub = listing.find("\nsub:");
        ASSERT_NE(sub, std::string::npos) << listing;
        std::string field = listing.substr(sub + 1);
        for (int i = 0; i < 4; ++i)
            field = field.substr(field.find(':') + 1);
        const std::string subkeyId = field.substr(0, field.find(':'));
        const std::string all = packets.out + packets.err;
        EXPECT_NE(all.find(subkeyId), std::string::npos) << "encrypted to the wrong key: " << all;
    }
}

TEST(OutsideInput, KeyAddsTakeSecretKeysOnlyWhenAskedFor)
{
    GpgHome source;
    const std::string alice = source.generate("Alice Example", "alice@example.org");
    const std::string mallory = source.generate("Mallory Example", "mallory@example.org");
    const std::string publicBlock = source.exportKey(alice);
    const std::string secretBlock = source.gpg({"--armor", "--export-secret-keys", mallory}).out;
    ASSERT_NE(secretBlock.find("PRIVATE KEY BLOCK"), std::string::npos);
    std::string disguised = secretBlock;
    for (const char* edge : {"BEGIN", "END"}) {
        const std::string from = std::string("-----") + edge + " PGP PRIVATE KEY BLOCK";
        disguised.replace(disguised.find(from), from.size(),
                          std::string("-----") + edge + " PGP PUBLIC KEY BLOCK");
    }
    const std::string binarySecret = source.gpg({"--export-secret-keys", mallory}).out;
    ASSERT_FALSE(binarySecret.empty());

    const struct
    {
        const char* name;
        std::string file;
        bool alicePublic; // the public block beside it is added
    } cases[] = {
        {"a secret block beside a public one", publicBlock + "\n" + secretBlock, true},
        {"a secret block labelled public", publicBlock + "\n" + disguised, true},
        {"a binary secret key file", binarySecret, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GpgHome fresh;
        WriteFile(fresh.file("keys.asc"), c.file);
        RunResult r = fresh.pgp({"-ka", fresh.file("keys.asc")});
        EXPECT_EQ(r.status, c.alicePublic ? 0 : 1) << r.err;
        EXPECT_NE(r.err.find("secret key"), std::string::npos) << r.err;
        EXPECT_EQ(fresh.gpg({"--list-keys", alice}).status, c.alicePublic ? 0 : 2);
        EXPECT_NE(fresh.gpg({"--list-secret-keys", mallory}).status, 0);
        EXPECT_NE(fresh.gpg({"--list-keys", mallory}).status, 0);

        // Asked for explicitly: the secret key comes in.
        r = fresh.pgp({"-ka", fresh.file("keys.asc"), "+secretkeys"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fresh.gpg({"--list-secret-keys", mallory}).status, 0);
    }
}

// -ka decides on what gpg reads: keys inside a compressed packet count, an armour gpg reads
// despite a blank in it counts, and only the keys asked for with +onlykeys come in.
TEST(OutsideInput, KeyAddsDecideOnWhatGnuPGReads)
{
    using namespace packetwriter;
    GpgHome source;
    const std::string alice = source.generate("Alice Example", "alice@example.org");
    const std::string mallory = source.generate("Mallory Example", "mallory@example.org");
    const std::string carol = source.generate("Carol Example", "alice@example.org");
    const std::string a = source.gpg({"--export", alice}).out;
    const std::string c = source.gpg({"--export", carol}).out;
    const std::string m = source.gpg({"--export", mallory}).out;
    const std::string secret = source.gpg({"--export-secret-keys", mallory}).out;
    ASSERT_FALSE(a.empty() || c.empty() || secret.empty());
    const std::string onlyAlice = "+onlykeys=" + alice;
    // Three million user IDs of one letter: a few bytes compressed, gigabytes and minutes in gpg.
    std::string userIds;
    for (int i = 0; i < 3000000; ++i)
        userIds += std::string("\xb4\x01x", 3);

    const struct
    {
        const char* name;
        std::string file;
        std::vector<std::string> options;
        int status;
        std::set<std::string> publicKeys; // the keyring afterwards
        std::set<std::string> secretKeys;
    } cases[] = {
        {"a secret key zipped after a public key", Armor(a + Compressed(secret)), {}, 1, {}, {}},
        {"the same stored, in a binary file",
         a + Compressed(secret, Compression::Stored),
         {},
         1,
         {},
         {}},
        {"the same two levels deep", Armor(a + Compressed(Compressed(secret))), {}, 1, {}, {}},
        {"a secret key behind a blank in its base64, labelled public",
         Armor(secret, "PUBLIC", " ") + Armor(a),
         {},
         0,
         {alice},
         {}},
        {"the same with a CR", Armor(secret, "PUBLIC", "\r") + Armor(a), {}, 0, {alice}, {}},
        {"an impostor zipped behind the key asked for",
         Armor(a + Compressed(c)),
         {onlyAlice},
         1,
         {},
         {}},
        {"an impostor in a block of its own", Armor(a) + Armor(c), {onlyAlice}, 1, {}, {}},
        {"only the key asked for", Armor(a), {onlyAlice}, 0, {alice}, {}},
        {"asked for by a long key id",
         Armor(a),
         {"+onlykeys=0x" + alice.substr(24)},
         0,
         {alice},
         {}},
        {"without +onlykeys gpg's reading is added",
         Armor(a + Compressed(c)),
         {},
         0,
         {alice, carol},
         {}},
        {"secret keys asked for",
         Armor(a + Compressed(secret)),
         {"+secretkeys"},
         0,
         {alice, mallory},
         {mallory}},
        {"a key unpacking into millions of user IDs", a + Compressed(userIds), {}, 1, {}, {}},
        {"a literal packet beside a key is not added",
         Armor(m + Write(11, std::string("b\0\0\0\0\0x", 7))),
         {},
         0,
         {mallory},
         {}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        GpgHome fresh;
        WriteFile(fresh.file("keys.asc"), t.file);
        std::vector<std::string> args{"-ka", fresh.file("keys.asc")};
        args.insert(args.end(), t.options.begin(), t.options.end());
        const RunResult r = fresh.pgp(args);
        EXPECT_EQ(r.status, t.status) << r.err;
        EXPECT_EQ(Fingerprints(fresh, false), t.publicKeys) << r.err;
        EXPECT_EQ(Fingerprints(fresh, true), t.secretKeys) << r.err;
    }
}
