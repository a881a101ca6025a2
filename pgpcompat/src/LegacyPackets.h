// Telling PGP 2.x material from today's by its packets alone, before any engine sees it: which
// keys a key ring holds, whom a message is encrypted to, who signed it. Nothing is decrypted or
// checked here; this only decides which engine reads the material.
#pragma once

#include <string>
#include <vector>

namespace pgpcompat {

struct LegacyKeyEntry
{
    std::string keyId; // 16 hex digits, upper case: the low 64 bits of the RSA modulus
    std::vector<std::string> userIds;
    bool secret = false;
    std::string ring; // the file it was read from
};

struct KeyRingScan
{
    std::vector<LegacyKeyEntry> keys; // version 2 and 3 keys only
    int modernKeys = 0;               // version 4 and later keys
    int otherPackets = 0;             // packets a key block does not need (compressed data...)
    bool damaged = false;             // the packets cannot be read to their end
    std::string why;                  // what is wrong when damaged
};

// The key packets of a binary key ring (pubring.pgp, secring.pgp), or of armoured key blocks.
KeyRingScan ScanKeyRing(const std::string& data);

// The key blocks of a binary key ring whose primary key is a PGP 2.x (version 2 or 3) key, as
// they are; today's keys, damaged packets and anything before the first key are left out.
std::string OldKeyBlocks(const std::string& ring);

struct MessageScan
{
    std::vector<std::string> encryptedTo; // key ids of the public-key encrypted session keys
    bool passphraseSessionKey = false;    // a symmetric-key session key packet
    bool encryptedWithoutIntegrity = false;
    bool encryptedWithIntegrity = false;
    std::vector<std::string> oldSigners; // key ids of version-3 signatures (also compressed)
};

// What the first packets of a message say (armoured, clear-signed or binary); data may be only
// the first part of the message.
MessageScan ScanMessage(const std::string& data);

// A conventionally encrypted PGP 2.x message: encrypted data without integrity protection and
// without any session key packet (the key is the pass phrase's MD5 hash, cipher IDEA).
bool IsOldConventional(const MessageScan& m);

} // namespace pgpcompat
