// -kb: a backup of one of the user's own keys, proven to restore before it is called done; and
// its restore through -ka FILE +secretkeys.
#pragma once

#include "Session.h"

#include <string>

namespace pgpcompat {

// pgpcompat -kb USERID -o FILE [+paper=FILE]
int BackupKey(Session& s, const Operation& op);

// The file is a backup -kb wrote (its first line says so), or paperkey's text form.
bool IsKeyBackup(const std::string& data);
bool IsPaperKey(const std::string& data);

// -ka FILE +secretkeys for a backup or a paper text: checked whole in a scratch home, then
// added; refused when damaged or incomplete.
int RestoreBackup(Session& s, const Operation& op, const std::string& path,
                  const std::string& data);

// pgpcompat -kd USERID: revokes the key with the revocation certificate kept for it, or with one
// the secret key makes; asked twice on the terminal, or +force.
int RevokeKey(Session& s, const Operation& op);

// GnuPG's revocation certificate kept in home for the key, armed; empty when there is none.
std::string KeptRevocation(const std::string& home, const std::string& fingerprint);
// A new revocation certificate (no reason given) made with the secret key; throws Failure.
std::string MakeRevocation(const std::string& home, const std::string& fingerprint,
                           const std::string& passphrase);
// The passphrase for the key, asked once for the whole command.
std::string AskFlowPassphrase(Session& s, const KeyRecord& key);
// Keeps an armed revocation certificate where GnuPG keeps its own, disarmed, unless one is
// there already; returns its path.
std::string KeepRevocationCertificate(const std::string& home, const std::string& fingerprint,
                                      const std::string& armed);

// The last backup -kb verified for a key, and whether the public key is still the one backed up
// (a new user ID, subkey or expiry changes it).
struct BackupState
{
    long long when = 0; // Unix time; 0: never
    bool current = false;
    bool unknown = false; // the key could not be exported to compare
};
BackupState BackupStateOf(const std::string& home, const std::string& fingerprint);

// -kd USERID +keeprevocation: makes and keeps a revocation certificate without revoking.
int KeepRevocationOnly(Session& s, const Operation& op);
// -ke USERID +resign: new self-signatures made with SHA-256, expiry unchanged.
int ResignKey(Session& s, const Operation& op);
// -ke USERID +addsubkey=sign|encrypt: a new subkey of the key's own kind for that use.
int AddSubkey(Session& s, const Operation& op);
// The "own:" record of -kv +details for an own key: what keeps it alive and recoverable.
std::string OwnKeyRecord(const std::string& home, const std::string& fingerprint);

} // namespace pgpcompat
