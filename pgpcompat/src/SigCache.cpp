#include "SigCache.h"

#include "Files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <gcrypt.h>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace pgpcompat {

namespace {

constexpr int kTagSignature = 2;
constexpr int kTagPublicKey = 6;
constexpr int kTagPublicSubkey = 14;
constexpr size_t kMaxCacheFile = 512u << 20;

std::string HexOf(const unsigned char* p, size_t n)
{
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
    size_t body = 0;
    size_t end = 0;
};

// The next packet at `pos`, or nothing when the data is damaged or uses partial lengths (which
// key material never does).
std::optional<Packet> NextPacket(const std::string& d, size_t pos)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(d[i]); };
    if (pos >= d.size() || !(byte(pos) & 0x80))
        return std::nullopt;
    Packet p;
    p.start = pos;
    size_t len = 0;
    size_t at = pos + 1;
    const auto need = [&](size_t n) { return at + n <= d.size(); };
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
    if (n == 0 || d[p.body] != 4 || n > 0xffff)
        return {};
    InitGcrypt();
    std::string framed;
    framed += static_cast<char>(0x99);
    framed += static_cast<char>(n >> 8);
    framed += static_cast<char>(n & 0xff);
    framed.append(d, p.body, n);
    unsigned char out[20];
    gcry_md_hash_buffer(GCRY_MD_SHA1, out, framed.data(), framed.size());
    return HexOf(out, sizeof out);
}

// The issuer a signature packet names (key id from the issuer or issuer fingerprint
// subpacket), or empty.
std::string Issuer(const std::string& d, const Packet& p)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(d[i]); };
    const size_t n = p.end - p.body;
    if (n >= 15 && byte(p.body) == 3)
        return HexOf(reinterpret_cast<const unsigned char*>(d.data()) + p.body + 7, 8);
    if (n < 6 || byte(p.body) != 4)
        return {};
    size_t at = p.body + 4;
    for (int area = 0; area < 2; ++area) {
        if (at + 2 > p.end)
            return {};
        const size_t areaLen = (size_t{byte(at)} << 8) | byte(at + 1);
        at += 2;
        const size_t areaEnd = at + areaLen;
        if (areaEnd > p.end)
            return {};
        while (at < areaEnd) {
            size_t len = byte(at);
            if (len < 192) {
                at += 1;
            } else if (len < 255) {
                if (at + 2 > areaEnd)
                    return {};
                len = ((len - 192) << 8) + byte(at + 1) + 192;
                at += 2;
            } else {
                if (at + 5 > areaEnd)
                    return {};
                len = (size_t{byte(at + 1)} << 24) | (size_t{byte(at + 2)} << 16) |
                      (size_t{byte(at + 3)} << 8) | byte(at + 4);
                at += 5;
            }
            if (len == 0 || len > areaEnd - at)
                return {};
            const int type = byte(at) & 0x7f;
            const auto* data = reinterpret_cast<const unsigned char*>(d.data()) + at + 1;
            if (type == 16 && len == 9)
                return HexOf(data, 8);
            if (type == 33 && len == 22 && data[0] == 4)
                return HexOf(data + 13, 8);
            at += len;
        }
    }
    return {};
}

} // namespace

std::vector<KeyPackets> ReadKeyPackets(const std::string& d)
{
    std::vector<KeyPackets> keys;
    KeyPackets key;
    std::unique_ptr<Sha256> block, material;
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
        if (!p) {
            // A key cut short is left out.
            block.reset();
            break;
        }
        pos = p->end;
        if (p->tag == kTagPublicKey) {
            finish();
            block = std::make_unique<Sha256>();
            material = std::make_unique<Sha256>();
            key.fingerprint = Fingerprint(d, *p);
            if (!key.fingerprint.empty())
                key.keyIds.push_back(key.fingerprint.substr(24));
        }
        if (!block)
            continue;
        block->add(d.data() + p->start, p->end - p->start);
        if (p->tag == kTagPublicKey || p->tag == kTagPublicSubkey) {
            material->add(d.data() + p->start, p->end - p->start);
            if (p->tag == kTagPublicSubkey) {
                const std::string fpr = Fingerprint(d, *p);
                if (!fpr.empty())
                    key.keyIds.push_back(fpr.substr(24));
            }
        } else if (p->tag == kTagSignature) {
            ++key.signatures;
            // Its own signatures (user ids, subkeys, revocations) say what the key may do; when
            // the issuer cannot be read, the signature counts as its own.
            const std::string issuer = Issuer(d, *p);
            if (issuer.empty() || key.keyIds.empty() || issuer == key.keyIds.front())
                material->add(d.data() + p->start, p->end - p->start);
        }
    }
    finish();
    return keys;
}

namespace {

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
        key_.signatureLines.push_back(key_.lines.size());
        key_.issuers.push_back(ColonField(l, 4));
    }
    key_.lines.push_back(l);
}

void KeyGrouper::finish()
{
    if (open_)
        onKey_(std::move(key_));
    key_ = ListedKey();
    open_ = false;
    components_ = false;
}

char VerdictOf(const std::string& line)
{
    const auto colon = line.find(':');
    return colon != std::string::npos && colon + 1 < line.size() && line[colon + 1] != ':'
               ? line[colon + 1]
               : ' ';
}

void SetVerdict(std::string& line, char verdict)
{
    const auto colon = line.find(':');
    if (colon == std::string::npos)
        return;
    if (colon + 1 >= line.size() || line[colon + 1] == ':')
        line.insert(colon + 1, 1, verdict);
    else
        line[colon + 1] = verdict;
    // gpg's check names no signer beside an error or a missing key: the line reads as its own.
    if (verdict != '%' && verdict != '?')
        return;
    size_t start = 0;
    for (int i = 0; i < 9 && start != std::string::npos; ++i) {
        start = line.find(':', start);
        if (start != std::string::npos)
            ++start;
    }
    if (start == std::string::npos)
        return;
    const size_t end = line.find(':', start);
    line.erase(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<SigVerdict> Verdicts(const ListedKey& k)
{
    std::vector<SigVerdict> v;
    for (size_t i = 0; i < k.signatureLines.size(); ++i)
        v.push_back({k.issuers[i], VerdictOf(k.lines[k.signatureLines[i]])});
    return v;
}

SignatureCache::SignatureCache(std::string path) : path_(std::move(path)) {}

void SignatureCache::setContext(const std::string& context)
{
    context_ = Sha256Of(context);
}

void SignatureCache::load()
{
    entries_.clear();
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
    const auto lastStart = text.rfind('\n', text.size() - 2);
    if (lastStart == std::string::npos)
        return;
    const std::string body = text.substr(0, lastStart + 1);
    if (text.substr(lastStart + 1) != "end " + Sha256Of(body) + "\n")
        return;

    std::map<std::string, std::vector<Verdict>> read;
    std::istringstream in(body.substr(header.size()));
    std::string line;
    if (!std::getline(in, line) || line != "g " + context_)
        return; // another gpg or configuration
    std::vector<Verdict>* entry = nullptr;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        if (kind == "k") {
            std::string digest;
            f >> digest;
            entry = &read[digest];
        } else if (kind == "s" && entry) {
            Verdict v;
            std::string status;
            f >> status >> v.issuer >> v.signer;
            if (status.size() != 1 || v.issuer.empty() || v.signer.empty())
                return;
            v.status = status[0];
            entry->push_back(std::move(v));
        } else {
            return;
        }
    }
    entries_ = std::move(read);
}

void SignatureCache::setKeyring(const std::vector<KeyPackets>& keys)
{
    keys_ = keys;
    byFingerprint_.clear();
    byKeyId_.clear();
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
    std::string upper = fingerprint;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto it = byFingerprint_.find(upper);
    return it == byFingerprint_.end() ? nullptr : &keys_[it->second];
}

std::string SignatureCache::signerDigest(const std::string& issuer) const
{
    std::string upper = issuer;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto it = byKeyId_.find(upper);
    if (it == byKeyId_.end())
        return "-";
    // Keys sharing the id (a subkey on two keys, a collision) all count: the verdict holds while
    // none of them changes.
    std::set<std::string> digests;
    for (size_t i : it->second)
        digests.insert(keys_[i].materialDigest);
    std::string joined;
    for (const std::string& d : digests)
        joined += (joined.empty() ? "" : "+") + d;
    return joined;
}

std::optional<std::string> SignatureCache::lookup(const std::string& fingerprint,
                                                  const std::vector<std::string>& issuers) const
{
    const KeyPackets* key = current(fingerprint);
    if (!key || key->signatures != issuers.size())
        return std::nullopt;
    const auto it = entries_.find(key->blockDigest);
    if (it == entries_.end() || it->second.size() != issuers.size())
        return std::nullopt;
    std::string statuses;
    for (size_t i = 0; i < issuers.size(); ++i) {
        const Verdict& v = it->second[i];
        if (v.issuer.size() != issuers[i].size() ||
            !std::equal(v.issuer.begin(), v.issuer.end(), issuers[i].begin(),
                        [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
            return std::nullopt;
        const std::string signer = signerDigest(v.issuer);
        if (signer.empty() || signer != v.signer)
            return std::nullopt;
        statuses += v.status;
    }
    return statuses;
}

void SignatureCache::store(const std::string& fingerprint, const std::vector<SigVerdict>& verdicts)
{
    const KeyPackets* key = current(fingerprint);
    if (!key || key->signatures != verdicts.size())
        return;
    std::vector<Verdict> entry;
    for (const SigVerdict& s : verdicts) {
        // Good, bad, no key, and an error such as an algorithm gpg does not take: each follows
        // from the key, the signer's key (or its absence) and gpg.
        if (s.status != '!' && s.status != '-' && s.status != '?' && s.status != '%')
            return;
        if (s.issuer.size() != 16 ||
            s.issuer.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return;
        std::string signer = signerDigest(s.issuer);
        std::string issuer = s.issuer;
        for (char& c : issuer)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        entry.push_back({issuer, s.status, signer});
    }
    entries_[key->blockDigest] = std::move(entry);
}

void SignatureCache::save() const
{
    std::set<std::string> present;
    for (const KeyPackets& k : keys_)
        present.insert(k.blockDigest);
    std::string text = "pgpcompat signature cache " + std::to_string(kVersion) + "\n";
    text += "g " + context_ + "\n";
    for (const auto& [digest, verdicts] : entries_) {
        if (!present.count(digest))
            continue;
        text += "k " + digest + "\n";
        for (const Verdict& v : verdicts)
            text += std::string("s ") + v.status + " " + v.issuer + " " + v.signer + "\n";
    }
    text += "end " + Sha256Of(text) + "\n";
    WriteFileAtomically(path_, text, true);
}

} // namespace pgpcompat
