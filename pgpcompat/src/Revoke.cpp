// -kd: revoking one's own key. PGP 2.6 offered to disable or revoke here; GnuPG's disabling is
// a local flag of no use to correspondents, so only the revocation is offered.
#include "AgentCache.h"
#include "Backup.h"
#include "GpgCall.h"
#include "Listing.h"

#include <ostream>

namespace pgpcompat {

int RevokeKey(Session& s, const Operation& op)
{
    if (op.files.empty())
        throw Failure{"No key given: -kd 0xKEYID."};
    const KeyRecord key = s.findKey(op.files[0], false, Session::Purpose::Any);
    const std::string& fpr = key.fingerprint;
    if (key.revoked)
        throw Failure{"This key is revoked already."};
    s.err << "\nKey to revoke:\n" << FormatKey(key, false) << "  fingerprint " << fpr << "\n";
    // Cannot be undone: a yes twice on the terminal, or +force from a caller that asked twice.
    if (!op.force) {
        if (op.batch || !s.console.interactive())
            throw Failure{"Revoking a key is confirmed on a terminal, or with +force. Nothing "
                          "revoked."};
        if (!s.console.askYesNo("\nDo you want to permanently revoke this key (y/N)? ") ||
            !s.console.askYesNo("A revoked key can never be used again. Revoke it (y/N)? "))
            throw Failure{"Key not revoked."};
    }
    std::string certificate = KeptRevocation(s.ctx.home, fpr);
    const bool kept = !certificate.empty();
    if (!kept) {
        const auto parts = ListSecretParts(s.ctx.home, fpr);
        if (parts.empty() || !parts.front().present)
            throw Failure{"No revocation certificate is kept for this key, and its secret key is "
                          "not here to make one. Nothing revoked."};
        const std::string passphrase = AskFlowPassphrase(s, key);
        NoteUnlockedKeygrips({parts.front().keygrip});
        certificate = MakeRevocation(s.ctx.home, fpr, passphrase);
    }
    s.engine.importKeys(certificate);
    bool revoked = false;
    s.engine.listKeys(fpr, false, false, [&](const KeyRecord& k) {
        revoked = k.revoked;
        return false;
    });
    if (!revoked)
        throw Failure{"The revocation certificate did not revoke the key."};
    s.err << "\nKey revoked" << (kept ? " with the revocation certificate kept for it" : "")
          << ".\nPublish it so that your correspondents learn of it: -kxa 0x" << fpr
          << " FILE, then send FILE to them or to a keyserver.\n";
    return 0;
}

} // namespace pgpcompat
