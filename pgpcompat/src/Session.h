// What every command works with: the engine, the user's console and streams, the run's
// passphrase and settings, and the facts +status= reports; and the lookups all commands share.
#pragma once

#include "Args.h"
#include "Config.h"
#include "Console.h"
#include "Engine.h"
#include "LegacyEngine.h"
#include "Status.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace pgpcompat {

// The passphrase the run was given (PGPPASS or -z) and what became of it, shared by the commands
// and the engine's passphrase requests.
class Passphrases
{
public:
    Passphrases(std::optional<std::string> given, Console& console);
    std::optional<std::string> operator()(const std::string& hint, bool previousWasBad);
    bool missing() const { return missing_; }
    bool wrong() const { return wrong_; }
    void setGiven(std::string p) { given_ = std::move(p); }
    bool hasGiven() const { return given_.has_value(); }

private:
    std::optional<std::string> given_;
    Console& console_;
    bool missing_ = false;
    bool wrong_ = false;
    int tries_ = 0;
};

struct Context
{
    std::string home;    // the GnuPG home (PGPPATH)
    std::string keyring; // shown in the listing header
    Config config;
    std::string gnupgHome; // $GNUPGHOME as the run found it (the engine sets its own)
};

// A command refused or failed; the message is shown after "Error:".
struct Failure
{
    std::string message;
};

// A key named for a command is a PGP 2.x key only: read, never changed or used for new messages.
struct LegacyKeyMet : Failure
{
    LegacyKeyEntry key;
};

struct Session
{
    Engine& engine;
    Console& console;
    Passphrases& passphrases;
    std::ostream& out;
    std::ostream& err;
    Context ctx;
    StatusFacts status;                         // what +status= reports of this run
    std::unique_ptr<LegacyEngine> legacyEngine; // made when PGP 2.x material is met

    // GnuPG 1.4 on copies of the PGP 2.x rings in the home.
    LegacyEngine& legacy();
    // Writes the +status= facts now, with this exit status, when the outcome is settled before
    // the run ends (a message shown for the reader's eyes only, kept on the screen until Enter).
    // The run then writes them no more.
    std::function<void(int exitStatus)> settleFacts;

    // Key lookup by PGP's rules: only keys that can do the job.
    enum class Purpose
    {
        Any,
        Encrypt,
        Sign,
    };
    KeyRecord findKey(const std::string& spec, bool secret, Purpose purpose);
    std::optional<std::string> defaultUser(const Operation& op) const;
    bool confirmOverwrite(const Operation& op, const std::string& path, bool evenWithForce = false);
    bool acceptUncertified(const Operation& op, const KeyRecord& key);
    std::string describeEngineError(const EngineError& e) const;
};

// Key selectors as PGP wrote them.
bool IsHex(const std::string& s);
std::string Upper(std::string s);
bool EndsWith(const std::string& s, const std::string& tail);
// "0x" and 8, 16 or 40 hex digits; returns the hex digits in upper case.
std::optional<std::string> HexKeyId(const std::string& spec);
// GnuPG's pattern for a PGP key selector.
std::string GnupgPattern(const std::string& spec);
// The key's fingerprint or one of its key ids ends in these (upper-case) hex digits.
bool HasKeyId(const KeyRecord& k, const std::string& hex);
Validity BestValidity(const KeyRecord& k);
bool Usable(const KeyRecord& k);

} // namespace pgpcompat
