// The GnuPG work behind a small interface, so the command logic can be read and tested apart
// from GPGME.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pgpcompat {

enum class Validity
{
    Unknown,
    Never,
    Marginal,
    Full,
    Ultimate,
};

struct SignatureRecord
{
    std::string signerKeyId; // 16 hex digits
    std::string signerUid;   // empty when the signer's key is not in the keyring
    char status = ' ';       // '!' checked good, '-' bad, '?' signer key missing, ' ' unchecked
    std::string sigClass;    // "10x".."13x" certifications, "30x" revocations
};

struct UserIdRecord
{
    std::string id;
    bool revoked = false;
    Validity validity = Validity::Unknown;
    std::vector<SignatureRecord> signatures;
};

struct SubkeyRecord
{
    std::string keyId; // 16 hex digits
    int algo = 0;      // OpenPGP algorithm number
    unsigned bits = 0;
    std::string curve; // GnuPG's curve name, empty for RSA, DSA, Elgamal
    std::time_t created = 0;
    std::time_t expires = 0; // 0: never
    std::string caps;        // GnuPG's capability letters (e, s, a, c)
    bool revoked = false;
    bool expired = false;
    std::string fingerprint; // when the listing gives it
    bool secret = false;     // the secret part is in the listed data or keyring
};

struct KeyRecord
{
    std::string fingerprint;
    std::string keyId; // 16 hex digits of the primary key
    std::vector<std::string> subkeyIds;
    unsigned bits = 0;
    int algo = 0;
    std::string curve;
    std::time_t created = 0;
    std::time_t expires = 0; // 0: never
    std::vector<SubkeyRecord> subkeys;
    bool revoked = false;
    bool expired = false;
    bool disabled = false;
    bool canEncrypt = false;
    bool canSign = false;
    bool hasSecret = false;
    std::vector<UserIdRecord> userIds;

    std::string shortId() const
    {
        return keyId.size() >= 8 ? keyId.substr(keyId.size() - 8) : keyId;
    }
    std::string primaryUid() const { return userIds.empty() ? std::string() : userIds.front().id; }
    Validity validity() const
    {
        return userIds.empty() ? Validity::Unknown : userIds.front().validity;
    }
};

// A failure reported by GnuPG, with its own description.
class EngineError : public std::runtime_error
{
public:
    EngineError(std::string message, unsigned code = 0)
        : std::runtime_error(std::move(message)), code(code)
    {
    }
    unsigned code; // gpg-error code (without source), 0 when none
};

// How a passphrase request is answered. `hint` names the key; return nullopt to cancel.
using PassphraseSource =
    std::function<std::optional<std::string>(const std::string& hint, bool previousWasBad)>;

struct SignatureCheck
{
    enum Result
    {
        Good,
        Bad,
        MissingKey,
        Error,
    } result = Error;
    bool signatureExpired = false;
    std::string signerKeyId; // 16 hex digits, or what GnuPG reports
    std::string signerUid;
    std::string fingerprint;       // the signer's primary key; empty when the key is missing
    std::string subkeyFingerprint; // the signing subkey, when it is not the primary key
    std::time_t created = 0;       // 0 when GnuPG could not read it (a bad signature)
    bool keyRevoked = false;
    bool keyExpired = false;
    Validity validity = Validity::Unknown;
    std::string detail;
    bool legacy = false; // a PGP 2.x signature (MD5, version 3), checked by GnuPG 1.4
};

struct DecryptOutcome
{
    bool wasEncrypted = false;
    bool integrityProtected = false;     // only meaningful when wasEncrypted
    std::string cipher;                  // GnuPG's "<algo>.<mode>"
    std::vector<std::string> recipients; // key ids the message was encrypted to
    std::string fileName;                // the name stored in the message
    std::vector<SignatureCheck> signatures;
    bool legacy = false; // a PGP 2.x message, read by GnuPG 1.4
};

// A message without integrity protection, refused because the caller did not allow it. Carries
// what is known of the message.
class NoIntegrityError : public EngineError
{
public:
    NoIntegrityError(DecryptOutcome known)
        : EngineError("the message is not integrity protected"), outcome(std::move(known))
    {
    }
    DecryptOutcome outcome;
};

struct EncryptRequest
{
    std::vector<std::string> recipients; // fingerprints
    bool symmetric = false;
    bool sign = false;
    bool detached = false;
    bool clearSign = false;
    bool armor = false;
    bool text = false;
    std::string signer;      // fingerprint, empty for GnuPG's default key
    std::string literalName; // name stored in the message ("_CONSOLE" for eyes only)
};

struct ImportOutcome
{
    int considered = 0;
    int imported = 0;
    int unchanged = 0;
    int newUserIds = 0;
    int newSignatures = 0;
    std::vector<std::string> fingerprints; // keys touched
};

// How much a decryption may write. A small message can expand without end (compression); past
// the limit allowMore is asked once, and unless it says yes the decryption stops with
// OutputTooLargeError.
struct OutputBound
{
    std::uint64_t limit = 0; // bytes; 0: no limit
    std::function<bool(std::uint64_t limit)> allowMore;
};

class OutputTooLargeError : public EngineError
{
public:
    explicit OutputTooLargeError(std::uint64_t limit)
        : EngineError("the output is larger than the limit"), limit(limit)
    {
    }
    std::uint64_t limit;
};

enum class MessageKind
{
    Encrypted,
    Signed, // opaque or clear-signed
    DetachedSignature,
    Key,
    Other,
};

class Engine
{
public:
    virtual ~Engine() = default;

    // What the first bytes of a file hold.
    virtual MessageKind identify(const std::string& head) = 0;

    // Keys whose id, fingerprint or user id matches `pattern` (GnuPG's matching rules);
    // an empty pattern lists all. onKey returns false to stop early.
    virtual void listKeys(const std::string& pattern, bool secretOnly, bool withSignatures,
                          const std::function<bool(const KeyRecord&)>& onKey) = 0;

    // Streams: inFd is read to its end, outFd receives the result. The fds stay open.
    virtual void encrypt(const EncryptRequest& request, int inFd, int outFd) = 0;
    // A message without integrity protection throws NoIntegrityError unless allowNoIntegrity;
    // inFd must then be seekable, outFd truncatable (the message is read a second time).
    virtual DecryptOutcome decrypt(int inFd, int outFd, bool signedOnly,
                                   bool allowNoIntegrity = false) = 0;
    // Bounds the output of the decryptions that follow.
    void setOutputBound(OutputBound bound) { outputBound_ = std::move(bound); }
    virtual SignatureCheck verifyDetached(int signatureFd, int dataFd) = 0;

    virtual ImportOutcome importKeys(const std::string& keyData) = 0;
    // The keys gpg reads in keyData when importing it, without importing anything; hasSecret
    // (and a subkey's secret) when the data holds the secret part. Throws EngineError when gpg
    // cannot read the data.
    virtual std::vector<KeyRecord> showKeys(const std::string& keyData)
    {
        (void)keyData;
        throw EngineError("reading keys without importing them is not supported");
    }
    // Imports the public parts of exactly the keys named (primary fingerprints) from the pieces
    // of key data, and nothing else they hold.
    virtual ImportOutcome importPublicKeys(const std::vector<std::string>& pieces,
                                           const std::vector<std::string>& fingerprints)
    {
        (void)pieces;
        (void)fingerprints;
        throw EngineError("importing chosen keys is not supported");
    }
    virtual void exportKey(const std::string& fingerprint, bool armor, int outFd) = 0;
    virtual void exportSecretKey(const std::string& fingerprint, int outFd) = 0;
    virtual void deleteKey(const std::string& fingerprint, bool withSecret) = 0;
    virtual void certifyKey(const std::string& fingerprint,
                            const std::string& signerFingerprint) = 0;
    // Returns the new key's fingerprint.
    virtual std::string generateKey(const std::string& userId) = 0;
    // Sets the expiry of the key, and of the subkeys that expire with it (not revoked, expiring
    // no later than a day after the key), to seconds from now (0: never).
    virtual void setExpiry(const std::string& fingerprint, unsigned long seconds)
    {
        (void)fingerprint;
        (void)seconds;
        throw EngineError("changing the expiry is not supported");
    }

protected:
    OutputBound outputBound_;
};

} // namespace pgpcompat
