// gpg (or a helper such as paperkey) run directly on a home of our choosing, for the work that
// GPGME cannot aim at a second home: the backup's restore check runs in a scratch home.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pgpcompat {

struct CallResult
{
    int status = -1; // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs argv (argv[0] searched in PATH) with input on its standard input. A passphrase is handed
// over on file descriptor 3 (for --passphrase-fd 3) through a pipe, never through a file.
CallResult Call(const std::vector<std::string>& argv, const std::string& input = {},
                const std::optional<std::string>& passphrase = std::nullopt);

// gpg on home in batch mode, loopback pinentry, with the passphrase (if any) on fd 3.
CallResult Gpg(const std::string& home, std::vector<std::string> args,
               const std::string& input = {},
               const std::optional<std::string>& passphrase = std::nullopt);

// A throw-away GnuPG home (mode 0700, short path for the agent's sockets); its agent is stopped
// and the folder removed when it goes.
class ScratchHome
{
public:
    ScratchHome();
    ~ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// One key or subkey of a secret key listing.
struct SecretPart
{
    std::string fingerprint;
    std::string keyId;
    std::string keygrip;
    std::string usage; // the key's own capability letters: s, e, c, a
    bool primary = false;
    bool present = false; // the secret part is held (not a stub, not on a card)
    bool revoked = false;
    bool expired = false;
};

// The key's parts as `gpg -K` lists them in home; empty when home holds no secret key for it.
std::vector<SecretPart> ListSecretParts(const std::string& home, const std::string& fingerprint);

// True when the key is revoked in home.
bool KeyRevokedIn(const std::string& home, const std::string& fingerprint);

} // namespace pgpcompat
