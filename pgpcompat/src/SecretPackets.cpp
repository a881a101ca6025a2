/*
 * Turns an ASCII-armoured block back into binary, and walks OpenPGP packet headers to tell whether
 * data may hold a secret key. Dearmor and HoldsSecretKey do not call each other.
 */
#include "SecretPackets.h"

#include <cstdint>
#include <sstream>

namespace pgpcompat {

namespace {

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

} // namespace

// Skips to the BEGIN line, drops armour headers until an empty line, stops at the "=" checksum
// line or END, and decodes the rest; any character outside the base64 alphabet yields an empty
// string. "QUJD" decodes to "ABC": each 6 bits are added, and a byte is emitted once 8 are held.
std::string Dearmor(const std::string& block)
{
    std::istringstream lines(block);
    std::string line;
    std::string body;
    bool inBody = false;
    bool sawHeaderEnd = false;
    while (std::getline(lines, line)) {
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
        if (c == '=')
            break;
        const int v = Base64Value(c);
        if (v < 0)
            return std::string();
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

// True for a secret key or secret subkey packet (tags 5 and 7) and for anything that cannot be
// parsed; false only when every packet reads to the end without one.
bool HoldsSecretKey(const std::string& data)
{
    size_t pos = 0;
    const size_t n = data.size();
    auto byte = [&](size_t i) { return static_cast<unsigned char>(data[i]); };
    while (pos < n) {
        const unsigned char head = byte(pos++);
        if (!(head & 0x80))
            return true; // not a packet header: unreadable
        int tag = 0;
        uint64_t length = 0;
        bool partial = false;
        if (head & 0x40) { // new format
            tag = head & 0x3f;
            if (pos >= n)
                return true;
            const unsigned char l0 = byte(pos++);
            if (l0 < 192) {
                length = l0;
            } else if (l0 < 224) {
                if (pos >= n)
                    return true;
                // Two-octet length: first byte 200, next byte 10 gives (8 << 8) + 10 + 192 = 2250.
                length = ((l0 - 192) << 8) + byte(pos++) + 192;
            } else if (l0 == 255) {
                if (pos + 4 > n)
                    return true;
                length = (uint64_t(byte(pos)) << 24) | (byte(pos + 1) << 16) |
                         (byte(pos + 2) << 8) | byte(pos + 3);
                pos += 4;
            } else {
                partial = true; // key packets are never sent in parts
            }
        } else { // old format
            tag = (head >> 2) & 0x0f;
            const int type = head & 3;
            // Length type 3 has no stated length, so it too counts as unreadable.
            const int bytes = type == 0 ? 1 : type == 1 ? 2 : type == 2 ? 4 : 0;
            if (bytes == 0 || pos + size_t(bytes) > n)
                return true;
            for (int i = 0; i < bytes; ++i)
                length = (length << 8) | byte(pos++);
        }
        if (tag == 5 || tag == 7)
            return true;
        if (partial || length > n - pos)
            return true;
        pos += size_t(length);
    }
    return false;
}

} // namespace pgpcompat
