/*
 * Caches gpg's verdicts on key signatures between runs, so a key listing made without checking
 * signatures can have its signature lines put back when nothing they depend on has changed.
 * ReadKeyPackets parses raw key data into one record per primary key: a digest of all its packets,
 * a digest of the material that decides what it may do, its key ids, and the moments its
 * signatures name. KeyGrouper splits gpg's colon listing into keys. store takes a checked
 * listing's signature lines and restore puts them into an unchecked one; both look the key up in
 * the ring given to setKeyring, which must come first. load and save read and write a private file
 * whose context line and closing digest must match, or nothing from it is used.
 */
#include "SigCache.h"

#include "Files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <gcrypt.h>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace pgpcompat {

namespace {

// The OpenPGP packet tags this file tells apart; any other packet within a key counts toward its
// block digest only.
constexpr int kTagSignature = 2;
constexpr int kTagPublicKey = 6;
constexpr int kTagUserId = 13;
constexpr int kTagPublicSubkey = 14;
constexpr int kTagAttribute = 17;
// Cache files larger than 512 MiB are not read at all.
constexpr size_t kMaxCacheFile = 512u << 20;

std::string HexOf(const unsigned char* p, size_t n)
{
    // Upper-case hex, two digits per byte, high nibble first; key ids and fingerprints are
    // compared in this form.
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

void InitGcrypt()
{
    // The lambda runs once, on the first call from any thread, so libgcrypt is set up before the
    // first digest.
    static const bool ready = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)ready;
}

class Sha256
{
public:
    // Each object owns one SHA-256 handle; copying is deleted because two copies would close the
    // same handle.
    Sha256()
    {
        InitGcrypt();
        gcry_md_open(&h_, GCRY_MD_SHA256, 0);
    }
    ~Sha256() { gcry_md_close(h_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(const void* p, size_t n) { gcry_md_write(h_, p, n); }
    void add(const std::string& s) { add(s.data(), s.size()); }
    // Reads the digest as 64 upper-case hex digits.
    std::string hex() { return HexOf(gcry_md_read(h_, GCRY_MD_SHA256), 32); }

private:
    gcry_md_hd_t h_ = nullptr;
};

std::string Sha256Of(const std::string& s)
{
    Sha256 h;
    h.add(s);
    return h.hex();
}

struct Packet
{
    int tag = 0;
    size_t start = 0; // header included
    // body is the first byte after the length field, and end is one past the last body byte, which
    // is where the next packet starts.
    size_t body = 0;
    size_t end = 0;
};

// The next packet at `pos`, or nothing when the data is damaged or uses partial lengths (which
// key material never does).
std::optional<Packet> NextPacket(const std::string& d, size_t pos)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(d[i]); };
    // Every packet header has the top bit set; anything else is damage.
    if (pos >= d.size() || !(byte(pos) & 0x80))
        return std::nullopt;
    Packet p;
    p.start = pos;
    size_t len = 0;
    size_t at = pos + 1;
    const auto need = [&](size_t n) { return at + n <= d.size(); };
    // New-format header: the tag is in the low six bits, and the length follows in 1, 2 or 5
    // bytes.
    if (byte(pos) & 0x40) {
        p.tag = byte(pos) & 0x3f;
        if (!need(1))
            return std::nullopt;
        const unsigned o = byte(at);
        if (o < 192) {
            len = o;
            at += 1;
        } else if (o < 224) {
            if (!need(2))
                return std::nullopt;
            // Two-byte form: a first octet 0xC5 and a second 0x10 give (5 << 8) + 16 + 192 = 1488.
            len = ((o - 192) << 8) + byte(at + 1) + 192;
            at += 2;
        } else if (o == 255) {
            if (!need(5))
                return std::nullopt;
            len = (size_t{byte(at + 1)} << 24) | (size_t{byte(at + 2)} << 16) |
                  (size_t{byte(at + 3)} << 8) | byte(at + 4);
            at += 5;
        } else {
            return std::nullopt;
        }
    } else {
        // Old-format header: the tag is in bits 2 to 5, and the low two bits choose a 1, 2 or
        // 4-byte length. Type 3 (indeterminate length) is refused.
        p.tag = (byte(pos) >> 2) & 0x0f;
        const int type = byte(pos) & 3;
        if (type == 3)
            return std::nullopt;
        const size_t n = type == 0 ? 1 : type == 1 ? 2 : 4;
        if (!need(n))
            return std::nullopt;
        for (size_t i = 0; i < n; ++i)
            len = (len << 8) | byte(at + i);
        at += n;
    }
    // need() has kept at within the data, so this subtraction cannot wrap, and a length running
    // past the end is damage.
    if (len > d.size() - at)
        return std::nullopt;
    p.body = at;
    p.end = at + len;
    return p;
}

// A v4 key packet's fingerprint; empty for other versions.
std::string Fingerprint(const std::string& d, const Packet& p)
{
    const size_t n = p.end - p.body;
    // Only a version 4 body whose length fits the two-byte frame is hashed; other versions get no
    // fingerprint and so no key ids.
    if (n == 0 || d[p.body] != 4 || n > 0xffff)
        return {};
    InitGcrypt();
    std::string framed;
    // SHA-1 over 0x99, the body length in two bytes high first, then the body: the v4 fingerprint
    // form.
    framed += static_cast<char>(0x99);
    framed += static_cast<char>(n >> 8);
    framed += static_cast<char>(n & 0xff);
    framed.append(d, p.body, n);
    unsigned char out[20];
    gcry_md_hash_buffer(GCRY_MD_SHA1, out, framed.data(), framed.size());
    return HexOf(out, sizeof out);
}

uint32_t Be32(const std::string& d, size_t at)
{
    const auto byte = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(d[i]));
    };
    return (byte(at) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
}

// Walks the subpackets in [at, areaEnd): f(type, where its data starts, its length) returns
// true to stop. False when the area is damaged.
template <class F> bool Subpackets(const std::string& d, size_t at, size_t areaEnd, F&& f)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(d[i]); };
    while (at < areaEnd) {
        // Lengths count the type byte and use the same 1, 2 or 5-byte forms as packets, with 255
        // followed by four length bytes.
        size_t len = byte(at);
        if (len < 192) {
            at += 1;
        } else if (len < 255) {
            if (at + 2 > areaEnd)
                return false;
            len = ((len - 192) << 8) + byte(at + 1) + 192;
            at += 2;
        } else {
            if (at + 5 > areaEnd)
                return false;
            len = Be32(d, at + 1);
            at += 5;
        }
        // A zero length leaves no room for the type byte, and a length running past the area is
        // damage.
        if (len == 0 || len > areaEnd - at)
            return false;
        // The type loses its critical bit (0x80), and f sees only the data after the type byte.
        if (f(byte(at) & 0x7f, at + 1, len - 1))
            return true;
        at += len;
    }
    return true;
}

// The issuer a signature packet names (key id from the issuer or issuer fingerprint
// subpacket), or empty.
std::string Issuer(const std::string& d, const Packet& p)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(d[i]); };
    const size_t n = p.end - p.body;
    // Version 3: the version, a length byte, the type and four time bytes come before the
    // eight-byte key id at offset 7.
    if (n >= 15 && byte(p.body) == 3)
        return HexOf(reinterpret_cast<const unsigned char*>(d.data()) + p.body + 7, 8);
    if (n < 6 || byte(p.body) != 4)
        return {};
    // Version 4: four bytes (version, type and two algorithms) lead to the hashed area and then
    // the unhashed one, each with a two-byte length. Both are searched, the hashed area first.
    size_t at = p.body + 4;
    for (int area = 0; area < 2; ++area) {
        if (at + 2 > p.end)
            return {};
        const size_t areaEnd = at + 2 + ((size_t{byte(at)} << 8) | byte(at + 1));
        if (areaEnd > p.end)
            return {};
        std::string found;
        const bool whole = Subpackets(d, at + 2, areaEnd, [&](int type, size_t from, size_t len) {
            const auto* data = reinterpret_cast<const unsigned char*>(d.data()) + from;
            // Type 16 is an eight-byte key id. Type 33 is a version byte 4 followed by a 20-byte
            // fingerprint, whose last eight bytes, from data + 13, are the key id.
            if (type == 16 && len == 8)
                found = HexOf(data, 8);
            else if (type == 33 && len == 21 && data[0] == 4)
                found = HexOf(data + 13, 8);
            return !found.empty();
        });
        // The first issuer found ends the search; a damaged area ends it with nothing found.
        if (!found.empty() || !whole)
            return found;
        at = areaEnd;
    }
    return {};
}

// The moments a signature names (made, expires, the key it binds expires), after which gpg may
// judge it or its key otherwise with nothing changed: a signer expired reads as missing.
void SignatureTimes(const std::string& d, const Packet& p, uint32_t keyCreated,
                    std::vector<uint32_t>& out)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(d[i]); };
    const size_t n = p.end - p.body;
    // A version 3 signature holds only its creation time, at offset 3.
    if (n >= 7 && byte(p.body) == 3) {
        out.push_back(Be32(d, p.body + 3));
        return;
    }
    if (n < 6 || byte(p.body) != 4)
        return;
    // Only the hashed area is read, so times in the unhashed area are not taken.
    const size_t areaEnd = p.body + 6 + ((size_t{byte(p.body + 4)} << 8) | byte(p.body + 5));
    if (areaEnd > p.end)
        return;
    uint32_t created = 0, expires = 0, keyExpires = 0;
    // f returns false so the whole area is walked, and a later subpacket of the same type
    // overrides an earlier one. A damaged area adds no times.
    if (!Subpackets(d, p.body + 6, areaEnd, [&](int type, size_t from, size_t len) {
            if (len == 4 && type == 2)
                created = Be32(d, from);
            else if (len == 4 && type == 3)
                expires = Be32(d, from);
            else if (len == 4 && type == 9)
                keyExpires = Be32(d, from);
            return false;
        }))
        return;
    // Expiry subpackets count seconds from a creation time. The sum saturates instead of wrapping:
    // created 4294967000 plus 1000 gives 4294967295.
    const auto after = [](uint32_t from, uint32_t seconds) {
        return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{from} + seconds, UINT32_MAX));
    };
    // created is pushed even when no creation subpacket was read, as 0.
    out.push_back(created);
    if (expires)
        out.push_back(after(created, expires));
    if (keyExpires)
        out.push_back(after(keyCreated, keyExpires));
}

} // namespace

std::vector<KeyPackets> ReadKeyPackets(const std::string& d)
{
    std::vector<KeyPackets> keys;
    KeyPackets key;
    // block hashes every packet of the current key, and material hashes only what decides its use.
    // Both stay null until the first public key packet, so packets before it are skipped.
    std::unique_ptr<Sha256> block, material;
    uint32_t created = 0, primaryCreated = 0; // the key whose signatures follow
    size_t pos = 0;
    const auto finish = [&] {
        if (block) {
            key.blockDigest = block->hex();
            key.materialDigest = material->hex();
            keys.push_back(std::move(key));
        }
        key = KeyPackets();
        block.reset();
        material.reset();
    };
    while (pos < d.size()) {
        const auto p = NextPacket(d, pos);
        // Damage stops the walk. Resetting block keeps finish from pushing the key in progress,
        // while keys already finished stay.
        if (!p) {
            // A key cut short is left out.
            block.reset();
            break;
        }
        pos = p->end;
        if (p->tag == kTagPublicKey || p->tag == kTagPublicSubkey)
            created = p->end - p->body >= 5 ? Be32(d, p->body + 1) : 0;
        if (p->tag == kTagPublicKey) {
            // A new primary key closes the one before it.
            finish();
            primaryCreated = created;
            block = std::make_unique<Sha256>();
            material = std::make_unique<Sha256>();
            key.fingerprint = Fingerprint(d, *p);
            // The key id is the fingerprint's last 16 hex digits. The primary's id always comes
            // first in keyIds, which the self-signature test below relies on.
            if (!key.fingerprint.empty())
                key.keyIds.push_back(key.fingerprint.substr(24));
        }
        if (!block)
            continue;
        block->add(d.data() + p->start, p->end - p->start);
        // Signatures on user IDs and attributes count key expiry from the primary key, not from
        // the last subkey read before them.
        if (p->tag == kTagPublicKey || p->tag == kTagPublicSubkey || p->tag == kTagUserId ||
            p->tag == kTagAttribute) {
            // The user IDs too: a signature line names its signer by the signer's user ID.
            if (p->tag == kTagUserId || p->tag == kTagAttribute)
                created = primaryCreated;
            material->add(d.data() + p->start, p->end - p->start);
            if (p->tag == kTagPublicSubkey) {
                const std::string fpr = Fingerprint(d, *p);
                if (!fpr.empty())
                    key.keyIds.push_back(fpr.substr(24));
            }
        } else if (p->tag == kTagSignature) {
            // Every signature is counted and its times kept, whoever made it, so a change in any
            // signer's times can be noticed.
            ++key.signatures;
            SignatureTimes(d, *p, created, key.times);
            // Its own signatures (user ids, subkeys, revocations) say what the key may do; when
            // the issuer cannot be read, the signature counts as its own.
            const std::string issuer = Issuer(d, *p);
            // Issuer ids are 16 upper-case digits from HexOf, the same form as keyIds, so a plain
            // comparison works. Without a readable fingerprint, every signature counts as the
            // key's own.
            if (issuer.empty() || key.keyIds.empty() || issuer == key.keyIds.front())
                material->add(d.data() + p->start, p->end - p->start);
        }
    }
    // The last key is closed here, since no later public key packet closes it.
    finish();
    return keys;
}

namespace {

// Zero-based colon-separated field: ColonField("sig:!::1:ABCD", 4) gives "ABCD", and a missing
// field gives empty.
std::string ColonField(const std::string& l, size_t index)
{
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) {
        start = l.find(':', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    const auto end = l.find(':', start);
    return l.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

void KeyGrouper::line(const std::string& l)
{
    // Each "pub:" line starts a key and hands the previous one on, and lines before the first are
    // dropped. The last key is handed on only when finish is called.
    if (l.rfind("pub:", 0) == 0) {
        finish();
        open_ = true;
    }
    if (!open_)
        return;
    // The primary key's fingerprint comes before its user IDs and subkeys; designated revokers
    // ("rvk") may stand between it and "pub".
    if (l.rfind("fpr:", 0) == 0 && key_.fingerprint.empty() && !components_)
        key_.fingerprint = ColonField(l, 9);
    if (l.rfind("uid:", 0) == 0 || l.rfind("uat:", 0) == 0 || l.rfind("sub:", 0) == 0 ||
        l.rfind("sig:", 0) == 0 || l.rfind("rev:", 0) == 0)
        components_ = true;
    if (l.rfind("sig:", 0) == 0 || l.rfind("rev:", 0) == 0) {
        // signatureLines holds each signature's index into lines, taken before the push. issuers
        // holds the matching field-4 key id, so the two lists stay parallel.
        key_.signatureLines.push_back(key_.lines.size());
        key_.issuers.push_back(ColonField(l, 4));
    }
    key_.lines.push_back(l);
}

void KeyGrouper::finish()
{
    // The key is moved out to the callback, and key_ is reset right after, so the moved-from
    // object is never read.
    if (open_)
        onKey_(std::move(key_));
    key_ = ListedKey();
    open_ = false;
    components_ = false;
}

char VerdictOf(const std::string& line)
{
    // The first character of the second field: "sig:!:..." gives '!', and an empty or absent field
    // gives ' '.
    const auto colon = line.find(':');
    return colon != std::string::npos && colon + 1 < line.size() && line[colon + 1] != ':'
               ? line[colon + 1]
               : ' ';
}

namespace {

bool IsComponent(const std::string& l)
{
    // Components are what signatures attach to after the primary key: user IDs, attributes and
    // subkeys. Their count ties a cache entry's slots to the listing.
    return l.rfind("uid:", 0) == 0 || l.rfind("uat:", 0) == 0 || l.rfind("sub:", 0) == 0;
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

SignatureCache::SignatureCache(std::string path) : path_(std::move(path)) {}

void SignatureCache::setContext(const std::string& context)
{
    // Only the digest is kept. load refuses a file whose "g" line differs, so a changed context
    // discards every entry.
    context_ = Sha256Of(context);
}

void SignatureCache::load()
{
    entries_.clear();
    // O_NOFOLLOW refuses a symbolic link at the path, and a file that cannot be opened leaves the
    // cache empty.
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    struct stat st
    {
    };
    std::string text;
    // Only a file nobody else could have written is believed.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) == 0 && static_cast<size_t>(st.st_size) <= kMaxCacheFile) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        // A short read keeps what arrived; a file read short that way fails the digest check
        // below.
        while (got < text.size()) {
            const ssize_t r = read(fd, text.data() + got, text.size() - got);
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        text.resize(got);
    }
    close(fd);

    // The last line is the digest of all before it: a file cut short or changed is not used.
    const std::string header = "pgpcompat signature cache " + std::to_string(kVersion) + "\n";
    if (text.rfind(header, 0) != 0 || text.empty() || text.back() != '\n')
        return;
    // lastStart is the newline ending the second-to-last line, so the last line runs from
    // lastStart + 1 to the end.
    const auto lastStart = text.rfind('\n', text.size() - 2);
    if (lastStart == std::string::npos)
        return;
    {
        Sha256 h;
        h.add(text.data(), lastStart + 1);
        // The digest covers the header and every line through lastStart, matching what save
        // hashes.
        if (text.compare(lastStart + 1, std::string::npos, "end " + h.hex() + "\n") != 0)
            return;
    }

    // Entries are built aside and installed only when every line parses. Any bad line returns with
    // entries_ still empty from the clear above.
    std::map<std::string, Entry> read;
    Entry* entry = nullptr;
    size_t pos = header.size();
    bool context = false;
    // Fields up to the next space of [pos, end).
    const auto field = [&](size_t& at, size_t end) {
        const size_t space = text.find(' ', at);
        const size_t stop = space == std::string::npos || space > end ? end : space;
        std::string f = text.substr(at, stop - at);
        at = stop < end ? stop + 1 : end;
        return f;
    };
    const auto number = [](const std::string& f, size_t& n) {
        // At most six digits, so stoul cannot overflow.
        if (f.empty() || f.size() > 6 || f.find_first_not_of("0123456789") != std::string::npos)
            return false;
        n = std::stoul(f);
        return true;
    };
    while (pos <= lastStart) {
        const size_t end = text.find('\n', pos);
        size_t at = pos;
        const std::string kind = field(at, end);
        if (!context) {
            // The first line after the header must be "g" with this context's digest.
            if (kind != "g" || field(at, end) != context_)
                return; // another gpg or configuration
            context = true;
        } else if (kind == "k") {
            const std::string digest = field(at, end);
            // entry points into read and stays valid, since std::map insertions do not move
            // elements; the "s" lines that follow attach to it.
            entry = &read[digest];
            const std::string checkedAt = field(at, end);
            if (!number(field(at, end), entry->components) || checkedAt.empty() ||
                checkedAt.size() > 19 ||
                checkedAt.find_first_not_of("0123456789") != std::string::npos)
                return;
            entry->checkedAt = std::stoll(checkedAt);
        } else if (kind == "s" && entry) {
            Signature s{};
            // A slot beyond the entry's component count could not be placed by restore, so it
            // rejects the file.
            if (!number(field(at, end), s.slot) || s.slot > entry->components)
                return;
            s.signer = field(at, end);
            // The rest of the line is the listing line itself, spaces included. The signer field
            // is a digest list or "-" and has no spaces.
            s.line = text.substr(at, end - at);
            if (s.signer.empty() || s.line.empty())
                return;
            entry->signatures.push_back(std::move(s));
        } else {
            // An "s" line before any "k" line, or an unknown kind, rejects the whole file.
            return;
        }
        pos = end + 1;
    }
    entries_ = std::move(read);
}

void SignatureCache::setKeyring(const std::vector<KeyPackets>& keys)
{
    // byFingerprint_ and byKeyId_ hold indexes into keys_, and keys without a v4 fingerprint are
    // not indexed. signers_ is cleared because its digests came from the previous keys.
    keys_ = keys;
    byFingerprint_.clear();
    byKeyId_.clear();
    signers_.clear();
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i].fingerprint.empty())
            continue;
        byFingerprint_[keys_[i].fingerprint] = i;
        for (const std::string& id : keys_[i].keyIds)
            byKeyId_[id].push_back(i);
    }
}

const KeyPackets* SignatureCache::current(const std::string& fingerprint) const
{
    // Listings may give the fingerprint in either case, while the index holds upper case. The
    // pointer is into keys_ and lasts until the next setKeyring.
    const auto it = byFingerprint_.find(Upper(fingerprint));
    return it == byFingerprint_.end() ? nullptr : &keys_[it->second];
}

const std::string& SignatureCache::signerDigest(const std::string& issuer) const
{
    // Memoised per issuer id. The returned reference is into signers_, a map, so it stays valid
    // across later insertions.
    const std::string id = Upper(issuer);
    const auto known = signers_.find(id);
    if (known != signers_.end())
        return known->second;
    std::string& joined = signers_[id];
    const auto it = byKeyId_.find(id);
    // No key in the ring has this id. "-" still matches a cached "no key" verdict as long as the
    // signer stays absent.
    if (it == byKeyId_.end()) {
        joined = "-";
        return joined;
    }
    // Keys sharing the id (a subkey on two keys, a collision) all count: the verdict holds while
    // none of them changes.
    std::set<std::string> digests;
    for (size_t i : it->second)
        digests.insert(keys_[i].materialDigest);
    // The digests are sorted, without duplicates, and joined by "+": digests B and A give "A+B",
    // whatever order the keys are in.
    for (const std::string& d : digests)
        joined += (joined.empty() ? "" : "+") + d;
    return joined;
}

bool SignatureCache::restore(ListedKey& k) const
{
    const KeyPackets* key = current(k.fingerprint);
    // Only a listing without signature lines can be filled, and only for a key in the current
    // ring.
    if (!key || !k.signatureLines.empty())
        return false;
    // Entries are keyed by the digest of all the key's packets, so any change to the key itself
    // misses.
    const auto it = entries_.find(key->blockDigest);
    if (it == entries_.end())
        return false;
    const Entry& entry = it->second;
    const size_t components =
        static_cast<size_t>(std::count_if(k.lines.begin(), k.lines.end(), IsComponent));
    if (components != entry.components)
        return false;
    // Nothing the keys' signatures name may have come to pass since the check (a signer expired).
    const long long now = static_cast<long long>(time(nullptr));
    // A time after checkedAt but not after now has come to pass since the check; a clock now
    // earlier than checkedAt also refuses. Example: checkedAt 1000, a signature expiring at 1500,
    // now 2000: refused.
    const auto timeMoved = [&](const KeyPackets& key) {
        return std::any_of(key.times.begin(), key.times.end(), [&](uint32_t t) {
            return static_cast<long long>(t) > entry.checkedAt && static_cast<long long>(t) <= now;
        });
    };
    if (now < entry.checkedAt || timeMoved(*key))
        return false;
    for (const Signature& s : entry.signatures) {
        const std::string issuer = ColonField(s.line, 4);
        // Each signer's material, or its absence, must be what it was at the check, and no key
        // carrying that id may have passed one of its own times since.
        if (signerDigest(issuer) != s.signer)
            return false;
        const auto signers = byKeyId_.find(Upper(issuer));
        if (signers != byKeyId_.end())
            for (size_t i : signers->second)
                if (timeMoved(keys_[i]))
                    return false;
    }

    std::vector<std::string> lines;
    lines.reserve(k.lines.size() + entry.signatures.size());
    size_t slot = 0;
    auto next = entry.signatures.begin();
    // Emits, in stored order, the cached signatures whose slot is at most upTo, recording their
    // indexes and issuers as KeyGrouper does.
    const auto signaturesOf = [&](size_t upTo) {
        for (; next != entry.signatures.end() && next->slot <= upTo; ++next) {
            k.signatureLines.push_back(lines.size());
            k.issuers.push_back(ColonField(next->line, 4));
            lines.push_back(next->line);
        }
    };
    // A component's signatures follow its own lines (a subkey's fingerprint), before the next.
    for (std::string& l : k.lines) {
        // On reaching component n (counting from 0), the signatures with slot at most n go in
        // first. So slot-0 signatures precede the first component, and those stored after
        // component n-1 follow all its lines.
        if (IsComponent(l))
            signaturesOf(slot++);
        lines.push_back(std::move(l));
    }
    // Signatures stored after the last component go at the end.
    signaturesOf(slot);
    k.lines = std::move(lines);
    return true;
}

void SignatureCache::store(const ListedKey& k)
{
    // Keys missing from the current ring are not stored.
    const KeyPackets* key = current(k.fingerprint);
    if (!key)
        return;
    Entry entry;
    // The check time is now; restore later compares every time the signatures name against it.
    entry.checkedAt = static_cast<long long>(time(nullptr));
    size_t at = 0;
    for (size_t i = 0; i < k.lines.size(); ++i) {
        const std::string& l = k.lines[i];
        if (IsComponent(l)) {
            ++entry.components;
            continue;
        }
        // Only lines KeyGrouper marked as signatures are taken, matched in order through
        // signatureLines.
        if (at >= k.signatureLines.size() || k.signatureLines[at] != i)
            continue;
        ++at;
        // Good, bad, no key, and an error such as an algorithm gpg does not take: each follows
        // from the key, the signer's key (or its absence) and gpg.
        const char status = VerdictOf(l);
        // Any other verdict stores nothing for this key: returning here skips the assignment
        // below.
        if (status != '!' && status != '-' && status != '?' && status != '%')
            return;
        const std::string issuer = ColonField(l, 4);
        // The issuer must be 8 to 40 hex digits, and the line must have no newline so the cache
        // file keeps one record per line.
        if (issuer.size() < 8 || issuer.size() > 40 ||
            issuer.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
            l.find('\n') != std::string::npos)
            return;
        // The slot is the number of components seen so far, which restore uses to put the line
        // back after the same component.
        entry.signatures.push_back({entry.components, signerDigest(issuer), l});
    }
    entries_[key->blockDigest] = std::move(entry);
}

void SignatureCache::save() const
{
    // Only entries for keys still in the ring are written, so entries for removed or changed keys
    // are dropped on save.
    std::set<std::string> present;
    for (const KeyPackets& k : keys_)
        present.insert(k.blockDigest);
    std::string text = "pgpcompat signature cache " + std::to_string(kVersion) + "\n";
    text += "g " + context_ + "\n";
    for (const auto& [digest, entry] : entries_) {
        if (!present.count(digest))
            continue;
        text += "k " + digest + " " + std::to_string(entry.checkedAt) + " " +
                std::to_string(entry.components) + "\n";
        for (const Signature& s : entry.signatures)
            text += "s " + std::to_string(s.slot) + " " + s.signer + " " + s.line + "\n";
    }
    // The closing digest covers all the text above it, as load checks.
    text += "end " + Sha256Of(text) + "\n";
    WriteFileAtomically(path_, text, true);
}

} // namespace pgpcompat
