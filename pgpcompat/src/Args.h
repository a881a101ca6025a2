// Command-line parsing: PGP 2.6 argument strings turned into one operation description.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pgpcompat {

enum class Command
{
    Process, // no command letters: decrypt and/or verify the input
    EncryptSign,
    KeyView,
    KeyCheck,
    KeyAdd,
    KeyExtract,
    KeyRemove,
    KeySign,
    KeyGenerate,
    Help,
    KeyEdit,
    KeyBackup,
    KeyRevoke,
};

struct Operation
{
    Command command = Command::Process;

    // Message options (letters of the command word and +settings).
    bool encrypt = false;                  // e
    bool conventional = false;             // c
    bool sign = false;                     // s
    bool detached = false;                 // sb
    bool clearSign = false;                // +clear / +clearsig
    std::optional<bool> armor;             // a, +armor=on|off (unset: config.txt decides)
    std::optional<bool> text;              // t, +textmode=on|off
    bool eyesOnly = false;                 // m
    bool wipe = false;                     // w
    bool keepName = false;                 // p
    bool filter = false;                   // f, +f
    bool force = false;                    // +force, +for
    bool batch = false;                    // +batchmode, +bat
    bool secretKeys = false;               // +secretkeys: -ka may add secret keys
    bool keyArmor = false;                 // a in -kxa
    bool details = false;                  // +details: -kv lists machine-readable key details
    std::optional<std::string> comment;    // +comment=...
    std::optional<std::string> statusFile; // +status=FILE: machine-readable verdict facts
    bool allowNoIntegrity = false;         // +nomdc=on: decrypt without integrity protection
    std::optional<std::string> expire;     // +expire=1y: -ke sets the key's expiry
    std::vector<std::string> onlyKeys;     // +onlykeys=ID,...: -ka adds these keys only
    std::optional<std::string> paper;      // +paper=FILE: -kb also writes the paper form
    bool keepRevocation = false;           // +keeprevocation: -kd only keeps a certificate
    bool resign = false;                   // +resign: -ke makes new self-signatures
    std::optional<std::string> addSubkey;  // +addsubkey=sign|encrypt: -ke adds a subkey

    std::vector<std::string> files;        // non-option arguments in order
    std::optional<std::string> output;     // -o
    std::vector<std::string> users;        // every -u, in order
    std::optional<std::string> passphrase; // -z
};

struct ParseResult
{
    std::optional<Operation> operation;
    std::string error; // set when operation is empty
};

// argv without the program name.
ParseResult ParseArguments(const std::vector<std::string>& args);

} // namespace pgpcompat
