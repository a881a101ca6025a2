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

} // namespace pgpcompat
