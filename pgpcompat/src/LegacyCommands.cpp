#include "LegacyCommands.h"

#include "Listing.h"

#include <algorithm>
#include <ostream>
#include <set>

namespace pgpcompat {

const char* const kLegacyKeyMark = "*** PGP 2.x key: read only ***";

namespace {

bool Holds(const std::vector<LegacyKeyEntry>& keys, const std::string& keyId)
{
    return std::any_of(keys.begin(), keys.end(),
                       [&](const LegacyKeyEntry& k) { return k.keyId == keyId; });
}

bool InGnupg(Session& s, const std::string& keyId, bool secret)
{
    bool found = false;
    s.engine.listKeys(keyId, secret, false, [&](const KeyRecord&) {
        found = true;
        return false;
    });
    return found;
}

} // namespace

bool ReadsAsLegacy(Session& s, const std::string& head)
{
    const MessageScan m = ScanMessage(head);
    if (IsOldConventional(m))
        return true;
    // Today's encrypted messages (integrity protected, or with a pass phrase packet) are GnuPG's.
    if (m.encryptedWithIntegrity || m.passphraseSessionKey)
        return false;
    LegacyEngine& legacy = s.legacy();
    if (m.encryptedWithoutIntegrity && !m.encryptedTo.empty()) {
        for (const std::string& to : m.encryptedTo) {
            if (Holds(legacy.secretKeys(), to))
                return true;
        }
        if (!legacy.damagedRings().empty() &&
            std::none_of(m.encryptedTo.begin(), m.encryptedTo.end(),
                         [&](const std::string& to) { return InGnupg(s, to, true); }))
            throw Failure{"This may be a PGP 2.x message, but its key cannot be looked for. " +
                          legacy.damagedRings().front()};
        return false;
    }
    if (m.encryptedWithoutIntegrity)
        return false;
    for (const std::string& signer : m.oldSigners) {
        if (Holds(legacy.publicKeys(), signer))
            return true;
    }
    if (m.oldSigners.empty() || InGnupg(s, m.oldSigners.front(), false))
        return false;
    if (!legacy.damagedRings().empty())
        throw Failure{"This is a PGP 2.x signature, but its key cannot be looked for. " +
                      legacy.damagedRings().front()};
    // A PGP 2.x signature whose key is in no ring: GnuPG 2 cannot tell even that (its MD5 is
    // refused first); gpg1, holding PGP 2.x keys only, says the key is missing.
    return true;
}

int ListLegacyKeys(Session& s, const std::string& selector, bool withSignatures, bool& failed)
{
    LegacyEngine& legacy = s.legacy();
    for (const std::string& why : legacy.damagedRings()) {
        s.err << "\n" << why << "\n";
        failed = true;
    }
    if (legacy.publicKeys().empty())
        return 0;
    if (legacy.program().empty()) {
        s.err << "\n"
              << legacy.publicKeys().size()
              << " PGP 2.x key(s) in the key rings are not listed: today's GnuPG no longer "
                 "reads them. To list them, install the gnupg1 package (GnuPG 1.4).\n";
        failed = true;
        return 0;
    }
    const std::string pattern = selector.empty() ? std::string() : GnupgPattern(selector);
    const auto hex = selector.empty() ? std::nullopt : HexKeyId(selector);
    std::set<std::string> seen; // a key in both pubring.pgp and the own ring is listed once
    int count = 0;
    // One column left of the user ids: no user id line can look like the mark.
    const std::string indent(29, ' ');
    legacy.listKeys(pattern, withSignatures, [&](const KeyRecord& k) {
        if ((hex && !EndsWith(Upper(k.keyId), *hex)) || !seen.insert(k.fingerprint).second)
            return true;
        s.out << FormatKey(k, withSignatures) << indent << kLegacyKeyMark << "\n";
        ++count;
        return true;
    });
    return count;
}

std::optional<bool> LegacyKeyDataHoldsSecret(const std::string& keyData)
{
    const KeyRingScan scan = ScanKeyRing(keyData);
    if (scan.keys.empty() || scan.modernKeys != 0 || scan.damaged || scan.otherPackets != 0)
        return std::nullopt;
    return std::any_of(scan.keys.begin(), scan.keys.end(),
                       [](const LegacyKeyEntry& k) { return k.secret; });
}

} // namespace pgpcompat
