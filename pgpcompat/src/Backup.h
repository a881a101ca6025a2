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

} // namespace pgpcompat
