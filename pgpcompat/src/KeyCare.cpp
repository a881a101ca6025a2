// Keeping an own key in good health: a revocation certificate kept without revoking, new
// self-signatures with today's hash, a missing signing or encryption subkey added, and the
// "own:" record that -kv +details lists for each own key.
#include "AgentCache.h"
#include "Backup.h"
#include "Colons.h"
#include "GpgCall.h"
#include "Listing.h"

#include <ctime>
#include <map>
#include <ostream>
#include <sstream>

namespace pgpcompat {

namespace {

// What gpg's signature listing says about the key's self-signatures and uses.
struct SelfSignatures
{
    bool weak = false;    // the newest self-signature of a user ID or subkey uses MD5/SHA-1
    bool canSign = false; // the primary or a live subkey signs
    bool canEncrypt = false;
    std::vector<std::string> liveSubkeys;         // fingerprints, neither revoked nor expired
    std::map<std::string, long long> subExpiries; // of those: 0 never
};

SelfSignatures ReadSelfSignatures(const std::string& home, const std::string& fpr)
{
    SelfSignatures out;
    const CallResult r = Gpg(
        home, {"--with-colons", "--with-fingerprint", "--with-fingerprint", "--list-sigs", fpr});
    if (r.status != 0)
        throw Failure{"Cannot list the key's signatures."};
    std::string keyId;
    // Per user ID or subkey: the newest self-signature's time and hash.
    std::map<int, std::pair<long long, int>> newest;
    int part = -1;
    bool partLive = false;
    bool subLive = false;
    long long subExpiry = 0;
    bool wantFpr = false;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto f = ColonFields(line);
        const std::string& type = f[0];
        if (type == "fpr" && wantFpr && f.size() > 9) {
            wantFpr = false;
            if (subLive) {
                out.liveSubkeys.push_back(f[9]);
                out.subExpiries[f[9]] = subExpiry;
            }
            continue;
        }
        if (f.size() < 12)
            continue;
        const bool dead = f[1] == "r" || f[1] == "e";
        if (type == "pub") {
            keyId = f[4];
            out.canSign = !dead && f[11].find('s') != std::string::npos;
            out.canEncrypt = !dead && f[11].find('e') != std::string::npos;
            part = -1;
        } else if (type == "uid") {
            ++part;
            partLive = f[1] != "r";
        } else if (type == "sub") {
            ++part;
            partLive = !dead;
            subLive = !dead;
            subExpiry = std::atoll(f[6].c_str());
            wantFpr = true;
            if (partLive) {
                out.canSign |= f[11].find('s') != std::string::npos;
                out.canEncrypt |= f[11].find('e') != std::string::npos;
            }
        } else if (type == "sig" && part >= 0 && partLive && f[4] == keyId && f.size() > 15) {
            const std::string& cls = f[10];
            if (cls.size() < 2 || !(cls[0] == '1' || cls.rfind("18", 0) == 0))
                continue;
            const long long when = std::atoll(f[5].c_str());
            auto& n = newest[part];
            if (when >= n.first)
                n = {when, std::atoi(f[15].c_str())};
        }
    }
    for (const auto& [p, sig] : newest)
        if (sig.second >= 1 && sig.second <= 3) // MD5, SHA-1, RIPEMD-160
            out.weak = true;
    return out;
}

// An absolute expiry as gpg reads it (an ISO timestamp in UTC), or "never".
std::string ExpiryArgument(long long when)
{
    if (when == 0)
        return "never";
    const std::time_t t = std::time_t(when);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", std::gmtime(&t));
    return text;
}

void Check(const CallResult& r, const std::string& what)
{
    if (r.err.find("BAD_PASSPHRASE") != std::string::npos ||
        r.err.find("Bad passphrase") != std::string::npos)
        throw Failure{"Bad pass phrase."};
    if (r.status != 0) {
        std::string tail = r.err.size() > 400 ? r.err.substr(r.err.size() - 400) : r.err;
        throw Failure{"Cannot " + what + ": " + tail};
    }
}

// The own key to change, its secret parts noted for the agent, and the passphrase.
std::string Unlock(Session& s, const KeyRecord& key)
{
    const auto parts = ListSecretParts(s.ctx.home, key.fingerprint);
    if (parts.empty() || !parts.front().present)
        throw Failure{"The secret key of " + key.fingerprint + " is not in the key ring."};
    std::vector<std::string> grips;
    for (const SecretPart& p : parts)
        grips.push_back(p.keygrip);
    const std::string passphrase = AskFlowPassphrase(s, key);
    NoteUnlockedKeygrips(grips);
    return passphrase;
}

KeyRecord OwnKey(Session& s, const Operation& op, const char* usage)
{
    if (op.files.empty())
        throw Failure{std::string("No key given: ") + usage + "."};
    const KeyRecord key = s.findKey(op.files[0], true, Session::Purpose::Any);
    if (key.revoked)
        throw Failure{"This key is revoked."};
    s.err << "\nKey:\n" << FormatKey(key, false) << "  fingerprint " << key.fingerprint << "\n";
    return key;
}

} // namespace

int KeepRevocationOnly(Session& s, const Operation& op)
{
    const KeyRecord key = OwnKey(s, op, "-kd userid +keeprevocation");
    const std::string& fpr = key.fingerprint;
    if (!KeptRevocation(s.ctx.home, fpr).empty()) {
        s.err << "\nA revocation certificate is kept for this key already.\n";
        return 0;
    }
    const std::string passphrase = Unlock(s, key);
    const std::string certificate = MakeRevocation(s.ctx.home, fpr, passphrase);
    s.err << "\nA revocation certificate was made and kept in '"
          << KeepRevocationCertificate(s.ctx.home, fpr, certificate)
          << "'. The key is not revoked.\n";
    return 0;
}

int ResignKey(Session& s, const Operation& op)
{
    const KeyRecord key = OwnKey(s, op, "-ke userid +resign");
    const std::string& fpr = key.fingerprint;
    if (key.expired)
        throw Failure{"The key has expired: extend it (+expire=1y), which signs anew too."};
    const std::string passphrase = Unlock(s, key);
    const std::string& home = s.ctx.home;
    const SelfSignatures before = ReadSelfSignatures(home, fpr);
    // The same expiry, signed again: gpg makes new self-signatures for every user ID, then for
    // each subkey its binding, with the hash named here.
    const std::vector<std::string> digest{"--cert-digest-algo", "SHA256", "--digest-algo",
                                          "SHA256"};
    std::vector<std::string> args = digest;
    args.insert(args.end(), {"--quick-set-expire", fpr, ExpiryArgument(key.expires)});
    Check(Gpg(home, args, {}, passphrase), "sign the user IDs anew");
    const long long now = std::time(nullptr);
    for (const std::string& sub : before.liveSubkeys) {
        const long long until = before.subExpiries.at(sub);
        if (until != 0 && until <= now)
            continue;
        args = digest;
        args.insert(args.end(), {"--quick-set-expire", fpr, ExpiryArgument(until), sub});
        Check(Gpg(home, args, {}, passphrase), "sign the subkey " + sub + " anew");
    }
    if (ReadSelfSignatures(home, fpr).weak)
        throw Failure{"A self-signature still uses an old hash."};
    s.err << "\nThe key's self-signatures were made anew with SHA-256.\n";
    return 0;
}

int AddSubkey(Session& s, const Operation& op)
{
    const std::string& use = *op.addSubkey;
    const KeyRecord key = OwnKey(s, op, "-ke userid +addsubkey=sign|encrypt");
    if (key.expired)
        throw Failure{"The key has expired: extend it first (+expire=1y)."};
    const std::string passphrase = Unlock(s, key);
    // gpg picks the algorithm that goes with the primary key's ("default"); the subkey expires
    // with the key.
    Check(Gpg(s.ctx.home,
              {"--quick-add-key", key.fingerprint, "default", use == "sign" ? "sign" : "encr",
               ExpiryArgument(key.expires)},
              {}, passphrase),
          "add the subkey");
    s.err << "\nA subkey for " << (use == "sign" ? "signing" : "encryption")
          << " was added. Publish the key again so that your correspondents have it.\n";
    return 0;
}

std::string OwnKeyRecord(const std::string& home, const std::string& fingerprint)
{
    std::string flags;
    if (!KeptRevocation(home, fingerprint).empty())
        flags += 'r';
    const BackupState backup = BackupStateOf(home, fingerprint);
    if (backup.current)
        flags += 'b';
    bool unknown = backup.unknown;
    try {
        const SelfSignatures sigs = ReadSelfSignatures(home, fingerprint);
        if (sigs.weak)
            flags += 'w';
        if (sigs.canSign)
            flags += 's';
        if (sigs.canEncrypt)
            flags += 'e';
    } catch (const Failure&) {
        unknown = true;
    }
    if (unknown)
        flags += '?'; // gpg could not tell: nothing is claimed missing
    return "own:" + flags + ":" + std::to_string(backup.when) + "\n";
}

} // namespace pgpcompat
