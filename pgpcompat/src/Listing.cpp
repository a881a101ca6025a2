#include "Listing.h"

#include <cstdio>

namespace pgpcompat {

namespace {

std::string ShortId(const std::string& keyId)
{
    return keyId.size() >= 8 ? keyId.substr(keyId.size() - 8) : keyId;
}

// Control characters in a user id would break the line layout the readers rely on.
std::string Printable(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s)
        out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    return out;
}

void AppendSignatures(std::string& out, const UserIdRecord& uid)
{
    for (const SignatureRecord& sig : uid.signatures) {
        char line[32];
        std::snprintf(line, sizeof line, "sig%c      %-8s             ", sig.status,
                      ShortId(sig.signerKeyId).c_str());
        out += line; // 31 characters: the signer's user id starts in column 32
        out += sig.signerUid.empty() ? std::string("(Unknown signator, can't be checked)")
                                     : Printable(sig.signerUid);
        out += '\n';
    }
}

} // namespace

std::string FormatDate(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string ListingHeader(const std::string& keyringPath)
{
    return "\nKey ring: '" + keyringPath + "'\nType bits/keyID    Date       User ID\n";
}

std::string FormatKey(const KeyRecord& key, bool withSignatures)
{
    std::string out;
    char head[40];
    // Sizes above 9999 bits would push the key id out of its columns; PGP 2.6 never had them.
    const unsigned bits = key.bits > 9999 ? 9999 : key.bits;
    std::snprintf(head, sizeof head, "pub  %4u/%s %s ", bits, key.shortId().c_str(),
                  FormatDate(key.created).c_str());
    out += head; // 30 characters: the user id starts in column 31
    const std::string indent(30, ' ');
    if (key.userIds.empty()) {
        out += "\n";
    }
    for (size_t i = 0; i < key.userIds.size(); ++i) {
        const UserIdRecord& uid = key.userIds[i];
        if (i > 0)
            out += indent;
        out += Printable(uid.id);
        out += '\n';
        if (withSignatures)
            AppendSignatures(out, uid);
    }
    if (key.revoked)
        out += indent + "*** KEY REVOKED ***\n";
    else if (key.expired)
        out += indent + "*** KEY EXPIRED ***\n";
    return out;
}

std::string ListingFooter(int count)
{
    return count == 1 ? std::string("1 matching key found.\n")
                      : std::to_string(count) + " matching keys found.\n";
}

} // namespace pgpcompat
