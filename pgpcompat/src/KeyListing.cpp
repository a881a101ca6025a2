#include "Commands.h"

#include "Backup.h"
#include "KeyDetails.h"
#include "LegacyCommands.h"
#include "Listing.h"

#include <ostream>
#include <set>

namespace pgpcompat {

int ListKeys(Session& s, const Operation& op, bool withSignatures)
{
    const std::string pattern = op.files.empty() ? std::string() : GnupgPattern(op.files.front());
    const auto hex = op.files.empty() ? std::nullopt : HexKeyId(op.files.front());
    s.out << ListingHeader(s.ctx.keyring);
    int count = 0;
    s.engine.listKeys(pattern, false, withSignatures, [&](const KeyRecord& k) {
        if (hex && !HasKeyId(k, *hex))
            return true;
        s.out << FormatKey(k, withSignatures);
        if (withSignatures)
            s.out.flush(); // a long check shows its progress in the capture file
        ++count;
        return true;
    });
    bool legacyFailed = false;
    count += ListLegacyKeys(s, op.files.empty() ? std::string() : op.files.front(), withSignatures,
                            legacyFailed);
    s.out << ListingFooter(count);
    s.out.flush();
    return legacyFailed ? 1 : 0;
}

int ListKeyDetails(Session& s, const Operation& op)
{
    std::set<std::string> own;
    s.engine.listKeys("", true, false, [&](const KeyRecord& k) {
        own.insert(k.keyId);
        return true;
    });
    const std::string pattern = op.files.empty() ? std::string() : GnupgPattern(op.files.front());
    const auto hex = op.files.empty() ? std::nullopt : HexKeyId(op.files.front());
    // Certifications are counted only once gpg has checked them: the checked listing (its
    // verdicts kept in the signature cache), with the secret keys held from the listing above.
    s.engine.listKeys(pattern, false, true, [&](const KeyRecord& listed) {
        if (hex && !EndsWith(Upper(listed.fingerprint), *hex))
            return true;
        KeyRecord k = listed;
        k.hasSecret = own.count(k.keyId) > 0;
        s.out << FormatKeyDetails(k, own);
        if (k.hasSecret)
            s.out << OwnKeyRecord(s.ctx.home, k.fingerprint);
        return true;
    });
    s.out.flush();
    return 0;
}

} // namespace pgpcompat
