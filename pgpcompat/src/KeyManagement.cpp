/*
 * Carries out the key ring commands -ka, -kx, -kr and -ks on a Session, through its GnuPG engine
 * (s.engine) and, for PGP 2.x keys, its legacy engine (s.legacy()). AddKeys reads a key file and
 * sorts each key block, by what gpg lists in it, into public, secret, PGP 2.x and unreadable
 * pieces. It refuses the whole file when any key was not asked for, and only then imports.
 * ExtractKey, RemoveKey and CertifyKey each resolve their key with s.findKey first, then confirm
 * on the console where needed before the engine writes or changes anything. Every refusal is a
 * thrown Failure; progress and listings go to s.err.
 */
#include "Commands.h"

#include "Backup.h"
#include "Files.h"
#include "KeyBlocks.h"
#include "LegacyCommands.h"
#include "Listing.h"

#include <algorithm>
#include <optional>
#include <ostream>

namespace pgpcompat {

namespace {

// Upper bound handed to ReadWholeFile for a -ka key file: 64 MiB (64 << 20 bytes).
constexpr size_t kKeyFileLimit = 64u << 20;

// One secret subkey is enough: a key whose primary part is public but which holds a secret subkey
// still counts as secret for the +secretkeys rule.
bool HoldsSecret(const KeyRecord& k)
{
    return k.hasSecret || std::any_of(k.subkeys.begin(), k.subkeys.end(),
                                      [](const SubkeyRecord& sub) { return sub.secret; });
}

// The key is one of ids: its fingerprint or a subkey's (40 hex digits), or the long key id of
// either (16).
bool NamedBy(const KeyRecord& k, const std::vector<std::string>& ids)
{
    // The record's values are upper-cased before comparing and the ids are not, so a match needs
    // ids already in upper case.
    return std::any_of(ids.begin(), ids.end(), [&](const std::string& id) {
        if (Upper(k.fingerprint) == id || Upper(k.keyId) == id)
            return true;
        return std::any_of(k.subkeys.begin(), k.subkeys.end(), [&](const SubkeyRecord& sub) {
            return Upper(sub.fingerprint) == id || Upper(sub.keyId) == id;
        });
    });
}

} // namespace

// Returns 0 only when at least one key was new, unchanged or gained a user id or signature; every
// other outcome is a thrown Failure. With +secretkeys, a backup or paper key file goes to
// RestoreBackup instead of the block scan.
int AddKeys(Session& s, const Operation& op)
{
    if (op.files.empty())
        throw Failure{"No key file given: -ka FILE."};
    const std::string& path = op.files.front();
    if (!FileExists(path))
        throw Failure{"Key file '" + path + "' does not exist."};
    const std::string data = ReadWholeFile(path, kKeyFileLimit);
    if (op.secretKeys && (IsKeyBackup(data) || IsPaperKey(data)))
        return RestoreBackup(s, op, path, data);
    // Either scan limit being hit refuses the whole file rather than reading part of it.
    const KeyBlockScan scan = ScanKeyBlocks(data);
    if (scan.stop == KeyBlockStop::TooManyBlocks)
        throw Failure{"Too many key blocks in '" + path + "': more than " +
                      std::to_string(KeyBlockLimits().maxBlocks) + " are not read."};
    // maxBytes >> 20 turns bytes into whole MB for the message; for example, 33554432 bytes shows
    // as 32.
    if (scan.stop == KeyBlockStop::TooLarge)
        throw Failure{"The key blocks in '" + path + "' are too large: more than " +
                      std::to_string(KeyBlockLimits().maxBytes >> 20) + " MB are not read."};
    const std::vector<std::string>& blocks = scan.blocks;

    // What each piece holds is what gpg itself reads in it (also inside compressed packets),
    // never what a reader of ours makes of it. All pieces are judged before anything is added.
    std::vector<std::string> pieces;
    // With no armoured block, the file becomes one binary piece only if the scan counted no begin
    // lines and gpg identifies its first 64 KiB as a key. Otherwise pieces stays empty and the
    // file ends in "No keys found".
    if (!blocks.empty())
        pieces = blocks;
    else if (scan.beginLines == 0 &&
             s.engine.identify(data.substr(0, 64 * 1024)) == MessageKind::Key)
        pieces.push_back(data); // a binary key file; armour without a whole block is not one
    int secretLeftOut = 0;
    int unreadable = 0;
    std::vector<std::string> publicPieces;
    std::vector<std::string> publicKeys;
    std::vector<std::string> secretPieces; // asked for with +secretkeys
    std::vector<std::string> notAsked;
    std::vector<std::string> legacyPieces; // PGP 2.x keys, which gpg does not read
    int legacySecrets = 0;
    // Each piece is sorted into exactly one list or counter; nothing is imported inside this loop.
    for (const std::string& piece : pieces) {
        // Tested before gpg sees the piece, since gpg does not read PGP 2.x keys. nullopt means
        // the piece is not pure PGP 2.x key data, and it goes on to gpg.
        if (const std::optional<bool> legacySecret = LegacyKeyDataHoldsSecret(piece)) {
            // PGP 2.x secret keys are read from secring.pgp only; +secretkeys cannot add them.
            if (*legacySecret)
                ++legacySecrets;
            else if (!op.onlyKeys.empty())
                notAsked.push_back("a PGP 2.x key");
            else
                legacyPieces.push_back(piece);
            continue;
        }
        std::vector<KeyRecord> keys;
        try {
            // A piece that gpg fails on, or that lists no key, is counted and skipped; the other
            // pieces still go on.
            keys = s.engine.showKeys(piece);
        } catch (const EngineError&) {
            ++unreadable;
            continue;
        }
        if (keys.empty()) {
            ++unreadable;
            continue;
        }
        // One secret key makes the whole piece secret. Without +secretkeys the piece is left out
        // whole, any public keys in it included.
        const bool secret = std::any_of(keys.begin(), keys.end(), HoldsSecret);
        if (secret && !op.secretKeys) {
            ++secretLeftOut;
            continue;
        }
        // When op.onlyKeys is set, every listed key that none of its ids names is recorded. A
        // single such key stops the import below.
        for (const KeyRecord& k : keys)
            if (!op.onlyKeys.empty() && !NamedBy(k, op.onlyKeys))
                notAsked.push_back(k.fingerprint);
        if (secret) {
            secretPieces.push_back(piece);
        } else {
            publicPieces.push_back(piece);
            // The fingerprints travel with the public pieces, so that importPublicKeys is limited
            // to exactly the keys gpg listed.
            for (const KeyRecord& k : keys)
                publicKeys.push_back(k.fingerprint);
        }
    }
    // Checked before any import call, so a file with one unrequested key changes no ring at all.
    if (!notAsked.empty()) {
        std::string list;
        for (const std::string& fpr : notAsked)
            list += "\n  " + fpr;
        throw Failure{"'" + path + "' holds keys that were not asked for; nothing added:" + list};
    }

    // Sums the outcome of every import call. The fingerprints are concatenated in import order and
    // drive the listing after the summary checks.
    ImportOutcome total;
    auto add = [&](const ImportOutcome& o) {
        total.considered += o.considered;
        total.imported += o.imported;
        total.unchanged += o.unchanged;
        total.newUserIds += o.newUserIds;
        total.newSignatures += o.newSignatures;
        total.fingerprints.insert(total.fingerprints.end(), o.fingerprints.begin(),
                                  o.fingerprints.end());
    };
    // Only the public parts of the keys gpg listed: nothing else a piece holds comes in.
    if (!publicPieces.empty())
        add(s.engine.importPublicKeys(publicPieces, publicKeys));
    // One importKeys call per secret piece; these are not limited by a fingerprint list the way
    // public pieces are.
    for (const std::string& piece : secretPieces)
        add(s.engine.importKeys(piece));
    // PGP 2.x keys go to pgpcompat's own legacy ring, never to the user's 2.6 files.
    for (const std::string& piece : legacyPieces) {
        ImportOutcome o = s.legacy().importKeys(piece);
        if (o.imported > 0)
            s.err << "\nPGP 2.x key(s) added, read only, to '" << s.legacy().ownRing() << "'.\n";
        // Cleared so that the GnuPG listing loop skips them. The counts still enter the total.
        o.fingerprints.clear(); // not GnuPG's to list; -kv lists them with their mark
        add(o);
    }
    if (legacySecrets > 0)
        s.err << "\n"
              << legacySecrets
              << " key block(s) holding a PGP 2.x secret key left out: such keys are read only "
                 "from secring.pgp in the PGP home, never added.\n";
    // For example, a file holding only two PGP 2.x secret blocks leaves considered at 0 and
    // legacySecrets at 2. It ends here with this message rather than with "No keys found".
    if (total.considered == 0 && legacySecrets > 0)
        throw Failure{"Only PGP 2.x secret keys found in '" + path +
                      "'; none added. They open old messages when the file is secring.pgp in "
                      "the PGP home ('" +
                      s.ctx.home + "')."};
    if (unreadable > 0)
        s.err << "\n"
              << unreadable
              << " key block(s) that GnuPG could not read, or that hold no key, left out.\n";
    if (secretLeftOut > 0)
        s.err << "\n"
              << secretLeftOut
              << " key block(s) holding a secret key left out; add +secretkeys to import "
                 "secret keys.\n";
    // These checks run in order: PGP 2.x secrets first, then left-out secret keys, then the
    // generic message, each thrown only when nothing at all was considered.
    if (total.considered == 0 && secretLeftOut > 0)
        throw Failure{"Only secret keys found in '" + path + "'; none added."};
    if (total.considered == 0)
        throw Failure{"No keys found in '" + path + "'."};

    s.err << "\nLooking for new keys in '" << path << "'...\n";
    for (const std::string& fpr : total.fingerprints) {
        // Returning false stops the listing after the first record for each fingerprint.
        s.engine.listKeys(fpr, false, false, [&](const KeyRecord& k) {
            s.err << FormatKey(k, false);
            return false;
        });
    }
    s.err << "\nKeys processed: " << total.considered << "; new keys: " << total.imported
          << "; unchanged: " << total.unchanged << "; new user ids: " << total.newUserIds
          << "; new signatures: " << total.newSignatures << ".\n";
    // considered counts every key read. When all of them end in none of these four counts, the
    // command fails even though the import calls succeeded.
    if (total.imported + total.unchanged + total.newUserIds + total.newSignatures == 0)
        throw Failure{"None of the keys in '" + path + "' could be added."};
    return 0;
}

// Needs a key selector and an output path. A PGP 2.x key is reported by findKey as a LegacyKeyMet
// exception and is then exported by gpg1 instead of gpg.
int ExtractKey(Session& s, const Operation& op)
{
    if (op.files.empty())
        throw Failure{"No key given: -kx 0xKEYID FILE."};
    if (op.files.size() < 2)
        throw Failure{"No output file given: -kx 0xKEYID FILE."};
    std::optional<KeyRecord> key;
    std::optional<LegacyKeyEntry> old;
    try {
        key = s.findKey(op.files[0], false, Session::Purpose::Any);
    } catch (const LegacyKeyMet& met) {
        // A PGP 2.x public key is passed on as it is, read from the copies of the rings.
        old = met.key;
    }
    std::string path = op.files[1];
    // BaseName is tested, so a dot in a folder name does not count. For example, "keys.d/alice"
    // becomes "keys.d/alice.asc" with op.keyArmor and "keys.d/alice.pgp" without.
    if (BaseName(path).find('.') == std::string::npos)
        path += op.keyArmor ? ".asc" : ".pgp";
    // Asked before either export runs, so a refusal leaves the file untouched.
    s.confirmOverwrite(op, path);
    if (old) {
        WriteFileAtomically(path, s.legacy().exportKey(old->keyId, op.keyArmor), false);
    } else {
        AtomicOutput out(path, false);
        s.engine.exportKey(key->fingerprint, op.keyArmor, out.fd());
        // Reached only after exportKey returns, so an export that throws never commits the output.
        out.commit();
    }
    if (old)
        s.err << "\nExtracting from the PGP 2.x key ring '" << old->ring << "': key ID "
              << old->keyId.substr(8) << " \""
              << Printable(old->userIds.empty() ? "" : old->userIds.front())
              << "\" (a PGP 2.x key, read only here).\n";
    else
        s.err << "\nExtracting from key ring: key ID " << key->shortId() << ".\n"
              << FormatKey(*key, false);
    s.err << "\nKey extracted to file '" << path << "'.\n";
    return 0;
}

// A key that has a secret part is deleted only together with it, and only after a yes on a
// terminal; +force and batch do not replace that yes. A public-only key needs a yes unless +force
// or batch is set.
int RemoveKey(Session& s, const Operation& op)
{
    if (op.files.empty())
        throw Failure{"No key given: -kr 0xKEYID."};
    const KeyRecord key = s.findKey(op.files[0], false, Session::Purpose::Any);
    s.err << "\nKey for user ID: " << key.primaryUid() << "\n" << FormatKey(key, false);
    bool withSecret = false;
    bool hasSecret = false;
    // Lists secret keys for this fingerprint; the first hit sets the flag and stops the listing.
    s.engine.listKeys(key.fingerprint, true, false, [&](const KeyRecord&) {
        hasSecret = true;
        return false;
    });
    if (hasSecret) {
        // Never removed without an explicit yes on the terminal: a lost secret key cannot be
        // made again.
        if (!s.console.interactive())
            throw Failure{"This key's secret part is in the secret key ring; it is removed only "
                          "after a yes on a terminal. Nothing removed."};
        if (!s.console.askYesNo("\nKey or user ID is also present in secret keyring.\n"
                                "Do you also want to remove it from the secret keyring (y/N)? "))
            throw Failure{"The public key cannot be removed while its secret key stays. Nothing "
                          "removed."};
        withSecret = true;
    } else if (!op.force && !op.batch) {
        if (!s.console.interactive())
            throw Failure{"Cannot ask for confirmation without a terminal; add +force to remove "
                          "the key. Nothing removed."};
        if (!s.console.askYesNo("\nAre you sure you want this key removed (y/N)? "))
            throw Failure{"Key not removed."};
    }
    // withSecret is true only on the branch that got the yes for the secret key.
    s.engine.deleteKey(key.fingerprint, withSecret);
    s.err << "\nKey removed from key ring.\n";
    return 0;
}

// The signer is the default user's signing key when one is set. Otherwise it is the first secret
// key, in listing order, that is Usable and can sign.
int CertifyKey(Session& s, const Operation& op)
{
    if (op.files.empty())
        throw Failure{"No key given: -ks 0xKEYID."};
    const KeyRecord key = s.findKey(op.files[0], false, Session::Purpose::Any);
    KeyRecord signer;
    if (const auto user = s.defaultUser(op)) {
        signer = s.findKey(*user, true, Session::Purpose::Sign);
    } else {
        bool found = false;
        s.engine.listKeys("", true, false, [&](const KeyRecord& k) {
            if (Usable(k) && k.canSign) {
                signer = k;
                found = true;
                return false;
            }
            return true;
        });
        if (!found)
            throw Failure{"There is no secret key to certify with; make one with -kg."};
    }
    // Compared by fingerprint, so a default user naming the same key as the target is refused
    // here.
    if (signer.fingerprint == key.fingerprint)
        throw Failure{"A key cannot certify itself; choose another key with -u."};
    s.err << "\nKey to certify:\n"
          << FormatKey(key, false) << "  fingerprint " << key.fingerprint
          << "\nCertifying with key \"" << signer.primaryUid() << "\" (" << signer.shortId()
          << ").\n";
    // Asked only on a terminal and without +force or batch. With no terminal the certification
    // goes ahead unasked, unlike RemoveKey.
    if (!op.force && !op.batch && s.console.interactive() &&
        !s.console.askYesNo("\nAre you sure you want to certify this key with your key (y/N)? "))
        throw Failure{"Key not certified."};
    s.engine.certifyKey(key.fingerprint, signer.fingerprint);
    s.err << "\nKey signature certificate added.\n";
    return 0;
}

} // namespace pgpcompat
