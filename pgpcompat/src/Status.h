// The machine-readable facts of a decryption or signature check (+status=FILE), for callers
// that must decide a verdict without reading the human text.
#pragma once

#include "Engine.h"

#include <optional>
#include <string>
#include <vector>

namespace pgpcompat {

struct StatusFacts
{
    std::string operation;                 // "decrypt", "verify" or "detached"
    std::optional<DecryptOutcome> message; // what is known of the message itself
    std::vector<SignatureCheck> signatures;
    std::string plaintext = "none"; // "written", "shown" (eyes only) or "none"
    std::string refused;            // "no-integrity" when withheld for want of integrity
    std::string error;              // why the run failed, empty when it did not
};

// One "key=value" line per fact, LF-terminated. Values are one line: '%', control characters
// and DEL are written as %XX. The signature records follow the message's lines, each started by
// "signature=N"; "exit=N" closes the file.
std::string FormatStatus(const StatusFacts& facts, int exitStatus);

// The value escaping used above.
std::string EscapeStatusValue(const std::string& value);

} // namespace pgpcompat
