// A backup is only as good as its restore: -kb restores what it is about to write into a scratch
// home and uses every secret key in it there, with the passphrase the user typed, before the
// file appears. The revocation certificate rides along disarmed, so that importing the backup
// (by us or by gpg) never revokes the key.
#include "Backup.h"

#include "AgentCache.h"
#include "Files.h"
#include "GpgCall.h"
#include "Listing.h"

#include <gcrypt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <ostream>
#include <sstream>

namespace pgpcompat {

namespace {

const std::string kMagic = "pgpcompat key backup 1";
const std::string kEnd = "End of backup.";
const std::string kPrivateBegin = "-----BEGIN PGP PRIVATE KEY BLOCK-----";
const std::string kPrivateEnd = "-----END PGP PRIVATE KEY BLOCK-----";
const std::string kPublicBegin = "-----BEGIN PGP PUBLIC KEY BLOCK-----";
const std::string kPublicEnd = "-----END PGP PUBLIC KEY BLOCK-----";
constexpr size_t kBackupLimit = 16u << 20;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The last few lines gpg wrote, for a failure's reason.
std::string Tail(const std::string& messages)
{
    auto lines = Lines(messages);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("[GNUPG:]", 0) == 0; }),
                lines.end());
    std::string text;
    for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
        text += (text.empty() ? "" : " / ") + lines[i];
    return text.empty() ? "no reason given" : text;
}

bool BadPassphrase(const CallResult& r)
{
    return r.err.find("Bad passphrase") != std::string::npos ||
           r.err.find("BAD_PASSPHRASE") != std::string::npos;
}

// The armoured block from a line equal to begin to the next line equal to end, LF line ends;
// empty when there is no complete block.
std::string Block(const std::vector<std::string>& lines, const std::string& begin,
                  const std::string& end, size_t from = 0)
{
    auto armed = [](const std::string& l) { return !l.empty() && l[0] == ':' ? l.substr(1) : l; };
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i] != begin)
            continue;
        std::string block = armed(begin) + "\n";
        for (size_t j = i + 1; j < lines.size(); ++j) {
            if (lines[j] == begin)
                return {};
            if (lines[j] == end)
                return block + armed(end) + "\n";
            block += lines[j] + "\n";
        }
        return {};
    }
    return {};
}

// Disarmed for storing: a ':' before the BEGIN and END lines, so that neither gpg nor a scanner
// that finds armour anywhere on a line takes it for a key block.
std::string Disarm(const std::string& armed)
{
    std::string out;
    for (const std::string& l : Lines(armed)) {
        if (l.rfind("-----BEGIN ", 0) == 0 || l.rfind("-----END ", 0) == 0)
            out += ':';
        out += l + "\n";
    }
    return out;
}

std::string RevocationPath(const std::string& home, const std::string& fpr)
{
    return home + "/openpgp-revocs.d/" + fpr + ".rev";
}

// The revocation certificate GnuPG keeps for the key (disarmed or not), armed; empty when none.
std::string StoredRevocation(const std::string& home, const std::string& fpr)
{
    const std::string path = RevocationPath(home, fpr);
    if (!FileExists(path))
        return {};
    const auto lines = Lines(ReadWholeFile(path, 1u << 20));
    std::string block = Block(lines, ":" + kPublicBegin, kPublicEnd);
    if (block.empty())
        block = Block(lines, ":" + kPublicBegin, ":" + kPublicEnd);
    if (block.empty())
        block = Block(lines, kPublicBegin, kPublicEnd);
    return block;
}

// Keeps a revocation certificate where GnuPG keeps its own, in its disarmed form, unless one is
// there already.
std::string KeepRevocation(const std::string& home, const std::string& fpr,
                           const std::string& armed)
{
    const std::string dir = home + "/openpgp-revocs.d";
    mkdir(dir.c_str(), 0700);
    const std::string path = RevocationPath(home, fpr);
    if (!FileExists(path)) {
        WriteFileAtomically(path,
                            "This is a revocation certificate for the OpenPGP key " + fpr +
                                ".\n\nImporting it revokes the key for good. To avoid an "
                                "accidental use, a colon has been\ninserted before the 5 dashes "
                                "below. Remove it with a text editor before\nimporting and "
                                "publishing this revocation certificate.\n\n:" +
                                armed,
                            true);
    }
    return path;
}

std::string Sha256Hex(const std::string& data)
{
    unsigned char digest[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, data.data(), data.size());
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : digest) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// Notes the backup in the home: fingerprint, time, and the hash of the public key as it was
// then, so that a later change of the key shows the backup is out of date.
void RecordBackup(const std::string& home, const std::string& fpr, const std::string& publicKey)
{
    const std::string path = home + "/pgpcompat-backups";
    std::string kept;
    if (FileExists(path)) {
        for (const std::string& l : Lines(ReadWholeFile(path, 1u << 20)))
            if (!l.empty() && l.rfind(fpr + " ", 0) != 0)
                kept += l + "\n";
    }
    kept += fpr + " " + std::to_string(std::time(nullptr)) + " " + Sha256Hex(publicKey) + "\n";
    WriteFileAtomically(path, kept, true);
}

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
    return text;
}

// The passphrase, asked once for the whole flow and handed to every step.
std::string FlowPassphrase(Session& s, const KeyRecord& key)
{
    const auto p = s.passphrases(key.keyId + " " + key.primaryUid(), false);
    if (!p)
        throw Failure{"No pass phrase available: PGPPASS is not set and there is no terminal "
                      "to ask on."};
    s.passphrases.setGiven(*p);
    return *p;
}

// What the restore check found.
struct Exercise
{
    std::vector<std::string> signedWith;
    std::vector<std::string> decryptedWith;
    std::vector<std::string> heldOnly; // neither signs nor encrypts (authentication)
};

// Restores armoured key material into a fresh home and uses every secret key it should hold.
// Throws Failure naming what is wrong.
Exercise ProveRestore(const std::string& material, const std::string& fpr,
                      const std::vector<std::string>& expected, const std::string& passphrase,
                      const std::string& revocation)
{
    ScratchHome home;
    const CallResult imp = Gpg(home.path(), {"--batch", "--import"}, material);
    if (ListSecretParts(home.path(), fpr).empty())
        throw Failure{"The backup does not restore: " + Tail(imp.err)};
    if (KeyRevokedIn(home.path(), fpr))
        throw Failure{"Importing the backup revokes the key; it is not written."};
    const auto parts = ListSecretParts(home.path(), fpr);
    for (const std::string& want : expected) {
        const auto it = std::find_if(parts.begin(), parts.end(),
                                     [&](const SecretPart& p) { return p.fingerprint == want; });
        if (it == parts.end() || !it->present)
            throw Failure{"The backup is incomplete: the secret part of " +
                          std::string(it != parts.end() && it->primary ? "the key " : "subkey ") +
                          want + " is missing."};
    }
    for (const SecretPart& p : parts)
        if (!p.present)
            throw Failure{"The backup is incomplete: the secret part of subkey " + p.fingerprint +
                          " is missing."};

    auto failed = [&](const CallResult& r, const std::string& what, const SecretPart& p) {
        if (BadPassphrase(r))
            return Failure{"Bad pass phrase: it does not unlock " + what + " " + p.fingerprint +
                           " in the backup."};
        return Failure{"The backup's " + what + " " + p.fingerprint +
                       " does not work: " + Tail(r.err)};
    };
    // Certifying uses the primary key: a new expiry in the scratch copy also wakes up parts
    // that have expired, so that they can be tried too. The user's keyring is not touched.
    const SecretPart& primary = parts.front();
    CallResult r = Gpg(home.path(), {"--batch", "--quick-set-expire", fpr, "1y"}, {}, passphrase);
    if (r.status != 0)
        throw failed(r, "key", primary);
    if (parts.size() > 1) {
        r = Gpg(home.path(), {"--batch", "--quick-set-expire", fpr, "1y", "*"}, {}, passphrase);
        if (r.status != 0)
            throw failed(r, "key", primary);
    }

    Exercise done;
    const std::string sample = "pgpcompat restore check " + UtcNow() + "\n";
    const std::string data = home.path() + "/sample";
    WriteFileAtomically(data, sample, true);
    for (const SecretPart& p : parts) {
        if (p.revoked)
            continue;
        const std::string what = p.primary ? "key" : "subkey";
        bool used = false;
        if (p.usage.find('s') != std::string::npos) {
            const std::string sig = home.path() + "/sample.sig";
            r = Gpg(home.path(),
                    {"--batch", "--yes", "-u", p.fingerprint + "!", "-o", sig, "-b", data}, {},
                    passphrase);
            if (r.status != 0)
                throw failed(r, what, p);
            r = Gpg(home.path(), {"--batch", "--status-fd", "1", "--verify", sig, data});
            if (r.status != 0 || r.out.find("VALIDSIG " + p.fingerprint) == std::string::npos)
                throw failed(r, what, p);
            done.signedWith.push_back(p.fingerprint);
            used = true;
        }
        if (p.usage.find('e') != std::string::npos) {
            const std::string enc = home.path() + "/sample.gpg";
            r = Gpg(home.path(), {"--batch", "--yes", "--trust-model", "always", "-r",
                                  p.fingerprint + "!", "-o", enc, "-e", data});
            if (r.status != 0)
                throw failed(r, what, p);
            r = Gpg(home.path(), {"--batch", "--status-fd", "2", "-d", enc}, {}, passphrase);
            if (r.status != 0 || r.out != sample ||
                r.err.find("DECRYPTION_KEY " + p.fingerprint) == std::string::npos)
                throw failed(r, what, p);
            done.decryptedWith.push_back(p.fingerprint);
            used = true;
        }
        if (!used && !p.primary)
            done.heldOnly.push_back(p.fingerprint);
    }

    // Last, the revocation certificate: armed in the scratch home, it must revoke this key.
    if (!revocation.empty()) {
        Gpg(home.path(), {"--batch", "--import"}, revocation);
        if (!KeyRevokedIn(home.path(), fpr))
            throw Failure{"The revocation certificate does not revoke this key."};
    }
    return done;
}

void Report(Session& s, const Exercise& e)
{
    for (const std::string& f : e.signedWith)
        s.err << "  signed with " << f << "\n";
    for (const std::string& f : e.decryptedWith)
        s.err << "  decrypted with " << f << "\n";
    for (const std::string& f : e.heldOnly)
        s.err << "  held (authentication only) " << f << "\n";
}

std::string PublicExport(const std::string& home, const std::string& fpr, bool armor)
{
    std::vector<std::string> args{"--batch", "--export-options", "export-local-sigs", "--export",
                                  fpr};
    if (armor)
        args.insert(args.begin(), "--armor");
    const CallResult r = Gpg(home, args);
    if (r.status != 0 || r.out.empty())
        throw Failure{"Cannot export the public key: " + Tail(r.err)};
    return r.out;
}

// The paper form: paperkey's text of the secret parts, proven to join the public key again.
std::string PaperForm(const std::string& secretArmor, const std::string& publicBinary,
                      const std::string& fpr, const std::vector<std::string>& expected,
                      const std::string& uid)
{
    ScratchHome work;
    CallResult r = Gpg(work.path(), {"--batch", "--dearmor"}, secretArmor);
    if (r.status != 0)
        throw Failure{"Cannot read the secret key for the paper form: " + Tail(r.err)};
    const std::string secretFile = work.path() + "/secret.gpg";
    WriteFileAtomically(secretFile, r.out, true);
    try {
        r = Call({"paperkey", "--secret-key", secretFile, "--output-type", "base16", "--comment",
                  "Key " + fpr + " " + Printable(uid)});
    } catch (const std::exception& e) {
        throw Failure{"The paper form needs paperkey (Debian package paperkey): " +
                      std::string(e.what())};
    }
    if (r.status != 0 || r.out.empty())
        throw Failure{"paperkey could not make the paper form: " + Tail(r.err)};
    const std::string paper = r.out;
    // Joined with the public key it must give back every secret part.
    const std::string pubFile = work.path() + "/public.gpg";
    const std::string paperFile = work.path() + "/paper.txt";
    WriteFileAtomically(pubFile, publicBinary, true);
    WriteFileAtomically(paperFile, paper, true);
    r = Call({"paperkey", "--pubring", pubFile, "--secrets", paperFile, "--output-type", "raw"});
    if (r.status != 0 || r.out.empty())
        throw Failure{"The paper form does not join the public key again: " + Tail(r.err)};
    ScratchHome check;
    Gpg(check.path(), {"--batch", "--import"}, r.out);
    const auto parts = ListSecretParts(check.path(), fpr);
    for (const std::string& want : expected)
        if (std::none_of(parts.begin(), parts.end(),
                         [&](const SecretPart& p) { return p.fingerprint == want && p.present; }))
            throw Failure{"The paper form lacks the secret part of " + want + "."};
    return paper;
}

} // namespace

std::string KeptRevocation(const std::string& home, const std::string& fingerprint)
{
    return StoredRevocation(home, fingerprint);
}

std::string MakeRevocation(const std::string& home, const std::string& fingerprint,
                           const std::string& passphrase)
{
    const CallResult r =
        Gpg(home, {"--command-fd", "0", "--status-fd", "2", "--armor", "--gen-revoke", fingerprint},
            "y\n0\n\ny\n", passphrase);
    if (BadPassphrase(r))
        throw Failure{"Bad pass phrase."};
    const std::string block = Block(Lines(r.out), kPublicBegin, kPublicEnd);
    if (r.status != 0 || block.empty())
        throw Failure{"Cannot make a revocation certificate: " + Tail(r.err)};
    return block;
}

std::string AskFlowPassphrase(Session& s, const KeyRecord& key)
{
    return FlowPassphrase(s, key);
}

std::string KeepRevocationCertificate(const std::string& home, const std::string& fingerprint,
                                      const std::string& armed)
{
    return KeepRevocation(home, fingerprint, armed);
}

BackupState BackupStateOf(const std::string& home, const std::string& fingerprint)
{
    BackupState state;
    const std::string path = home + "/pgpcompat-backups";
    if (!FileExists(path))
        return state;
    std::string hash;
    for (const std::string& l : Lines(ReadWholeFile(path, 1u << 20))) {
        if (l.rfind(fingerprint + " ", 0) != 0)
            continue;
        const size_t time = fingerprint.size() + 1;
        const size_t blank = l.find(' ', time);
        if (blank == std::string::npos)
            continue;
        state.when = std::atoll(l.substr(time, blank - time).c_str());
        hash = l.substr(blank + 1);
    }
    if (state.when > 0) {
        try {
            state.current = hash == Sha256Hex(PublicExport(home, fingerprint, false));
        } catch (const Failure&) {
            state.unknown = true;
        }
    }
    return state;
}

bool IsKeyBackup(const std::string& data)
{
    return data.compare(0, kMagic.size(), kMagic) == 0;
}

bool IsPaperKey(const std::string& data)
{
    return data.rfind("# Secret portions of key ", 0) == 0;
}

int BackupKey(Session& s, const Operation& op)
{
    if (op.files.empty())
        throw Failure{"No key given: -kb USERID -o FILE."};
    if (!op.output || op.output->empty() || *op.output == "-")
        throw Failure{"No backup file given: -kb USERID -o FILE."};
    const std::string& path = *op.output;
    const KeyRecord key = s.findKey(op.files[0], true, Session::Purpose::Any);
    const std::string& fpr = key.fingerprint;
    s.confirmOverwrite(op, path);
    if (op.paper)
        s.confirmOverwrite(op, *op.paper);

    const std::string& home = s.ctx.home;
    const auto parts = ListSecretParts(home, fpr);
    if (parts.empty())
        throw Failure{"The secret key of " + fpr + " is not in the key ring."};
    std::vector<std::string> expected, grips;
    for (const SecretPart& p : parts) {
        if (!p.present)
            throw Failure{"The secret part of " + std::string(p.primary ? "the key " : "subkey ") +
                          p.fingerprint +
                          " is not in this key ring (on a card or removed): a backup would "
                          "not hold it. Nothing written."};
        expected.push_back(p.fingerprint);
        grips.push_back(p.keygrip);
    }
    s.err << "\nBacking up key:\n" << FormatKey(key, false) << "  fingerprint " << fpr << "\n";

    const std::string passphrase = FlowPassphrase(s, key);
    NoteUnlockedKeygrips(grips);
    CallResult r = Gpg(home, {"--batch", "--armor", "--export-secret-keys", fpr}, {}, passphrase);
    if (BadPassphrase(r))
        throw Failure{"Bad pass phrase."};
    if (r.status != 0 || r.out.find(kPrivateEnd) == std::string::npos)
        throw Failure{"Cannot export the secret key: " + Tail(r.err)};
    const std::string secretArmor = r.out;
    const std::string publicArmor = PublicExport(home, fpr, true);

    std::string revocation = StoredRevocation(home, fpr);
    bool madeRevocation = false;
    if (revocation.empty()) {
        revocation = MakeRevocation(home, fpr, passphrase);
        madeRevocation = true;
    }

    std::string text = kMagic + "\n";
    text += "Key: " + fpr + "\n";
    text += "User ID: " + Printable(key.primaryUid()) + "\n";
    text += "Secret keys:";
    for (const std::string& f : expected)
        text += " " + f;
    text += "\nMade: " + UtcNow() + "\n\n";
    text += "This file holds the secret key, still protected by its pass phrase, the public key\n"
            "and a revocation certificate. Keep it where others cannot read it. Restore it with\n"
            "  pgpcompat -ka FILE +secretkeys\n\n";
    text += secretArmor;
    text += "\n" + publicArmor;
    text += "\nRevocation certificate. Importing it revokes the key for good, so a colon has\n"
            "been put before its BEGIN and END lines: importing this file does not revoke the\n"
            "key. To revoke it, remove the two colons and import the certificate alone.\n\n";
    text += Disarm(revocation);
    text += "\n" + kEnd + "\n";

    s.err << "\nChecking the backup: restoring it into a scratch home...\n";
    const Exercise e = ProveRestore(text, fpr, expected, passphrase, revocation);

    std::string paper;
    if (op.paper)
        paper =
            PaperForm(secretArmor, PublicExport(home, fpr, false), fpr, expected, key.primaryUid());

    WriteFileAtomically(path, text, true);
    if (op.paper)
        WriteFileAtomically(*op.paper, paper, true);
    if (madeRevocation)
        s.err << "\nA revocation certificate was made and kept in '"
              << KeepRevocation(home, fpr, revocation) << "'.\n";
    RecordBackup(home, fpr, PublicExport(home, fpr, false));

    s.err << "\nBackup verified: restored into a scratch home and used there:\n";
    Report(s, e);
    s.err << "Backup written to '" << path << "'";
    if (op.paper)
        s.err << "; paper form to '" << *op.paper << "'";
    s.err << ".\n";
    return 0;
}

namespace {

struct ParsedBackup
{
    std::string fingerprint;
    std::vector<std::string> secretKeys;
    std::string privateBlock;
    std::string publicBlock;
    std::string revocation; // armed
};

ParsedBackup ParseBackup(const std::string& data, const std::string& path)
{
    const auto lines = Lines(data);
    auto broken = [&](const std::string& why) {
        return Failure{"The backup '" + path + "' is damaged or incomplete: " + why +
                       ". Nothing restored."};
    };
    if (std::find(lines.begin(), lines.end(), kEnd) == lines.end())
        throw broken("it is cut short: it ends before \"" + kEnd + "\"");
    ParsedBackup b;
    for (const std::string& l : lines) {
        if (l.rfind("Key: ", 0) == 0 && b.fingerprint.empty())
            b.fingerprint = l.substr(5);
        if (l.rfind("Secret keys:", 0) == 0 && b.secretKeys.empty()) {
            std::istringstream in(l.substr(12));
            std::string f;
            while (in >> f)
                b.secretKeys.push_back(f);
        }
    }
    if (b.fingerprint.size() != 40 || !IsHex(b.fingerprint) || b.secretKeys.empty())
        throw broken("its heading (Key, Secret keys) is missing");
    b.privateBlock = Block(lines, kPrivateBegin, kPrivateEnd);
    if (b.privateBlock.empty())
        throw broken("the secret key block is missing or cut short");
    b.publicBlock = Block(lines, kPublicBegin, kPublicEnd);
    if (b.publicBlock.empty())
        throw broken("the public key block is missing or cut short");
    b.revocation = Block(lines, ":" + kPublicBegin, ":" + kPublicEnd);
    if (b.revocation.empty())
        throw broken("the revocation certificate is missing or cut short");
    return b;
}

// paperkey's text joined with the public key (from FILE's second name or the keyring).
std::string JoinPaper(Session& s, const Operation& op, const std::string& paperPath,
                      std::string& fpr)
{
    const auto lines = Lines(ReadWholeFile(paperPath, kBackupLimit));
    const std::string head = "# Secret portions of key ";
    fpr = lines.empty() ? "" : lines[0].substr(head.size());
    if (fpr.size() != 40 || !IsHex(fpr))
        throw Failure{"The paper text '" + paperPath + "' does not name its key."};
    std::string publicKey;
    if (op.files.size() > 1) {
        const std::string pub = ReadWholeFile(op.files[1], kBackupLimit);
        ScratchHome h;
        Gpg(h.path(), {"--batch", "--import"}, pub);
        publicKey = PublicExport(h.path(), fpr, false);
    } else {
        publicKey = PublicExport(s.ctx.home, fpr, false);
    }
    ScratchHome work;
    const std::string pubFile = work.path() + "/public.gpg";
    WriteFileAtomically(pubFile, publicKey, true);
    const CallResult r =
        Call({"paperkey", "--pubring", pubFile, "--secrets", paperPath, "--output-type", "raw"});
    if (r.status != 0 || r.out.empty())
        throw Failure{"The paper text '" + paperPath +
                      "' does not join the public key (mistyped or damaged?): " + Tail(r.err) +
                      " Nothing restored."};
    return r.out;
}

} // namespace

int RestoreBackup(Session& s, const Operation& op, const std::string& path, const std::string& data)
{
    std::string fpr, material, revocation;
    std::vector<std::string> expected;
    if (IsPaperKey(data)) {
        material = JoinPaper(s, op, path, fpr);
    } else {
        const ParsedBackup b = ParseBackup(data, path);
        fpr = b.fingerprint;
        expected = b.secretKeys;
        material = b.privateBlock + b.publicBlock;
        revocation = b.revocation;
    }

    // Whole and working in a scratch home first; the keyring sees only a backup that restores.
    {
        ScratchHome home;
        const CallResult imp = Gpg(home.path(), {"--batch", "--import"}, material);
        const auto parts = ListSecretParts(home.path(), fpr);
        if (parts.empty())
            throw Failure{"The backup '" + path + "' is damaged: its key does not import (" +
                          Tail(imp.err) + "). Nothing restored."};
        for (const SecretPart& p : parts)
            if (!p.present)
                throw Failure{"The backup '" + path +
                              "' is incomplete: the secret part of subkey " + p.fingerprint +
                              " is missing. Nothing restored."};
        for (const std::string& want : expected)
            if (std::none_of(parts.begin(), parts.end(),
                             [&](const SecretPart& p) { return p.fingerprint == want; }))
                throw Failure{"The backup '" + path + "' is incomplete: the secret part of " +
                              want + " is missing. Nothing restored."};
        expected.clear();
        for (const SecretPart& p : parts)
            expected.push_back(p.fingerprint);
        if (!revocation.empty()) {
            Gpg(home.path(), {"--batch", "--import"}, revocation);
            if (!KeyRevokedIn(home.path(), fpr))
                throw Failure{"The backup '" + path +
                              "' is damaged: its revocation certificate does not revoke its "
                              "key. Nothing restored."};
        }
    }

    const ImportOutcome o = s.engine.importKeys(material);
    if (o.considered == 0)
        throw Failure{"The key in '" + path + "' could not be added."};
    const auto parts = ListSecretParts(s.ctx.home, fpr);
    for (const std::string& want : expected)
        if (std::none_of(parts.begin(), parts.end(),
                         [&](const SecretPart& p) { return p.fingerprint == want && p.present; }))
            throw Failure{"The secret part of " + want + " did not reach the key ring."};

    s.err << "\nRestored from '" << path << "':\n";
    s.engine.listKeys(fpr, false, false, [&](const KeyRecord& k) {
        s.err << FormatKey(k, false);
        return false;
    });
    s.err << "  fingerprint " << fpr << "\n  secret key and " << (expected.size() - 1)
          << " secret subkey(s): ";
    for (size_t i = 0; i < expected.size(); ++i)
        s.err << (i ? ", " : "") << expected[i];
    s.err << "\n";
    if (!revocation.empty())
        s.err << "  revocation certificate kept, not applied, in '"
              << KeepRevocation(s.ctx.home, fpr, revocation) << "'\n";
    (void)op;
    return 0;
}

} // namespace pgpcompat
