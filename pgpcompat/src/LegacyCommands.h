// Where the commands meet PGP 2.x material: which engine reads a message, the legacy keys in
// the listing, -ka of a PGP 2.x key.
#pragma once

#include "Session.h"

#include <optional>
#include <string>

namespace pgpcompat {

// The message (its first bytes) is PGP 2.x material GnuPG 2 cannot read: a PGP 2.x
// conventionally encrypted one, one encrypted to a key of secring.pgp, or one signed by a key of
// the legacy rings. Throws Failure when it looks like PGP 2.x material and a ring it would need
// cannot be read.
bool ReadsAsLegacy(Session& s, const std::string& head);

// Lists the keys of the legacy rings matching the user's selector after GnuPG's own, each marked
// as a PGP 2.x key; returns how many. Tells on standard error when they cannot be listed (and
// sets failed).
int ListLegacyKeys(Session& s, const std::string& selector, bool withSignatures, bool& failed);

// Whether key data holding PGP 2.x keys only, and only the packets a key block needs, holds a
// secret key; nullopt for anything else (modern keys, damage, or packets such as compressed
// data that gpg1 would unpack on import), which then goes the ordinary way.
std::optional<bool> LegacyKeyDataHoldsSecret(const std::string& keyData);

// The line under a PGP 2.x key in the fixed-column listing, from column 30: one left of the user
// ids, so that no user id can imitate it.
extern const char* const kLegacyKeyMark;

} // namespace pgpcompat
