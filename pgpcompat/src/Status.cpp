/*
 * Turns StatusFacts into the status file's text. FormatStatus writes the format and operation
 * lines, then the message's facts only when a message outcome is present, then plaintext, refused
 * and error, then one numbered record per signature, and "exit" last. Every value goes through
 * Line and so through EscapeStatusValue, which keeps a value, such as a user ID with a newline,
 * from starting a line of its own. StatusWord folds the key's and the signature's state into one
 * word for a good signature.
 */
#include "Status.h"

#include <cstdio>

namespace pgpcompat {

namespace {

const char* StatusWord(const SignatureCheck& c)
{
    // For a Good result, the first of revoked key, expired key and expired signature that holds
    // names it. A good signature by a key that is both revoked and expired therefore reads
    // "revoked-key". Error, and any value the switch does not name, falls through to "error".
    switch (c.result) {
    case SignatureCheck::Good:
        if (c.keyRevoked)
            return "revoked-key";
        if (c.keyExpired)
            return "expired-key";
        if (c.signatureExpired)
            return "expired-signature";
        return "good";
    case SignatureCheck::Bad:
        return "bad";
    case SignatureCheck::MissingKey:
        return "no-key";
    case SignatureCheck::Error:
        break;
    }
    return "error";
}

const char* ValidityWord(Validity v)
{
    // Full and Ultimate both read "certified"; every other validity, Unknown included, reads
    // "not-certified".
    switch (v) {
    case Validity::Full:
    case Validity::Ultimate:
        return "certified";
    case Validity::Marginal:
        return "marginal";
    default:
        return "not-certified";
    }
}

void Line(std::string& out, const char* key, const std::string& value)
{
    out += key;
    out += '=';
    out += EscapeStatusValue(value);
    out += '\n';
}

} // namespace

std::string EscapeStatusValue(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        // '%' is escaped too, so every %XX can be read back without doubt: a newline becomes "%0A"
        // and "50%" becomes "50%25". Bytes from 0x80 up pass unchanged.
        if (c < 0x20 || c == 0x7f || c == '%') {
            char buf[4];
            // Four bytes hold '%', two hex digits and the terminating NUL.
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string FormatStatus(const StatusFacts& facts, int exitStatus)
{
    std::string out;
    Line(out, "format", "1");
    Line(out, "operation", facts.operation);
    if (facts.message) {
        const DecryptOutcome& m = *facts.message;
        Line(out, "encrypted", m.wasEncrypted ? "yes" : "no");
        // Integrity, cipher and recipients are written only for an encrypted message.
        if (m.wasEncrypted) {
            Line(out, "integrity", m.integrityProtected ? "yes" : "no");
            if (!m.cipher.empty())
                Line(out, "cipher", m.cipher);
            for (const std::string& r : m.recipients)
                Line(out, "recipient", r);
        }
        if (m.legacy)
            Line(out, "legacy", "pgp2");
    }
    Line(out, "plaintext", facts.plaintext);
    if (!facts.refused.empty())
        Line(out, "refused", facts.refused);
    if (!facts.error.empty())
        Line(out, "error", facts.error);
    // Records are numbered from 1 in the order of facts.signatures.
    int n = 0;
    for (const SignatureCheck& c : facts.signatures) {
        Line(out, "signature", std::to_string(++n));
        Line(out, "status", StatusWord(c));
        if (!c.fingerprint.empty())
            Line(out, "fingerprint", c.fingerprint);
        if (!c.subkeyFingerprint.empty())
            Line(out, "subkey", c.subkeyFingerprint);
        if (!c.signerKeyId.empty())
            Line(out, "keyid", c.signerKeyId);
        if (!c.signerUid.empty())
            Line(out, "uid", c.signerUid);
        if (c.created > 0)
            Line(out, "created", std::to_string(static_cast<long long>(c.created)));
        // A signature whose key is missing has no key whose validity could be judged, so its
        // record has no validity line.
        if (c.result != SignatureCheck::MissingKey)
            Line(out, "validity", ValidityWord(c.validity));
        if (c.legacy)
            Line(out, "legacy", "pgp2");
    }
    Line(out, "exit", std::to_string(exitStatus));
    return out;
}

} // namespace pgpcompat
