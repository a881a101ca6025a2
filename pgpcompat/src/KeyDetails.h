// The machine-readable key listing of -kv +details: what the fixed-column listing cannot carry
// (full fingerprints, algorithms, expiry, validity, subkeys), one record per line:
//
//   key:FINGERPRINT:ALGORITHM:CREATED:EXPIRES:FLAGS:VALIDITY:CERTIFIED
//   uid:VALIDITY:FLAGS:USER ID
//   sub:KEYID:ALGORITHM:CREATED:EXPIRES:USE:FLAGS
//
// Times are Unix seconds (EXPIRES 0: never). FLAGS letters: r revoked, e expired, d disabled,
// s secret key held. VALIDITY is GnuPG's letter (u ultimate, f full, m marginal, n never, -
// unknown). CERTIFIED: "you" when one of the secret keys held certified a user id, "others"
// when only other keys did, empty when nobody but the key itself; only certifications that
// verify count. USE letters: s sign, e
// encrypt, a authenticate, c certify. Fields never hold ':', '\' or control characters: those
// are written as \xNN.
#pragma once

#include "Engine.h"

#include <set>
#include <string>

namespace pgpcompat {

// GnuPG's name of an algorithm and size: rsa4096, dsa1024, elg2048, ed25519, cv25519 ...
std::string AlgorithmName(int algo, unsigned bits, const std::string& curve);

// ownKeyIds: the 16-digit key ids of the secret keys held.
std::string FormatKeyDetails(const KeyRecord& key, const std::set<std::string>& ownKeyIds);

} // namespace pgpcompat
