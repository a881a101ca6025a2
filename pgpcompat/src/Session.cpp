/*
 * Shared lookups and prompts the commands rely on: turning a PGP key selector into one GnuPG key
 * record, handing the run's passphrase to the engine while remembering whether it was missing or
 * refused, and asking before overwriting files or using uncertified keys. findKey lists keys
 * through the engine with a pattern from GnupgPattern, then narrows the result by key id, e-mail
 * address and purpose. It falls back to the lazily made legacy engine only when GnuPG finds
 * nothing. Refusals are thrown as Failure or LegacyKeyMet rather than returned.
 * describeEngineError reads the Passphrases state, so it gives its full answer only after the
 * engine has made its passphrase requests.
 */
#include "Session.h"

#include "Files.h"
#include "Listing.h"

#include <algorithm>
#include <cctype>
#include <gpg-error.h>
#include <ostream>
#include <vector>

namespace pgpcompat {

bool IsHex(const std::string& s)
{
    // Empty is not hex, so "0x" alone never passes as a key id.
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// "0x" and 8, 16 or 40 hex digits; returns the hex digits in upper case.
std::optional<std::string> HexKeyId(const std::string& spec)
{
    // At least one character must follow the prefix, and the length test below admits only 8, 16
    // or 40 digits: "0x1a2b3c4d" gives "1A2B3C4D", while "0x12345" gives nothing.
    if (spec.size() < 3 || spec[0] != '0' || (spec[1] != 'x' && spec[1] != 'X'))
        return std::nullopt;
    const std::string hex = spec.substr(2);
    if (!IsHex(hex) || (hex.size() != 8 && hex.size() != 16 && hex.size() != 40))
        return std::nullopt;
    return Upper(hex);
}

// GnuPG's pattern for a PGP key selector: key ids as they are, anything else as a user id
// substring ("*" makes GnuPG match case-insensitive substrings, as PGP did).
std::string GnupgPattern(const std::string& spec)
{
    // The key id keeps its "0x" prefix here. findKey then checks each listed key against the
    // digits with HasKeyId, so only keys whose fingerprint or a subkey id ends in them are kept.
    if (HexKeyId(spec))
        return spec;
    return "*" + spec;
}

bool HasKeyId(const KeyRecord& k, const std::string& hex)
{
    // A suffix test lets one check serve 8, 16 and 40 digits, compared in upper case on both
    // sides.
    if (EndsWith(Upper(k.fingerprint), hex))
        return true;
    return std::any_of(k.subkeyIds.begin(), k.subkeyIds.end(),
                       [&](const std::string& sub) { return EndsWith(Upper(sub), hex); });
}

Validity BestValidity(const KeyRecord& k)
{
    // Compares by the enum's numeric order from Unknown upward and skips revoked user IDs and
    // Never, so a key with none left reports Unknown.
    Validity best = Validity::Unknown;
    for (const UserIdRecord& u : k.userIds)
        if (!u.revoked && static_cast<int>(u.validity) > static_cast<int>(best) &&
            u.validity != Validity::Never)
            best = u.validity;
    return best;
}

bool Usable(const KeyRecord& k)
{
    return !k.revoked && !k.expired && !k.disabled;
}

Passphrases::Passphrases(std::optional<std::string> given, Console& console)
    : given_(std::move(given)), console_(console)
{
}

std::optional<std::string> Passphrases::operator()(const std::string& hint, bool previousWasBad)
{
    // A passphrase given by PGPPASS or -z is offered once. When the engine says it was bad, asking
    // again would only repeat it, so the request is refused and marked wrong.
    if (given_) {
        if (previousWasBad) {
            wrong_ = true;
            return std::nullopt;
        }
        return given_;
    }
    // Without a terminal there is nothing to ask; missing_ lets describeEngineError explain the
    // failure.
    if (!console_.interactive()) {
        missing_ = true;
        return std::nullopt;
    }
    if (previousWasBad)
        wrong_ = true;
    // tries_ counts over this object's whole life: the fourth and later requests return nothing
    // without prompting.
    if (++tries_ > 3)
        return std::nullopt;
    std::string prompt = "\nYou need a pass phrase to unlock your secret key.\n";
    if (!hint.empty()) {
        // GnuPG's hint is "KEYID user id".
        const auto blank = hint.find(' ');
        // The hint "1A2B3C4D Alice <a@b>" shows as Key for user ID "Alice <a@b>"; a hint without a
        // blank is shown whole.
        prompt += "Key for user ID \"" +
                  (blank == std::string::npos ? hint : hint.substr(blank + 1)) + "\"\n";
    }
    prompt += "Enter pass phrase: ";
    auto p = console_.readSecret(prompt);
    // A fresh answer clears wrong_ until the engine reports it bad too; getting no answer counts
    // as missing.
    if (!p)
        missing_ = true;
    else
        wrong_ = false;
    return p;
}

std::string Session::describeEngineError(const EngineError& e) const
{
    // The passphrase state is checked before the error code, so a bad or absent passphrase is
    // named even when the engine reports it under another code.
    if (passphrases.wrong())
        return "Bad pass phrase.";
    if (passphrases.missing())
        return "No pass phrase available: PGPPASS is not set and there is no terminal to ask on.";
    if (e.code == GPG_ERR_BAD_PASSPHRASE)
        return "Bad pass phrase.";
    if (e.code == GPG_ERR_NO_SECKEY)
        return "The secret key needed is not in the key ring (" + std::string(e.what()) + ").";
    return e.what();
}

std::optional<std::string> Session::defaultUser(const Operation& op) const
{
    // The last entry of op.users wins over the configured name; with neither, the caller decides.
    if (!op.users.empty())
        return op.users.back();
    if (!ctx.config.myName.empty())
        return ctx.config.myName;
    return std::nullopt;
}

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    // The four-iterator form also requires equal lengths, so "a@b" never equals "a@bc".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

// The text is one whole e-mail address, with or without angle brackets; returns it without
// them.
std::optional<std::string> WholeAddress(const std::string& text)
{
    std::string address = text;
    // One pair of angle brackets is stripped. Then exactly one '@' with text on both sides is
    // needed, and no blanks, controls, brackets, quotes or DEL. So "<a@b>" gives "a@b", while "Bob
    // <a@b>" and "a@b@c" give nothing.
    if (address.size() > 2 && address.front() == '<' && address.back() == '>')
        address = address.substr(1, address.size() - 2);
    const auto at = address.find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= address.size() ||
        address.find('@', at + 1) != std::string::npos)
        return std::nullopt;
    if (std::any_of(address.begin(), address.end(), [](unsigned char c) {
            return c <= ' ' || c == '<' || c == '>' || c == '"' || c == 0x7f;
        }))
        return std::nullopt;
    return address;
}

// The user ID's e-mail address (between its last angle brackets, or the whole user ID when it
// is a bare address) is this one, in either case.
bool CarriesAddress(const std::string& uid, const std::string& address)
{
    // The last '<' and the last '>' frame the address only when they appear in that order;
    // otherwise the whole user ID is compared. So "a@b" matches a bare-address user ID, but "Bob
    // <a@bc>" does not match it.
    const auto open = uid.rfind('<');
    const auto close = uid.rfind('>');
    std::string mail = uid;
    if (open != std::string::npos && close != std::string::npos && close > open)
        mail = uid.substr(open + 1, close - open - 1);
    return SameIgnoringCase(mail, address);
}

} // namespace

LegacyEngine& Session::legacy()
{
    // Made on first use with the run's home and kept for the session, so later calls reuse it.
    if (!legacyEngine)
        legacyEngine = std::make_unique<LegacyEngine>(ctx.home);
    return *legacyEngine;
}

KeyRecord Session::findKey(const std::string& spec, bool secret, Purpose purpose)
{
    const auto hex = HexKeyId(spec);
    std::vector<KeyRecord> found;
    // With a key id, GnuPG's match is narrowed to keys that really end in those digits. A key
    // listed more than once is kept only once, by fingerprint.
    engine.listKeys(GnupgPattern(spec), secret, false, [&](const KeyRecord& k) {
        if (hex && !HasKeyId(k, *hex))
            return true;
        if (std::none_of(found.begin(), found.end(),
                         [&](const KeyRecord& f) { return f.fingerprint == k.fingerprint; }))
            found.push_back(k);
        return true;
    });
    const std::string where = secret ? "secret key ring" : "key ring";
    // A PGP 2.x key is read, never used for new messages: say so rather than "not found".
    if (found.empty())
        if (const auto old = legacy().match(spec))
            throw LegacyKeyMet{{purpose == Purpose::Any
                                    ? LegacyKeyReadOnly(*old)
                                    : LegacyKeyRefusal(*old, purpose == Purpose::Sign)},
                               *old};
    // Reached only when the legacy rings had no match either. The legacy search above runs only
    // when GnuPG found nothing: Purpose::Any gets the read-only notice, and Encrypt or Sign gets
    // the refusal for that use.
    if (found.empty())
        throw Failure{"Key matching \"" + spec + "\" not found in the " + where + "."};
    // Only 8-digit ids are refused when ambiguous. With 16 or 40 digits, several matches go on to
    // the purpose filter below, which takes the first usable one.
    if (hex && hex->size() == 8 && found.size() > 1) {
        std::string msg = "Key ID " + spec +
                          " matches more than one key. Short key ids can be forged; give the "
                          "long key id or the fingerprint instead. Matching keys:\n";
        for (const KeyRecord& k : found)
            msg += FormatKey(k, false) + "  fingerprint " + k.fingerprint + "\n";
        throw Failure{msg};
    }
    if (!hex && found.size() > 1) {
        // A name that fits several keys never picks one of them: anyone can make a key whose
        // user ID is just "Bob Smith". Only a whole e-mail address that exactly one of them
        // carries decides; otherwise the user names the key by its id.
        std::vector<KeyRecord> exact;
        // Example: the pattern for "a@b" fits keys with "Ann <a@b>" and "Al <a@bc>". Only the
        // first carries the address whole, so exact holds one key and that key is chosen.
        if (const auto address = WholeAddress(spec)) {
            for (const KeyRecord& k : found) {
                if (std::any_of(k.userIds.begin(), k.userIds.end(), [&](const UserIdRecord& u) {
                        return CarriesAddress(u.id, *address);
                    }))
                    exact.push_back(k);
            }
        }
        if (exact.size() != 1) {
            std::string msg = "User ID \"" + spec +
                              "\" matches more than one key; give the key id of the one you "
                              "mean. Matching keys:\n";
            for (const KeyRecord& k : found)
                msg += FormatKey(k, false) + "  fingerprint " + k.fingerprint + "\n";
            throw Failure{msg};
        }
        found = exact;
    }
    // The first key fit for the purpose wins. Purpose::Any takes the first found even if it is
    // revoked or expired, so it never reaches the errors below.
    for (const KeyRecord& k : found) {
        if (purpose == Purpose::Encrypt && !(Usable(k) && k.canEncrypt))
            continue;
        if (purpose == Purpose::Sign && !(Usable(k) && k.canSign))
            continue;
        return k;
    }
    // When no key fits, the first key found explains why, checked in the order revoked, expired,
    // disabled, then the missing capability.
    const KeyRecord& k = found.front();
    const std::string who =
        std::string("\"").append(k.primaryUid()).append("\" (").append(k.shortId()).append(")");
    if (k.revoked)
        throw Failure{"Key " + who + " has been revoked."};
    if (k.expired)
        throw Failure{"Key " + who + " has expired."};
    if (k.disabled)
        throw Failure{"Key " + who + " is disabled."};
    throw Failure{"Key " + who + " cannot be used to " +
                  (purpose == Purpose::Encrypt ? "encrypt." : "sign.")};
}

// Returns true when writing may go ahead and otherwise throws Failure, so callers need not test
// the result.
bool Session::confirmOverwrite(const Operation& op, const std::string& path, bool evenWithForce)
{
    if (!FileExists(path))
        return true;
    // A key ring is the user's keys: no output replaces it, whatever +force says.
    if (IsKeyRingName(path))
        throw Failure{"Output file '" + path + "' is a key ring; it is never replaced. Give " +
                      "another output name with -o."};
    // +force answers for the user unless the caller insists on asking even then (evenWithForce).
    // Batch runs and runs without a terminal are never asked.
    if (op.force && !evenWithForce)
        return true;
    if (op.batch || !console.interactive())
        throw Failure{"Output file '" + path + "' already exists; add +force to replace it."};
    if (console.askYesNo("Output file '" + path + "' already exists. Overwrite (y/N)? "))
        return true;
    throw Failure{"Output file '" + path + "' not replaced."};
}

bool Session::acceptUncertified(const Operation& op, const KeyRecord& key)
{
    // Marginal or better, by the enum's order, needs no question. Otherwise the warning is always
    // printed before +force, batch mode or the user decides.
    if (BestValidity(key) >= Validity::Marginal)
        return true;
    err << "\nWARNING:  Because this public key is not certified with a trusted\n"
           "signature, it is not known with high confidence that this public key\n"
           "actually belongs to: \""
        << key.primaryUid() << "\".\n";
    if (op.force) {
        err << "Using it because of +force.\n";
        return true;
    }
    if (op.batch || !console.interactive())
        throw Failure{"Key \"" + key.primaryUid() + "\" (" + key.shortId() +
                      ") is not certified; not used. Certify it with -ks or add +force."};
    if (console.askYesNo("\nAre you sure you want to use this public key (y/N)? "))
        return true;
    throw Failure{"Key \"" + key.primaryUid() + "\" not used; nothing encrypted."};
}

} // namespace pgpcompat
