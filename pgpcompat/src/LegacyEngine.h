// PGP 2.x keys and messages, read only, through GnuPG 1.4 (gpg1): the one engine still able to
// read version-3 keys and signatures, IDEA and PGP 2's pass phrase hashing. It works in a scratch
// home of its own holding copies of the user's rings, so pubring.pgp and secring.pgp are never
// written; keys added with -ka go to pgpcompat's own legacy ring in the PGP home.
#pragma once

#include "Engine.h"
#include "LegacyPackets.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pgpcompat {

class Passphrases;

class LegacyEngine
{
public:
    explicit LegacyEngine(std::string home);
    ~LegacyEngine(); // removes the scratch home
    LegacyEngine(const LegacyEngine&) = delete;
    LegacyEngine& operator=(const LegacyEngine&) = delete;

    // The rings read: the user's pubring.pgp and secring.pgp, and pgpcompat's own legacy ring.
    std::string pubring() const { return home_ + "/pubring.pgp"; }
    std::string secring() const { return home_ + "/secring.pgp"; }
    std::string ownRing() const { return home_ + "/pgpcompat-legacy.pgp"; }

    // The PGP 2.x keys of the public rings (pubring.pgp and the own ring) and of secring.pgp,
    // read from their packets; no engine is started.
    const std::vector<LegacyKeyEntry>& publicKeys();
    const std::vector<LegacyKeyEntry>& secretKeys();
    // What is wrong with each ring that cannot be read to its end, in the user's terms.
    const std::vector<std::string>& damagedRings()
    {
        scanRings();
        return damaged_;
    }
    // A PGP 2.x key whose key id ends in the hex digits or whose user id holds the text (either
    // case), as PGP matched user ids.
    std::optional<LegacyKeyEntry> match(const std::string& spec);

    // gpg1: $PGPCOMPAT_GPG1 when set, else gpg1 in PATH; empty when it cannot be run.
    std::string program() const;

    // Keys of the legacy rings matching pattern (empty: all), as gpg1 lists them.
    void listKeys(const std::string& pattern, bool withSignatures,
                  const std::function<bool(const KeyRecord&)>& onKey);
    // Decrypts or verifies a message (inFd seekable); the plaintext goes to outFd.
    // maxOutput bounds what gpg1 may write (0: no bound); past it OutputTooLargeError.
    DecryptOutcome decrypt(int inFd, int outFd, bool signedOnly, Passphrases& passphrases,
                           std::uint64_t maxOutput = 0);
    SignatureCheck verifyDetached(const std::string& signaturePath, const std::string& dataPath);
    // The public key block of this PGP 2.x key, as gpg1 exports it; a Failure when none.
    std::string exportKey(const std::string& keyId, bool armor);
    // Adds PGP 2.x keys to the own legacy ring.
    ImportOutcome importKeys(const std::string& keyData);

private:
    struct Run
    {
        int exitStatus = -1;
        std::vector<std::string> status; // status lines without "[GNUPG:] "
        std::string errors;              // gpg1's standard error
        std::string output;              // its standard output, when asked for (outFd -2)
    };
    const std::string& scratch();
    void blameDamagedRings(std::vector<SignatureCheck>& signatures);
    void scanRings();
    // inFd/outFd -1: /dev/null; outFd -2: standard output kept in Run::output.
    Run run(std::vector<std::string> args, int inFd, int outFd,
            const std::optional<std::string>& passphrase);
    // The program, or a Failure saying what to install.
    std::string requireProgram() const;

    std::string home_;
    std::string scratch_;
    bool scanned_ = false;
    std::vector<LegacyKeyEntry> public_;
    std::vector<LegacyKeyEntry> secret_;
    std::vector<std::string> damaged_;
};

// Why new PGP 2.x material is not made: the text after "Error:" when a command would encrypt
// to or sign with this key.
std::string LegacyKeyRefusal(const LegacyKeyEntry& key, bool forSigning);

// Why a key command (-kr, -ks, -ke, -kd...) leaves this PGP 2.x key alone.
std::string LegacyKeyReadOnly(const LegacyKeyEntry& key);

// The PGP 2.x signature's note, shown with every verdict on one.
extern const char* const kLegacySignatureNote;

} // namespace pgpcompat
