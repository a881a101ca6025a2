#pragma once

// A small OpenPGP packet writer for hostile key data, as an attacker builds it: real packets
// (from gpg's exports) split, regrouped, wrapped in compressed-data packets and armoured with
// damage of one's choosing. Header only, standard library only, so that the stand-in's tests
// and the program's tests share it.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace packetwriter {

struct Packet
{
    int tag = 0;
    std::string body;
};

// The packets of binary data (new and old format headers with definite lengths, as gpg writes
// keys); stops at anything else.
inline std::vector<Packet> Split(const std::string& data)
{
    std::vector<Packet> out;
    size_t pos = 0;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(data[i]); };
    while (pos < data.size()) {
        const unsigned char head = byte(pos++);
        if (!(head & 0x80))
            break;
        Packet p;
        size_t length = 0;
        if (head & 0x40) {
            p.tag = head & 0x3f;
            const unsigned char l0 = byte(pos++);
            if (l0 < 192) {
                length = l0;
            } else if (l0 < 224) {
                length = ((l0 - 192) << 8) + byte(pos++) + 192;
            } else {
                length = (size_t(byte(pos)) << 24) | (size_t(byte(pos + 1)) << 16) |
                         (size_t(byte(pos + 2)) << 8) | byte(pos + 3);
                pos += 4;
            }
        } else {
            p.tag = (head >> 2) & 0x0f;
            const int bytes = (head & 3) == 0 ? 1 : (head & 3) == 1 ? 2 : 4;
            for (int i = 0; i < bytes; ++i)
                length = (length << 8) | byte(pos++);
        }
        p.body = data.substr(pos, length);
        pos += length;
        out.push_back(std::move(p));
    }
    return out;
}

// One packet with a new-format header (five-octet length).
inline std::string Write(int tag, const std::string& body)
{
    std::string out;
    out += static_cast<char>(0xC0 | tag);
    out += static_cast<char>(0xFF);
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((body.size() >> shift) & 0xFF);
    return out + body;
}

inline std::string Join(const std::vector<Packet>& packets)
{
    std::string out;
    for (const Packet& p : packets)
        out += Write(p.tag, p.body);
    return out;
}

enum class Compression
{
    Stored, // algorithm 0: the packets as they are
    Zip,    // algorithm 1: raw deflate, written as stored deflate blocks
};

// A compressed-data packet (tag 8) holding inner, which gpg unpacks on import.
inline std::string Compressed(const std::string& inner, Compression how = Compression::Zip)
{
    std::string body;
    if (how == Compression::Stored) {
        body = std::string(1, '\0') + inner;
    } else {
        body = std::string(1, '\1');
        size_t pos = 0;
        do {
            const size_t n = std::min<size_t>(65535, inner.size() - pos);
            const bool last = pos + n == inner.size();
            body += static_cast<char>(last ? 1 : 0);
            body += static_cast<char>(n & 0xFF);
            body += static_cast<char>(n >> 8);
            body += static_cast<char>(~n & 0xFF);
            body += static_cast<char>((~n >> 8) & 0xFF);
            body += inner.substr(pos, n);
            pos += n;
        } while (pos < inner.size());
    }
    return Write(8, body);
}

inline uint32_t Crc24(const std::string& data)
{
    uint32_t crc = 0xB704CE;
    for (const char c : data) {
        crc ^= uint32_t(static_cast<unsigned char>(c)) << 16;
        for (int i = 0; i < 8; ++i) {
            crc <<= 1;
            if (crc & 0x1000000)
                crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

inline std::string Base64(const std::string& data)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const uint32_t v = (uint32_t(static_cast<unsigned char>(data[i])) << 16) |
                           (uint32_t(static_cast<unsigned char>(data[i + 1])) << 8) |
                           static_cast<unsigned char>(data[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += abc[(v >> s) & 63];
    }
    if (i < data.size()) {
        uint32_t v = uint32_t(static_cast<unsigned char>(data[i])) << 16;
        if (i + 1 < data.size())
            v |= uint32_t(static_cast<unsigned char>(data[i + 1])) << 8;
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += i + 1 < data.size() ? abc[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// An armoured block of kind ("PUBLIC", "PRIVATE") with its checksum. damage, when given, is put
// into the middle of the second base64 line (a blank, a CR: what gpg skips).
inline std::string Armor(const std::string& data, const std::string& kind = "PUBLIC",
                         const std::string& damage = {})
{
    const std::string b64 = Base64(data);
    std::string out = "-----BEGIN PGP " + kind + " KEY BLOCK-----\n\n";
    for (size_t i = 0, line = 0; i < b64.size(); i += 64, ++line) {
        std::string l = b64.substr(i, 64);
        if (line == 1 && !damage.empty())
            l.insert(l.size() / 2, damage);
        out += l + "\n";
    }
    const uint32_t crc = Crc24(data);
    const std::string crcBytes{static_cast<char>(crc >> 16), static_cast<char>((crc >> 8) & 0xFF),
                               static_cast<char>(crc & 0xFF)};
    out += "=" + Base64(crcBytes) + "\n";
    return out + "-----END PGP " + kind + " KEY BLOCK-----\n";
}

} // namespace packetwriter
