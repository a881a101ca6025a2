/*
 * Reads OpenPGP packet streams, binary or ASCII-armoured, without starting any engine. It finds
 * version 2 and 3 RSA keys in key rings, copies out the raw blocks of those keys, and describes
 * what a message holds. Dearmor and BinaryOf turn armour into bytes, and ReadPackets splits the
 * bytes into tagged packets in both the old and the new length formats. ScanKeyRing files user ids
 * under the old key packet before them. ScanMessage gathers recipients, old signers and the kind
 * of encryption, following compressed packets through zlib at most two levels deep.
 */
#include "LegacyPackets.h"

#include <cstdint>
#include <sstream>
#include <zlib.h>

namespace pgpcompat {

namespace {

// Gives -1 for any character outside the base64 alphabet, so Dearmor rejects the whole block
// instead of skipping that character.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The bytes of an armoured block; empty when it cannot be decoded (a doubt is never a guess).
std::string Dearmor(const std::string& block)
{
    std::istringstream lines(block);
    std::string line;
    std::string body;
    bool inBody = false;
    bool sawHeaderEnd = false;
    while (std::getline(lines, line)) {
        // Trailing CR, spaces and tabs are stripped so that CRLF files still match the markers and
        // the empty line that ends the headers.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.rfind("-----BEGIN", 0) == 0) {
            inBody = true;
            continue;
        }
        if (!inBody)
            continue;
        if (line.rfind("-----END", 0) == 0)
            break;
        // A line without ": " also ends the headers, so an armour with no headers and no blank
        // line keeps its first body line.
        if (!sawHeaderEnd) {
            // Armour headers ("Version: ...") end with an empty line.
            if (line.empty() || line.find(": ") == std::string::npos) {
                sawHeaderEnd = true;
                if (line.empty())
                    continue;
            } else {
                continue;
            }
        }
        if (!line.empty() && line.front() == '=')
            break; // the checksum line
        body += line;
    }
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : body) {
        // Padding ends the data, and leftover bits fewer than 8 are dropped. For example, "QQ=="
        // gives 16 and 16, 12 bits in all, which is one byte: (16<<6|16)>>4 = 65.
        if (c == '=')
            break;
        const int v = Base64Value(c);
        if (v < 0)
            return std::string();
        // Older bits shift out of the 32-bit value harmlessly, because only the low count+8 bits
        // are ever read.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

const char* const kHex = "0123456789ABCDEF";

// Upper-case hex, high nibble first, two digits per byte.
std::string Hex(const std::string& bytes)
{
    std::string out;
    for (const unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

struct Packet
{
    int tag = 0;
    std::string body;
    size_t begin = 0, end = 0; // where its bytes lie in the data read; end 0 when cut short
};

// Reads the packets of data; returns false when they cannot be read to the end. A packet of
// indeterminate length (old format) runs to the end of the data; partial lengths are joined.
bool ReadPackets(const std::string& data, std::vector<Packet>& out, bool allowTruncated)
{
    size_t pos = 0;
    while (pos < data.size()) {
        Packet p;
        p.begin = pos;
        const auto ctb = static_cast<unsigned char>(data[pos++]);
        // An octet without the high bit cannot start a packet, so the read fails even when
        // allowTruncated is set.
        if (!(ctb & 0x80))
            return false;
        auto byteAt = [&](size_t i) { return static_cast<unsigned char>(data[i]); };
        // New format: the tag is in the low six bits, and partial lengths make the loop read
        // another length after each chunk.
        if (ctb & 0x40) {
            p.tag = ctb & 0x3f;
            while (true) {
                if (pos >= data.size())
                    return allowTruncated;
                size_t len = byteAt(pos++);
                bool partial = false;
                // Two-octet length: the octets 0xC5 0x10 give ((197-192)<<8)+16+192 = 1488.
                if (len >= 192 && len < 224) {
                    if (pos >= data.size())
                        return allowTruncated;
                    len = ((len - 192) << 8) + byteAt(pos++) + 192;
                } else if (len == 255) {
                    if (pos + 4 > data.size())
                        return allowTruncated;
                    len = (size_t(byteAt(pos)) << 24) | (size_t(byteAt(pos + 1)) << 16) |
                          (size_t(byteAt(pos + 2)) << 8) | byteAt(pos + 3);
                    pos += 4;
                } else if (len >= 224) {
                    partial = true;
                    len = size_t(1) << (len & 0x1f);
                }
                // The bytes present are kept in a packet whose end stays 0, so scanners still see
                // it while OldKeyBlocks skips it.
                if (pos + len > data.size()) {
                    p.body += data.substr(pos);
                    out.push_back(std::move(p));
                    return allowTruncated;
                }
                p.body += data.substr(pos, len);
                pos += len;
                if (!partial)
                    break;
            }
        } else {
            // Old format: the tag is in bits 2 to 5, and length types 0, 1 and 2 read 1, 2 and 4
            // big-endian length octets.
            p.tag = (ctb >> 2) & 0x0f;
            const int lenType = ctb & 3;
            size_t len = 0;
            if (lenType == 3) {
                len = data.size() - pos;
            } else {
                const size_t n = size_t(1) << lenType;
                if (pos + n > data.size())
                    return allowTruncated;
                for (size_t i = 0; i < n; ++i)
                    len = (len << 8) | byteAt(pos + i);
                pos += n;
            }
            if (pos + len > data.size()) {
                p.body = data.substr(pos);
                out.push_back(std::move(p));
                return allowTruncated;
            }
            p.body = data.substr(pos, len);
            pos += len;
        }
        p.end = pos;
        out.push_back(std::move(p));
    }
    return true;
}

// The key id of a version 2 or 3 RSA key packet: the low 64 bits of the modulus.
std::string OldKeyId(const std::string& body)
{
    // version, created (4), validity (2), algorithm, then the modulus as an MPI.
    if (body.size() < 10)
        return {};
    // The modulus MPI starts with its bit count in two big-endian octets. A 1024-bit modulus takes
    // 128 bytes, and the key id is its last 8 bytes, at offsets 130 to 137.
    const size_t bits =
        (size_t(static_cast<unsigned char>(body[8])) << 8) | static_cast<unsigned char>(body[9]);
    const size_t bytes = (bits + 7) / 8;
    if (bytes < 8 || body.size() < 10 + bytes)
        return {};
    return Hex(body.substr(10 + bytes - 8, 8));
}

// Up to limit bytes of a compressed packet's content (ZIP or ZLIB); what inflates before an
// error or the end of the given data.
std::string Inflate(const std::string& body, size_t limit)
{
    // Algorithm 1 is raw deflate (negative window bits, no header) and algorithm 2 is zlib. Output
    // past limit is never produced, since a single inflate call only fills the buffer it is given.
    if (body.empty())
        return {};
    const int algo = static_cast<unsigned char>(body[0]);
    if (algo != 1 && algo != 2)
        return {};
    z_stream z{};
    if (inflateInit2(&z, algo == 1 ? -15 : 15) != Z_OK)
        return {};
    std::string out(limit, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + 1));
    z.avail_in = static_cast<uInt>(body.size() - 1);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(limit);
    inflate(&z, Z_SYNC_FLUSH);
    // The buffer is trimmed to what inflate wrote; an error simply yields the bytes inflated
    // before it.
    out.resize(limit - z.avail_out);
    inflateEnd(&z);
    return out;
}

// The bytes of the armoured block that begins with this line, or of the data itself.
std::string BinaryOf(const std::string& data, const char* beginLine)
{
    // The block runs to the newline after the END line; when that line has no newline, the
    // substring runs to the end of data.
    const auto begin = data.find(beginLine);
    if (begin == std::string::npos)
        return {};
    const auto end = data.find("-----END PGP ", begin);
    return Dearmor(data.substr(begin, end == std::string::npos ? std::string::npos
                                                               : data.find('\n', end) - begin));
}

// Scanning stops at the first encrypted-data packet or compressed packet, since either one holds
// the rest of the message.
void ScanPackets(const std::vector<Packet>& packets, MessageScan& m, int depth)
{
    for (const Packet& p : packets) {
        switch (p.tag) {
        case 1: // public-key encrypted session key: version, key id (8), algorithm
            if (p.body.size() >= 9)
                m.encryptedTo.push_back(Hex(p.body.substr(1, 8)));
            break;
        case 3:
            m.passphraseSessionKey = true;
            break;
        case 9:
            m.encryptedWithoutIntegrity = true;
            return; // nothing after it can be read without the key
        case 18:
            m.encryptedWithIntegrity = true;
            return;
        case 2: // signature: version 3 has the signer's key id at offset 7
            if (p.body.size() >= 15 && (p.body[0] == 2 || p.body[0] == 3))
                m.oldSigners.push_back(Hex(p.body.substr(7, 8)));
            break;
        case 8:
            // Nested compression is followed two levels deep, and only 64 KiB of each inflated
            // layer is read, with truncation allowed.
            if (depth < 2) {
                std::vector<Packet> inner;
                ReadPackets(Inflate(p.body, 1 << 16), inner, true);
                ScanPackets(inner, m, depth + 1);
            }
            return;
        default:
            break;
        }
    }
}

} // namespace

KeyRingScan ScanKeyRing(const std::string& data)
{
    KeyRingScan scan;
    // Each armoured block is dearmoured and appended, so several exported keys in one file read as
    // one stream.
    std::string binary = data;
    if (data.find("-----BEGIN PGP ") != std::string::npos) {
        binary.clear();
        for (size_t at = data.find("-----BEGIN PGP "); at != std::string::npos;
             at = data.find("-----BEGIN PGP ", at + 1))
            binary += BinaryOf(data.substr(at), "-----BEGIN PGP ");
    }
    std::vector<Packet> packets;
    // A ring that cannot be read to the end still has its readable packets scanned. The field why
    // keeps the latest reason found.
    if (!ReadPackets(binary, packets, false)) {
        scan.damaged = true;
        scan.why = "its packets cannot be read to the end";
    }
    LegacyKeyEntry* current = nullptr;
    for (const Packet& p : packets) {
        // Key packets (5 secret, 6 public) start a new entry. After a modern key, current stays
        // null, so its user ids are not gathered. Subkeys (7, 14) leave current unchanged.
        if (p.tag == 5 || p.tag == 6) {
            current = nullptr;
            const int version = p.body.empty() ? 0 : static_cast<unsigned char>(p.body[0]);
            if (version == 2 || version == 3) {
                const std::string id = OldKeyId(p.body);
                if (id.empty()) {
                    scan.damaged = true;
                    scan.why = "a key packet is cut short";
                    continue;
                }
                scan.keys.push_back({id, {}, p.tag == 5, {}});
                current = &scan.keys.back();
            } else {
                ++scan.modernKeys;
            }
        } else if (p.tag == 13 && current) {
            current->userIds.push_back(p.body);
        } else if (p.tag != 2 && p.tag != 12 && p.tag != 13 && p.tag != 14 && p.tag != 7) {
            ++scan.otherPackets;
        }
    }
    return scan;
}

std::string OldKeyBlocks(const std::string& ring)
{
    std::vector<Packet> packets;
    // A failed read is ignored, and the packets read before the failure are still used.
    ReadPackets(ring, packets, false);
    std::string out;
    bool keep = false;
    for (const Packet& p : packets) {
        if (p.tag == 5 || p.tag == 6) {
            const int version = p.body.empty() ? 0 : static_cast<unsigned char>(p.body[0]);
            // keep lasts until the next key packet, so the user ids and signatures after an old
            // key are copied with it.
            keep = (version == 2 || version == 3) && !OldKeyId(p.body).empty();
        }
        // Packets that were cut short (end 0) are left out.
        if (keep && p.end > p.begin)
            out.append(ring, p.begin, p.end - p.begin);
    }
    return out;
}

MessageScan ScanMessage(const std::string& data)
{
    MessageScan m;
    std::string binary;
    // In a clear-signed message only the signature block holds packets; the signed text itself is
    // not scanned.
    if (data.find("-----BEGIN PGP SIGNED MESSAGE-----") != std::string::npos)
        binary = BinaryOf(data, "-----BEGIN PGP SIGNATURE-----");
    else if (data.find("-----BEGIN PGP ") != std::string::npos)
        binary = BinaryOf(data, "-----BEGIN PGP ");
    else
        binary = data;
    std::vector<Packet> packets;
    ReadPackets(binary, packets, true);
    ScanPackets(packets, m, 0);
    return m;
}

bool IsOldConventional(const MessageScan& m)
{
    // True only for a message of bare data encrypted without integrity protection, with no session
    // key packet of either kind before it.
    return m.encryptedWithoutIntegrity && m.encryptedTo.empty() && !m.passphraseSessionKey;
}

} // namespace pgpcompat
