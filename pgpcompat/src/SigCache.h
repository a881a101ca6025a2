// Verdicts of checked key signatures, kept in the PGP home so that a listing with signature
// checks only checks what changed since the last one.
//
// A verdict is reused only while the key it was given for is byte for byte what was checked
// (the digest of every packet exported for the key, the signatures themselves included) and the
// key that made each signature is too (the digest of its key packets and its own signatures;
// certifications by others on it do not matter), and gpg and its configuration are what they
// were (a verdict such as "unusable algorithm" belongs to them). Anything else is checked again.
#pragma once

#include <cstddef>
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
    std::string materialDigest;      // its key packets and the signatures it made on itself
    size_t signatures = 0;           // signature packets
};

// The keys of a binary export, in order. Reading stops at damaged data; the keys read until then
// are returned (a key cut short is left out).
std::vector<KeyPackets> ReadKeyPackets(const std::string& exported);

// One signature line of the checked listing: who made it and the verdict ('!', '-', '?', ...).
struct SigVerdict
{
    std::string issuer; // 16 hex digits
    char status = ' ';
};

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

// A signature line's verdict letter (its second field), and setting it (which, as gpg's own
// check does, drops the signer's user ID beside an error or missing-key verdict).
char VerdictOf(const std::string& line);
void SetVerdict(std::string& line, char verdict);
std::vector<SigVerdict> Verdicts(const ListedKey& k);

class SignatureCache
{
public:
    static constexpr const char* kFileName = "pgpcompat-sigs.cache";
    static constexpr int kVersion = 2;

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

    // The verdict letters for the key's signature lines (issuers in listing order), when the key
    // and every signer are as they were when checked.
    std::optional<std::string> lookup(const std::string& fingerprint,
                                      const std::vector<std::string>& issuers) const;
    // Remembers a checked key's verdicts. Left out: a key that is not in the keyring as set, a
    // signature count that differs from the export's, and a listing line without a readable
    // issuer or verdict letter.
    void store(const std::string& fingerprint, const std::vector<SigVerdict>& verdicts);

    // Writes the entries of keys still in the keyring, through a temporary name, mode 0600.
    void save() const;

private:
    struct Verdict
    {
        std::string issuer;
        char status;
        std::string signer; // the signer's material digest, "-" for no key
    };
    const KeyPackets* current(const std::string& fingerprint) const;
    // "-" when no key has the id; the material digests of every key that has it.
    std::string signerDigest(const std::string& issuer) const;

    std::string path_;
    std::string context_;
    std::map<std::string, std::vector<Verdict>> entries_; // by block digest
    std::vector<KeyPackets> keys_;
    std::map<std::string, size_t> byFingerprint_;
    std::map<std::string, std::vector<size_t>> byKeyId_;
};

} // namespace pgpcompat
