// Verdicts of checked key signatures, kept in the PGP home so that a listing with signature
// checks only checks what changed since the last one.
//
// A verdict is reused only while the key it was given for is byte for byte what was checked
// (the digest of every packet exported for the key, the signatures themselves included) and the
// key that made each signature is too (the digest of its key packets, user IDs and own
// signatures; certifications by others on it do not matter), and gpg and its configuration are
// what they were (a verdict such as "unusable algorithm" belongs to them). Anything else is
// checked again. A repeat then needs only gpg's listing without signatures, which costs a small
// part of the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pgpcompat {

// What an export of the keyring holds for one key.
struct KeyPackets
{
    std::string fingerprint;         // primary key, upper-case hex; empty: not a v4 key
    std::vector<std::string> keyIds; // primary key and subkeys, 16 upper-case hex digits
    std::string blockDigest;         // every packet exported for the key
    std::string materialDigest;      // its key packets, user IDs and its signatures on itself
    size_t signatures = 0;           // signature packets
    // Moments its signatures name (made, expiring, binding a key that expires): from then on gpg
    // may read the key, or a signature it made, otherwise with no packet changed.
    std::vector<uint32_t> times;
};

// The keys of a binary export, in order. Reading stops at damaged data; the keys read until then
// are returned (a key cut short is left out).
std::vector<KeyPackets> ReadKeyPackets(const std::string& exported);

// One key of a gpg colon listing: its lines, from "pub" up to the next key.
struct ListedKey
{
    std::string fingerprint;
    std::vector<std::string> lines;
    std::vector<std::string> issuers;   // of its signature lines, in order
    std::vector<size_t> signatureLines; // where they are in lines
};

// Cuts a colon listing, line by line, into keys.
class KeyGrouper
{
public:
    explicit KeyGrouper(std::function<void(ListedKey&&)> onKey) : onKey_(std::move(onKey)) {}
    void line(const std::string& l);
    void finish(); // hands over the last key

private:
    std::function<void(ListedKey&&)> onKey_;
    ListedKey key_;
    bool open_ = false;
    bool components_ = false; // a user ID, subkey or signature of the key was seen
};

// A signature line's verdict letter (its second field).
char VerdictOf(const std::string& line);

class SignatureCache
{
public:
    static constexpr const char* kFileName = "pgpcompat-sigs.cache";
    static constexpr int kVersion = 3;

    explicit SignatureCache(std::string path);

    // What the verdicts depend on besides the keys: gpg's program file and its configuration.
    // Set before load(); a file made under another context counts as empty.
    void setContext(const std::string& context);

    // Reads the file. A missing, unreadable, damaged or other version's file, or one that others
    // could have written, counts as empty (and is replaced on save).
    void load();
    bool loadedEmpty() const { return entries_.empty(); }

    // The keyring as it is now; lookups and stores are judged against it.
    void setKeyring(const std::vector<KeyPackets>& keys);

    // Puts the checked signature lines, as gpg's check wrote them, into a key listed without
    // signatures, when the key and every signer are as they were when checked. The key's own
    // lines (validity, trust, expiry) stay as listed now. False, and the key untouched, when
    // they are not.
    bool restore(ListedKey& k) const;
    // Remembers a checked key's signature lines. Left out: a key that is not in the keyring as
    // set, and one with a line without a readable issuer or verdict letter.
    void store(const ListedKey& k);

    // Writes the entries of keys still in the keyring, through a temporary name, mode 0600.
    void save() const;

private:
    struct Signature
    {
        size_t slot;        // how many user IDs and subkeys come before it
        std::string signer; // the signer's material digest, "-" for no key
        std::string line;
    };
    struct Entry
    {
        long long checkedAt = 0; // when gpg checked, in seconds since 1970
        size_t components = 0;   // user IDs and subkeys of the listed key
        std::vector<Signature> signatures;
    };
    const KeyPackets* current(const std::string& fingerprint) const;
    // "-" when no key has the id; the material digests of every key that has it.
    const std::string& signerDigest(const std::string& issuer) const;

    std::string path_;
    std::string context_;
    std::map<std::string, Entry> entries_; // by block digest
    std::vector<KeyPackets> keys_;
    std::map<std::string, size_t> byFingerprint_;
    std::map<std::string, std::vector<size_t>> byKeyId_;
    mutable std::map<std::string, std::string> signers_; // signerDigest's answers
};

} // namespace pgpcompat
