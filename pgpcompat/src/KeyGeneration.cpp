#include "Commands.h"

#include "Files.h"
#include "Listing.h"

#include <ostream>

namespace pgpcompat {

int GenerateKey(Session& s, const Operation& op)
{
    // -kg takes its user id from the -u right after it; the front end may add a second one.
    const std::string uid = op.users.empty() ? std::string() : op.users.front();
    if (uid.empty())
        throw Failure{"No user id given: -kg -u \"Name <address>\"."};

    if (!s.passphrases.hasGiven()) {
        if (!s.console.interactive())
            throw Failure{"No pass phrase available: PGPPASS is not set and there is no terminal "
                          "to ask on."};
        for (int attempt = 0;; ++attempt) {
            const auto first = s.console.readSecret(
                "\nYou need a pass phrase to protect your secret key.\nEnter pass phrase: ");
            const auto second = s.console.readSecret("Enter same pass phrase again: ");
            if (!first || !second)
                throw Failure{"No pass phrase entered; no key made."};
            if (*first == *second) {
                s.passphrases.setGiven(*first);
                break;
            }
            s.err << "\nError: Pass phrases were different. Try again.\n";
            if (attempt == 2)
                throw Failure{"Pass phrases were different; no key made."};
        }
    }

    s.err << "\nGenerating an Ed25519 signing key with a Curve25519 encryption subkey for\n\""
          << uid << "\"";
    if (!op.files.empty())
        s.err << " (the size choice \"" << op.files.front()
              << "\" is not used: those sizes are no longer safe)";
    s.err << ".\n";
    s.err.flush();
    const std::string fpr = s.engine.generateKey(uid);

    // The new key's secret part goes to secring.pgp when the home has none. One that is there
    // holds the user's keys (PGP 2.6's among them) and stays byte for byte as it is: the export
    // then gets a name of its own.
    const std::string shortId = fpr.size() >= 8 ? fpr.substr(fpr.size() - 8) : fpr;
    std::string written = s.ctx.home + "/secring.pgp";
    for (int n = 1; FileExists(written); ++n) {
        written = s.ctx.home + "/secring-" + shortId;
        if (n > 1)
            written.append("-").append(std::to_string(n));
        written.append(".pgp");
    }
    AtomicOutput secring(written, true);
    s.engine.exportSecretKey(fpr, secring.fd());
    if (!secring.commitNew())
        throw Failure{"The key was made, but '" + written +
                      "' appeared meanwhile and was left as it is; extract the key with -kx."};
    if (BaseName(written) != "secring.pgp")
        s.err << "\nYour secring.pgp is kept as it is. The new secret key was written to\n'"
              << written << "'.\n";

    s.err << "\nKey generation completed.\n";
    s.engine.listKeys(fpr, false, false, [&](const KeyRecord& k) {
        s.err << FormatKey(k, false);
        return false;
    });
    return 0;
}

} // namespace pgpcompat
