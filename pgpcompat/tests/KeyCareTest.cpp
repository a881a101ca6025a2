// The health of an own key as -kv +details reports it ("own:" records), and the fixes: a
// revocation certificate kept without revoking, new self-signatures, a missing subkey added, an
// extension, a backup made current. Each on a key seeded with the fault, in a real gpg home.
#include "GpgHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <sstream>

using namespace pgpcompat::test;

namespace {

const std::string kPass = "care pass 3";

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> f;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ':'))
        f.push_back(field);
    if (!line.empty() && line.back() == ':')
        f.push_back({});
    return f;
}

// The key: and own: records of one key in -kv +details.
struct Health
{
    std::string flags;
    long long backup = -1;
    long long expires = -1;
};

Health HealthOf(const GpgHome& home, const std::string& fpr)
{
    const RunResult r = home.pgp({"-kv", "+details"});
    EXPECT_EQ(r.status, 0) << r.err;
    Health h;
    bool inKey = false;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto f = Split(line);
        if (f[0] == "key") {
            inKey = f[1] == fpr;
            if (inKey)
                h.expires = std::atoll(f[4].c_str());
        } else if (f[0] == "own" && inKey && f.size() >= 3) {
            h.flags = f[1];
            h.backup = std::atoll(f[2].c_str());
        }
    }
    return h;
}

bool Has(const std::string& text, char c)
{
    return text.find(c) != std::string::npos;
}

// The hash algorithms of the newest self-signature of each user ID and subkey, in order.
std::vector<int> SelfSignatureHashes(const GpgHome& home, const std::string& fpr)
{
    const RunResult r = home.gpg({"--with-colons", "--list-sigs", fpr});
    std::vector<int> hashes;
    std::vector<long long> when;
    std::istringstream lines(r.out);
    std::string line, keyId;
    while (std::getline(lines, line)) {
        const auto f = Split(line);
        if (f[0] == "pub")
            keyId = f[4];
        else if (f[0] == "uid" || f[0] == "sub")
            hashes.push_back(0), when.push_back(0);
        else if (f[0] == "sig" && f.size() > 15 && f[4] == keyId && !hashes.empty() &&
                 std::atoll(f[5].c_str()) >= when.back())
            when.back() = std::atoll(f[5].c_str()), hashes.back() = std::atoi(f[15].c_str());
    }
    return hashes;
}

std::string Gen(const GpgHome& home, const std::vector<std::string>& extra, const std::string& uid,
                const std::string& algo, const std::string& use, const std::string& expire)
{
    std::vector<std::string> args{"--passphrase", kPass};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--quick-gen-key", uid, algo, use, expire});
    const RunResult r = home.gpg(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const RunResult list = home.gpg({"--with-colons", "--list-keys", uid});
    const auto at = list.out.find("\nfpr:");
    return at == std::string::npos ? std::string() : Split(list.out.substr(at + 1))[9];
}

} // namespace

// A key made with SHA-1 self-signatures (primary and encryption subkey) is found weak; +resign
// signs every part anew with SHA-256 and keeps each expiry.
TEST(KeyCare, ResignReplacesSha1SelfSignaturesAndKeepsTheExpiries)
{
    GpgHome home;
    const std::vector<std::string> sha1{"--cert-digest-algo", "SHA1"};
    const std::string fpr = Gen(home, sha1, "Old <old@care.example>", "rsa2048", "cert", "1y");
    ASSERT_FALSE(fpr.empty());
    std::vector<std::string> add{
        "--passphrase", kPass, "--cert-digest-algo", "SHA1", "--quick-add-key", fpr, "rsa2048",
        "encr",         "2y"};
    ASSERT_EQ(home.gpg(add).status, 0);
    ASSERT_EQ(SelfSignatureHashes(home, fpr), (std::vector<int>{2, 2}));
    const std::string listedBefore = home.gpg({"--with-colons", "-k", fpr}).out;
    const Health before = HealthOf(home, fpr);
    EXPECT_TRUE(Has(before.flags, 'w')) << before.flags;
    EXPECT_TRUE(Has(before.flags, 'e'));
    EXPECT_FALSE(Has(before.flags, 's')) << "a certify-only key does not sign data";

    home.killAgent();
    EXPECT_NE(home.pgp({"-ke", "0x" + fpr, "+resign"}, "wrong").status, 0);
    EXPECT_EQ(SelfSignatureHashes(home, fpr), (std::vector<int>{2, 2}));

    const RunResult r = home.pgp({"-ke", "0x" + fpr, "+resign"}, kPass);
    ASSERT_EQ(r.status, 0) << r.err;
    for (int hash : SelfSignatureHashes(home, fpr))
        EXPECT_GE(hash, 8) << "SHA-256 (8) or better";
    EXPECT_FALSE(Has(HealthOf(home, fpr).flags, 'w'));
    // Same key and subkey expiry dates (field 7 of pub and sub) as before.
    auto expiries = [](const std::string& listing) {
        std::string out;
        std::istringstream lines(listing);
        std::string line;
        while (std::getline(lines, line))
            if (line.rfind("pub:", 0) == 0 || line.rfind("sub:", 0) == 0)
                out += Split(line)[6] + " ";
        return out;
    };
    EXPECT_EQ(expiries(home.gpg({"--with-colons", "-k", fpr}).out), expiries(listedBefore));
}

// A key without an encryption subkey, and one without a signing part: each gets the missing
// subkey, which then works.
TEST(KeyCare, AddSubkeyGivesTheMissingUse)
{
    GpgHome home;
    const std::string signOnly = Gen(home, {}, "Sig <sig@care.example>", "ed25519", "sign", "0");
    const std::string certOnly = Gen(home, {}, "Cert <cert@care.example>", "ed25519", "cert", "0");
    EXPECT_EQ(HealthOf(home, signOnly).flags.find('e'), std::string::npos);
    EXPECT_TRUE(Has(HealthOf(home, signOnly).flags, 's'));
    EXPECT_EQ(HealthOf(home, certOnly).flags.find('s'), std::string::npos);

    RunResult r = home.pgp({"-ke", "0x" + signOnly, "+addsubkey=encrypt"}, kPass);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(HealthOf(home, signOnly).flags, 'e'));
    WriteFile(home.file("plain.txt"), "for the new subkey\n");
    r = home.gpg({"--trust-model", "always", "-r", signOnly, "-o", home.file("plain.gpg"), "-e",
                  home.file("plain.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = home.gpg({"--passphrase", kPass, "-d", home.file("plain.gpg")});
    EXPECT_EQ(r.out, "for the new subkey\n") << r.err;

    r = home.pgp({"-ke", "0x" + certOnly, "+addsubkey=sign"}, kPass);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(HealthOf(home, certOnly).flags, 's'));
    r = home.gpg({"--passphrase", kPass, "-u", certOnly, "-o", home.file("plain.sig"), "-s",
                  home.file("plain.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(home.gpg({"--verify", home.file("plain.sig")}).status, 0);

    EXPECT_NE(home.pgp({"-ke", "0x" + certOnly, "+addsubkey=auth"}, kPass).status, 0);
}

// A key that expires in ten days, that lost its revocation certificate and was never backed
// up: each fix clears its finding, and a new user ID makes the backup out of date again.
TEST(KeyCare, ExpiryRevocationAndBackupFindingsAndTheirFixes)
{
    GpgHome home;
    const std::string fpr = home.generate("Soon", "soon@care.example", kPass);
    ASSERT_EQ(home.gpg({"--passphrase", kPass, "--quick-set-expire", fpr, "10d"}).status, 0);
    std::remove(home.file("openpgp-revocs.d/" + fpr + ".rev").c_str());

    Health h = HealthOf(home, fpr);
    const long long now = std::time(nullptr);
    EXPECT_GT(h.expires, now);
    EXPECT_LE(h.expires, now + 11 * 86400);
    EXPECT_FALSE(Has(h.flags, 'r'));
    EXPECT_FALSE(Has(h.flags, 'b'));
    EXPECT_EQ(h.backup, 0);
    EXPECT_TRUE(Has(h.flags, 's') && Has(h.flags, 'e')) << h.flags;

    // The revocation certificate is made and kept; the key stays valid. (The agent forgets
    // the passphrase the seeding gave it.)
    home.killAgent();
    EXPECT_NE(home.pgp({"-kd", "0x" + fpr, "+keeprevocation"}, "wrong").status, 0);
    EXPECT_FALSE(Exists(home.file("openpgp-revocs.d/" + fpr + ".rev")));
    RunResult r = home.pgp({"-kd", "0x" + fpr, "+keeprevocation"}, kPass);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(HealthOf(home, fpr).flags, 'r'));
    EXPECT_EQ(home.gpg({"--with-colons", "-k", fpr}).out.find("pub:r:"), std::string::npos);
    const std::string kept = ReadFile(home.file("openpgp-revocs.d/" + fpr + ".rev"));
    r = home.pgp({"-kd", "0x" + fpr, "+keeprevocation"}, kPass);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(home.file("openpgp-revocs.d/" + fpr + ".rev")), kept);

    r = home.pgp({"-ke", "0x" + fpr, "+expire=1y"}, kPass);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(HealthOf(home, fpr).expires, now + 300 * 86400);

    r = home.pgp({"-kb", "0x" + fpr, "-o", "soon.asc"}, kPass);
    ASSERT_EQ(r.status, 0) << r.err;
    h = HealthOf(home, fpr);
    EXPECT_TRUE(Has(h.flags, 'b'));
    EXPECT_GE(h.backup, now);

    ASSERT_EQ(
        home.gpg({"--passphrase", kPass, "--quick-add-uid", fpr, "Soon <new@care.example>"}).status,
        0);
    const Health after = HealthOf(home, fpr);
    EXPECT_FALSE(Has(after.flags, 'b')) << "the backup predates the new user ID";
    EXPECT_EQ(after.backup, h.backup);
}
