// -kb writes a backup only after it restored and worked in a scratch home; -ka +secretkeys
// restores it and refuses one that is damaged or incomplete. Real gpg homes throughout.
#include "GpgHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

using namespace pgpcompat::test;

namespace {

const std::string kPass = "backup pass 7";

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The fingerprints of the key's parts whose secret gpg holds in home ('+' in field 15).
std::vector<std::string> HeldSecrets(const GpgHome& home)
{
    const RunResult r = home.gpg({"--with-colons", "-K"});
    std::vector<std::string> fprs;
    bool held = false;
    size_t at = 0;
    while (at < r.out.size()) {
        const size_t end = r.out.find('\n', at);
        const std::string line = r.out.substr(at, end - at);
        at = end == std::string::npos ? r.out.size() : end + 1;
        std::vector<std::string> f;
        size_t p = 0;
        while (true) {
            const size_t c = line.find(':', p);
            f.push_back(line.substr(p, c - p));
            if (c == std::string::npos)
                break;
            p = c + 1;
        }
        if (f[0] == "sec" || f[0] == "ssb")
            held = f.size() > 14 && f[14] == "+";
        else if (f[0] == "fpr" && held && f.size() > 9)
            fprs.push_back(f[9]), held = false;
    }
    return fprs;
}

bool Revoked(const GpgHome& home)
{
    return Has("\n" + home.gpg({"--with-colons", "-k"}).out, "\npub:r:");
}

// One key with a signing and an encryption subkey besides its primary, backed up once for the
// whole suite (every gpg step is slow on a busy machine).
class Backup : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        home_ = new GpgHome;
        fpr_ = home_->generate("Ann Backup", "ann@backup.example", kPass);
        const RunResult add =
            home_->gpg({"--passphrase", kPass, "--quick-add-key", fpr_, "ed25519", "sign"});
        ASSERT_EQ(add.status, 0) << add.err;
        const RunResult r = home_->pgp(
            {"-kb", "ann@backup.example", "-o", "ann-backup.asc", "+paper=ann-paper.txt"}, kPass);
        status_ = r.status;
        messages_ = r.err;
        backup_ = Exists(home_->file("ann-backup.asc")) ? ReadFile(home_->file("ann-backup.asc"))
                                                        : std::string();
        paper_ = Exists(home_->file("ann-paper.txt")) ? ReadFile(home_->file("ann-paper.txt"))
                                                      : std::string();
        home_->killAgent();
    }
    static void TearDownTestSuite()
    {
        delete home_;
        home_ = nullptr;
    }

    void SetUp() override { ASSERT_EQ(status_, 0) << messages_; }

    static std::vector<std::string> Parts() { return HeldSecrets(*home_); }

    static GpgHome* home_;
    static std::string fpr_, backup_, paper_, messages_;
    static int status_;
};

GpgHome* Backup::home_ = nullptr;
std::string Backup::fpr_, Backup::backup_, Backup::paper_, Backup::messages_;
int Backup::status_ = -1;

TEST_F(Backup, RestoresIntoAFreshHomeWhereBothSubkeysWork)
{
    const auto parts = Parts();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_TRUE(Has(messages_, "Backup verified"));
    EXPECT_TRUE(Has(messages_, "signed with " + parts[0]) ||
                Has(messages_, "signed with " + parts[2]));
    struct stat st
    {
    };
    ASSERT_EQ(stat(home_->file("ann-backup.asc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(Has(backup_, "-----BEGIN PGP PRIVATE KEY BLOCK-----"));
    EXPECT_TRUE(Has(backup_, "\n-----BEGIN PGP PUBLIC KEY BLOCK-----"));
    EXPECT_TRUE(Has(backup_, "\n:-----BEGIN PGP PUBLIC KEY BLOCK-----\nComment: This is a "
                             "revocation certificate"));

    GpgHome fresh;
    WriteFile(fresh.file("backup.asc"), backup_);
    const RunResult r = fresh.pgp({"-ka", "backup.asc", "+secretkeys"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& f : parts)
        EXPECT_TRUE(Has(r.err, f)) << r.err;
    EXPECT_EQ(HeldSecrets(fresh), parts);
    EXPECT_FALSE(Revoked(fresh)) << "the revocation certificate must stay unused";
    EXPECT_TRUE(Exists(fresh.file("openpgp-revocs.d/" + fpr_ + ".rev")));

    // Both subkeys work there, each on its own ("!"), with the passphrase.
    WriteFile(fresh.file("note.txt"), "restored\n");
    const RunResult sig = fresh.gpg({"--passphrase", kPass, "-u", parts[2] + "!", "-o",
                                     fresh.file("note.sig"), "-b", fresh.file("note.txt")});
    ASSERT_EQ(sig.status, 0) << sig.err;
    EXPECT_TRUE(Has(
        fresh.gpg({"--status-fd", "1", "--verify", fresh.file("note.sig"), fresh.file("note.txt")})
            .out,
        "VALIDSIG " + parts[2]));
    ASSERT_EQ(fresh
                  .gpg({"--trust-model", "always", "-r", parts[1] + "!", "-o",
                        fresh.file("note.gpg"), "-e", fresh.file("note.txt")})
                  .status,
              0);
    const RunResult dec = fresh.pgp({"note.gpg", "-o", "note.out"}, kPass);
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(ReadFile(fresh.file("note.out")), "restored\n");
}

// Whoever imports the file without asking for secret keys, with gpg or with -ka, gets the public
// key, never the revocation.
TEST_F(Backup, ImportingTheBackupNeverRevokesTheKey)
{
    GpgHome viaGpg, viaKa;
    WriteFile(viaGpg.file("b.asc"), backup_);
    WriteFile(viaKa.file("b.asc"), backup_);
    viaGpg.gpg({"--import", viaGpg.file("b.asc")});
    EXPECT_FALSE(Revoked(viaGpg));
    const RunResult r = viaKa.pgp({"-ka", "b.asc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(viaKa.gpg({"--with-colons", "-k"}).out, fpr_));
    EXPECT_FALSE(Revoked(viaKa));
    EXPECT_TRUE(HeldSecrets(viaKa).empty());
}

// Each fault is named, and nothing reaches the keyring.
TEST_F(Backup, DamagedOrIncompleteBackupsAreRefused)
{
    const auto privateEnd = backup_.find("-----END PGP PRIVATE KEY BLOCK-----");
    ASSERT_NE(privateEnd, std::string::npos);

    // A backup whose secret key block lacks the encryption subkey: made from a home where that
    // subkey's secret part was removed (gpg exports it as a stub).
    GpgHome lacking;
    WriteFile(lacking.file("b.asc"), backup_);
    lacking.gpg({"--import", lacking.file("b.asc")});
    const std::string encSub = Parts()[1];
    ASSERT_EQ(lacking.gpg({"--delete-secret-keys", encSub + "!"}).status, 0);
    const RunResult stub =
        lacking.gpg({"--passphrase", kPass, "--armor", "--export-secret-keys", fpr_});
    ASSERT_EQ(stub.status, 0) << stub.err;
    const auto privateBegin = backup_.find("-----BEGIN PGP PRIVATE KEY BLOCK-----");
    const std::string endLine = "-----END PGP PRIVATE KEY BLOCK-----\n";
    std::string missingSubkey = backup_;
    missingSubkey.replace(privateBegin, privateEnd + endLine.size() - privateBegin, stub.out);

    std::string flipped = backup_;
    const auto body = backup_.find("\n\n", privateBegin) + 10;
    flipped[body] = flipped[body] == 'A' ? 'B' : 'A';

    const struct
    {
        const char* name;
        std::string file;
        std::string reason;
    } cases[] = {
        {"cut in the secret key block", backup_.substr(0, privateEnd - 200), "cut short"},
        {"cut before its end", backup_.substr(0, backup_.size() - 20), "cut short"},
        {"a subkey's secret part missing", missingSubkey, "incomplete: the secret part of"},
        {"a changed character", flipped, "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GpgHome target;
        WriteFile(target.file("b.asc"), c.file);
        const RunResult r = target.pgp({"-ka", "b.asc", "+secretkeys"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Has(r.err, c.reason)) << r.err;
        EXPECT_TRUE(Has(r.err, "Nothing restored")) << r.err;
        if (std::string(c.name) == "a subkey's secret part missing") {
            EXPECT_TRUE(Has(r.err, encSub)) << r.err;
        }
        EXPECT_TRUE(HeldSecrets(target).empty());
        EXPECT_FALSE(Has(target.gpg({"--with-colons", "-k"}).out, fpr_));
    }

    // -kb itself refuses the home that lacks the subkey's secret part.
    const RunResult kb = lacking.pgp({"-kb", "0x" + fpr_.substr(24), "-o", "x.asc"}, kPass);
    EXPECT_EQ(kb.status, 1);
    EXPECT_TRUE(Has(kb.err, "subkey " + encSub + " is not in this key ring")) << kb.err;
    EXPECT_FALSE(Exists(lacking.file("x.asc")));
}

TEST_F(Backup, WrongOrMissingPassphraseWritesNoFile)
{
    const struct
    {
        const char* pass;
        const char* reason;
    } cases[] = {
        {"not the pass phrase", "Bad pass phrase"},
        {"", "No pass phrase available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pass);
        const RunResult r = home_->pgp({"-kb", "0x" + fpr_, "-o", "wrong.asc"}, c.pass);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Has(r.err, c.reason)) << r.err;
        EXPECT_FALSE(Exists(home_->file("wrong.asc")));
    }
}

// The paper text joined with the public key, from the keyring or from a file, gives the key
// back with every secret part.
TEST_F(Backup, PaperFormRoundTripsWithThePublicKey)
{
    ASSERT_TRUE(Has(paper_, "# Secret portions of key " + fpr_)) << paper_.substr(0, 200);
    const auto parts = Parts();
    {
        GpgHome fresh;
        fresh.importKey(home_->exportKey(fpr_));
        WriteFile(fresh.file("paper.txt"), paper_);
        const RunResult r = fresh.pgp({"-ka", "paper.txt", "+secretkeys"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(HeldSecrets(fresh), parts);
        WriteFile(fresh.file("n.txt"), "paper\n");
        EXPECT_EQ(fresh.pgp({"-sa", "n.txt", "-o", "n.asc", "-u", "0x" + fpr_}, kPass).status, 0);
    }
    {
        GpgHome fresh;
        WriteFile(fresh.file("paper.txt"), paper_);
        WriteFile(fresh.file("public.asc"), home_->exportKey(fpr_));
        const RunResult r = fresh.pgp({"-ka", "paper.txt", "public.asc", "+secretkeys"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(HeldSecrets(fresh), parts);
    }
    {
        // A mistyped line is found by paperkey's line checksums.
        std::string typo = paper_;
        const auto line = typo.find("\n  2: ") + 1;
        ASSERT_NE(line, 0u);
        typo[line + 6] = typo[line + 6] == '0' ? '1' : '0';
        GpgHome fresh;
        fresh.importKey(home_->exportKey(fpr_));
        WriteFile(fresh.file("paper.txt"), typo);
        const RunResult r = fresh.pgp({"-ka", "paper.txt", "+secretkeys"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Has(r.err, "Nothing restored")) << r.err;
        EXPECT_TRUE(HeldSecrets(fresh).empty());
    }
}

} // namespace

namespace {

// -kd revokes with the certificate GnuPG kept, or with one the key makes when none is kept; it
// is never done without a confirmation.
TEST(Revoke, UsesTheKeptCertificateOrMakesOneAndIsConfirmed)
{
    GpgHome home;
    const std::string fpr = home.generate("Rex Revoke", "rex@example.org", kPass);
    const std::string kept = home.file("openpgp-revocs.d/" + fpr + ".rev");
    ASSERT_TRUE(Exists(kept));

    // No terminal and no +force: refused, nothing changes.
    RunResult r = home.pgp({"-kd", "0x" + fpr}, kPass);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "Nothing revoked")) << r.err;
    EXPECT_FALSE(Revoked(home));

    // Without the kept certificate nor a passphrase: nothing can revoke it.
    const std::string certificate = ReadFile(kept);
    ASSERT_EQ(std::remove(kept.c_str()), 0);
    r = home.pgp({"-kd", "0x" + fpr, "+force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(Revoked(home));

    // The key makes one with its passphrase.
    {
        GpgHome other;
        other.importKey(
            home.gpg({"--passphrase", kPass, "--armor", "--export-secret-keys", fpr}).out);
        home.killAgent();
        const RunResult made = other.pgp({"-kd", "0x" + fpr, "+force"}, kPass);
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_TRUE(Revoked(other));
    }

    // The kept certificate needs no passphrase.
    WriteFile(kept, certificate);
    r = home.pgp({"-kd", "0x" + fpr, "+force"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "kept for it")) << r.err;
    EXPECT_TRUE(Revoked(home));
    EXPECT_EQ(home.pgp({"-kd", "0x" + fpr, "+force"}).status, 1) << "revoked already";
}

} // namespace
