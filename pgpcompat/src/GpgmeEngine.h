// Engine on GnuPG through GPGME.
#pragma once

#include "Engine.h"

#include <memory>

namespace pgpcompat {

// Each public operation overrides Engine; the private helpers serve the key listings, and all
// state lives behind d.
class GpgmeEngine : public Engine
{
public:
    // home: the GnuPG home directory. Passphrases are asked through `passphrases` (loopback).
    GpgmeEngine(const std::string& home, PassphraseSource passphrases);
    // Defined where Impl is complete, since destroying the unique_ptr member needs Impl's full
    // type.
    ~GpgmeEngine() override;

    MessageKind identify(const std::string& head) override;
    // secretOnly takes precedence over withSignatures; only the listing with signature checks
    // updates the counts that lastSignatureCheck returns.
    void listKeys(const std::string& pattern, bool secretOnly, bool withSignatures,
                  const std::function<bool(const KeyRecord&)>& onKey) override;
    void encrypt(const EncryptRequest& request, int inFd, int outFd) override;
    // Unless allowNoIntegrity is set, a message without modification detection raises
    // NoIntegrityError instead of being decrypted.
    DecryptOutcome decrypt(int inFd, int outFd, bool signedOnly,
                           bool allowNoIntegrity = false) override;
    SignatureCheck verifyDetached(int signatureFd, int dataFd) override;
    ImportOutcome importKeys(const std::string& keyData) override;
    std::vector<KeyRecord> showKeys(const std::string& keyData) override;
    ImportOutcome importPublicKeys(const std::vector<std::string>& pieces,
                                   const std::vector<std::string>& fingerprints) override;
    void exportKey(const std::string& fingerprint, bool armor, int outFd) override;
    void exportSecretKey(const std::string& fingerprint, int outFd) override;
    void deleteKey(const std::string& fingerprint, bool withSecret) override;
    void certifyKey(const std::string& fingerprint, const std::string& signerFingerprint) override;
    std::string generateKey(const std::string& userId) override;
    void setExpiry(const std::string& fingerprint, unsigned long seconds) override;

    // How the last listing with signature checks came about: keys whose verdicts were taken from
    // the signature cache, and keys gpg checked.
    struct SignatureCheckCounts
    {
        size_t reused = 0;
        size_t checked = 0;
    };
    // The counts are reset at the start of each listing with signature checks; other listings
    // leave them as they were.
    SignatureCheckCounts lastSignatureCheck() const;

private:
    // All public keys with their local signatures, or an empty string when gpg's export fails.
    std::string exportAll() const;
    std::vector<std::string> colonArgs(const std::vector<std::string>& mode) const;
    void checkedListing(const std::string& pattern,
                        const std::function<bool(const KeyRecord&)>& onKey);
    void colonListing(const std::vector<std::string>& mode, const std::string& pattern,
                      const std::function<bool(const KeyRecord&)>& onKey);
    struct Impl;
    // Impl's provider keeps a pointer to Impl's own passphrases, so Impl stays at one heap address
    // for the engine's whole life.
    std::unique_ptr<Impl> d;
};

} // namespace pgpcompat
