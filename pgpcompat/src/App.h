// The commands: one operation description carried out with an Engine, talking to the user
// through a Console and two streams.
#pragma once

#include "Args.h"
#include "Config.h"
#include "Console.h"
#include "Engine.h"
#include "Status.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace pgpcompat {

// The passphrase the run was given (PGPPASS or -z) and what became of it, shared by the App and
// the engine's passphrase requests.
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
};

class App
{
public:
    App(Engine& engine, Console& console, Passphrases& passphrases, std::ostream& out,
        std::ostream& err, Context context);
    // Exit status: 0 success, 1 failure (including a bad signature).
    int run(const Operation& op);

private:
    struct Failure
    {
        std::string message;
    };

    int encryptSign(const Operation& op);
    int process(const Operation& op);
    int armorOnly(const Operation& op, const std::string& input, int inFd);
    int checkDetached(const Operation& op, const std::string& sigFile, const std::string& dataFile);
    int listKeys(const Operation& op, bool withSignatures);
    int listKeyDetails(const Operation& op);
    int addKeys(const Operation& op);
    int extractKey(const Operation& op);
    int removeKey(const Operation& op);
    int certifyKey(const Operation& op);
    int generateKey(const Operation& op);
    int editKey(const Operation& op); // KeyEdit.cpp
    int help();
    void writeStatus(const Operation& op, int exitStatus);

    // Key lookup by PGP's rules. usable: only keys that can do the job.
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
    int reportSignature(const SignatureCheck& check, std::ostream& to);
    std::string describeEngineError(const EngineError& e) const;
    void addComment(const std::string& path, const std::string& comment);

    Engine& engine_;
    Console& console_;
    Passphrases& passphrases_;
    std::ostream& out_;
    std::ostream& err_;
    Context ctx_;
    StatusFacts status_; // what +status= reports of this run
};

// PGP's armour comment: each BEGIN line but the clear-signed text's gets a "Comment:" header.
// Control characters are dropped from the comment so it stays one header line.
std::string InsertArmorComment(const std::string& armored, const std::string& comment);

} // namespace pgpcompat
