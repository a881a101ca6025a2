/*
 * Turns GnuPG's colon key listing, fed one line at a time, into KeyRecords handed to a callback.
 * ColonParser::line splits each line with ColonFields. A pub or sec line closes the key being
 * built, handing it over through emit, and starts a new one; fpr, uid, sub, ssb and sig lines fill
 * in the current key. finish must be called after the last line, or the final key is never handed
 * over. Once the callback returns false, every later line and emit is ignored.
 */
#include "Colons.h"

#include <cstdlib>
#include <vector>

namespace pgpcompat {

namespace {

// Only the first letter counts; an empty field and any letter other than n, m, f or u give
// Unknown.
Validity FromChar(const std::string& f)
{
    switch (f.empty() ? '-' : f[0]) {
    case 'n':
        return Validity::Never;
    case 'm':
        return Validity::Marginal;
    case 'f':
        return Validity::Full;
    case 'u':
        return Validity::Ultimate;
    default:
        return Validity::Unknown;
    }
}

// Returns -1 for a non-hex character, which the escape check treats as "not an escape".
int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Splits at every colon with no quoting, so n colons give n+1 fields and an empty line gives one
// empty field.
std::vector<std::string> ColonFields(const std::string& line)
{
    std::vector<std::string> f;
    size_t start = 0;
    while (true) {
        const auto colon = line.find(':', start);
        f.push_back(
            line.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    // Pads to at least 20 fields so the parser can read indexes up to 19, such as f[16], on short
    // lines without bounds checks; longer lines keep all their fields.
    f.resize(std::max<size_t>(f.size(), 20));
    return f;
}

std::string UnescapeColonField(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // An escape needs backslash, x and two hex digits all inside the string; i + 3 < size
        // makes sure the last digit exists. For example "a\x3ab" gives 3*16+10 = 58, a colon,
        // while a truncated "\x4" is copied unchanged.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && Hex(s[i + 2]) >= 0 &&
            Hex(s[i + 3]) >= 0) {
            out += static_cast<char>(Hex(s[i + 2]) * 16 + Hex(s[i + 3]));
            // Skips the x and both digits; the loop's ++i passes the backslash.
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

ColonParser::ColonParser(std::function<bool(const KeyRecord&)> onKey) : onKey_(std::move(onKey)) {}

// The callback sees each key at most once, and only while not stopped; a false return stops the
// parser for good. The record is reset either way, so keys after a stop are dropped.
void ColonParser::emit()
{
    if (haveKey_ && !stopped_ && !onKey_(current_))
        stopped_ = true;
    haveKey_ = false;
    current_ = KeyRecord();
}

void ColonParser::line(const std::string& l)
{
    // Four characters is the least that holds a three-letter type and its colon; record types not
    // listed below are skipped.
    if (stopped_ || l.size() < 4)
        return;
    const std::string type = l.substr(0, 3);
    if (type != "pub" && type != "sec" && type != "fpr" && type != "uid" && type != "sub" &&
        type != "ssb" && type != "sig")
        return;
    const std::vector<std::string> f = ColonFields(l);
    if (type == "pub" || type == "sec") {
        // A new primary key ends the previous one, so each key is emitted when the next begins or
        // at finish.
        emit();
        haveKey_ = true;
        inSubkey_ = false;
        // The first fpr after pub or sec belongs to the primary key; later fpr lines go to
        // subkeys.
        expectPrimaryFpr_ = true;
        const char v = f[1].empty() ? '-' : f[1][0];
        current_.revoked = v == 'r';
        current_.expired = v == 'e';
        current_.bits = static_cast<unsigned>(std::strtoul(f[2].c_str(), nullptr, 10));
        current_.algo = std::atoi(f[3].c_str());
        current_.curve = f[16];
        current_.expires = static_cast<std::time_t>(std::strtoll(f[6].c_str(), nullptr, 10));
        current_.keyId = f[4];
        // The primary key id leads subkeyIds, so that list holds the primary id first, then one id
        // per sub or ssb line.
        current_.subkeyIds.push_back(f[4]);
        current_.created = static_cast<std::time_t>(std::strtoll(f[5].c_str(), nullptr, 10));
        const std::string& caps = f[11];
        current_.canEncrypt = caps.find('E') != std::string::npos;
        current_.canSign = caps.find('S') != std::string::npos;
        current_.disabled = caps.find('D') != std::string::npos;
        // "sec" lists secret keys; with --with-secret a "+" in field 15 says the same.
        current_.hasSecret = type == "sec" || (!f[14].empty() && f[14] != "#");
        return;
    }
    // Lines before the first pub or sec have no key to attach to.
    if (!haveKey_)
        return;
    if (type == "fpr") {
        // A subkey takes only the first fpr after its sub or ssb line; further fpr lines before
        // the next subkey are ignored.
        if (expectPrimaryFpr_)
            current_.fingerprint = f[9];
        else if (inSubkey_ && !current_.subkeys.empty() &&
                 current_.subkeys.back().fingerprint.empty())
            current_.subkeys.back().fingerprint = f[9];
        expectPrimaryFpr_ = false;
    } else if (type == "uid") {
        // A uid line ends any subkey section, so the sig lines after it count as user id
        // certifications again.
        inSubkey_ = false;
        UserIdRecord u;
        u.id = UnescapeColonField(f[9]);
        u.revoked = !f[1].empty() && f[1][0] == 'r';
        u.validity = FromChar(f[1]);
        current_.userIds.push_back(std::move(u));
    } else if (type == "sub" || type == "ssb") {
        inSubkey_ = true;
        current_.subkeyIds.push_back(f[4]);
        SubkeyRecord sub;
        sub.keyId = f[4];
        sub.algo = std::atoi(f[3].c_str());
        sub.bits = static_cast<unsigned>(std::strtoul(f[2].c_str(), nullptr, 10));
        sub.curve = f[16];
        sub.created = static_cast<std::time_t>(std::strtoll(f[5].c_str(), nullptr, 10));
        sub.expires = static_cast<std::time_t>(std::strtoll(f[6].c_str(), nullptr, 10));
        sub.caps = f[11];
        sub.revoked = !f[1].empty() && f[1][0] == 'r';
        sub.expired = !f[1].empty() && f[1][0] == 'e';
        sub.secret = type == "ssb";
        current_.subkeys.push_back(std::move(sub));
    } else if (type == "sig") {
        // Only certifications of user ids; binding signatures follow "sub" lines.
        if (inSubkey_ || current_.userIds.empty())
            return;
        SignatureRecord s;
        s.signerKeyId = f[4];
        s.status = f[1].empty() ? ' ' : f[1][0];
        s.sigClass = f[10];
        // With status '?' the signer's user id field is not read and stays empty.
        s.signerUid = s.status == '?' ? std::string() : UnescapeColonField(f[9]);
        if (!s.signerUid.empty() && s.signerUid.front() == '[')
            s.signerUid.clear(); // "[User ID not found]"
        current_.userIds.back().signatures.push_back(std::move(s));
    }
}

// Emits the key still being built.
void ColonParser::finish()
{
    emit();
}

} // namespace pgpcompat
