#include "KeyDetails.h"

#include <cstdio>

namespace pgpcompat {

namespace {

std::string Escaped(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f || c == ':' || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

char ValidityLetter(Validity v)
{
    switch (v) {
    case Validity::Ultimate:
        return 'u';
    case Validity::Full:
        return 'f';
    case Validity::Marginal:
        return 'm';
    case Validity::Never:
        return 'n';
    case Validity::Unknown:
        break;
    }
    return '-';
}

bool IsCertification(const SignatureRecord& sig)
{
    return sig.sigClass.size() >= 2 && sig.sigClass[0] == '1' && sig.sigClass[1] >= '0' &&
           sig.sigClass[1] <= '3';
}

} // namespace

std::string AlgorithmName(int algo, unsigned bits, const std::string& curve)
{
    const std::string size = std::to_string(bits);
    switch (algo) {
    case 1:
    case 2:
    case 3:
        return "rsa" + size;
    case 16:
    case 20:
        return "elg" + size;
    case 17:
        return "dsa" + size;
    default:
        break;
    }
    if (!curve.empty())
        return curve;
    return "algo" + std::to_string(algo) + "/" + size;
}

std::string FormatKeyDetails(const KeyRecord& key, const std::set<std::string>& ownKeyIds)
{
    std::string flags;
    if (key.revoked)
        flags += 'r';
    if (key.expired)
        flags += 'e';
    if (key.disabled)
        flags += 'd';
    if (key.hasSecret)
        flags += 's';

    // Who vouches for the key: a certification by a key of one's own counts as "you"; the
    // key's own self-signatures count for nobody. Only a certification gpg verified counts: an
    // issuer field alone is anyone's to write.
    bool byYou = false;
    bool byOthers = false;
    for (const UserIdRecord& uid : key.userIds)
        for (const SignatureRecord& sig : uid.signatures) {
            if (!IsCertification(sig) || sig.signerKeyId == key.keyId || sig.status != '!')
                continue;
            if (ownKeyIds.count(sig.signerKeyId))
                byYou = true;
            else
                byOthers = true;
        }

    std::string out = "key:" + Escaped(key.fingerprint) + ":" +
                      AlgorithmName(key.algo, key.bits, Escaped(key.curve)) + ":" +
                      std::to_string(static_cast<long long>(key.created)) + ":" +
                      std::to_string(static_cast<long long>(key.expires)) + ":" + flags + ":" +
                      ValidityLetter(key.validity()) + ":" +
                      (byYou      ? "you"
                       : byOthers ? "others"
                                  : "") +
                      "\n";
    for (const UserIdRecord& uid : key.userIds) {
        out += "uid:";
        out += ValidityLetter(uid.validity);
        out += uid.revoked ? ":r:" : "::";
        out += Escaped(uid.id) + "\n";
    }
    for (const SubkeyRecord& sub : key.subkeys) {
        std::string subFlags;
        if (sub.revoked)
            subFlags += 'r';
        if (sub.expired)
            subFlags += 'e';
        out += "sub:" + Escaped(sub.keyId) + ":" +
               AlgorithmName(sub.algo, sub.bits, Escaped(sub.curve)) + ":" +
               std::to_string(static_cast<long long>(sub.created)) + ":" +
               std::to_string(static_cast<long long>(sub.expires)) + ":" + Escaped(sub.caps) + ":" +
               subFlags + "\n";
    }
    return out;
}

} // namespace pgpcompat
