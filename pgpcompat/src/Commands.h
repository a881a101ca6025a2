// The commands, one unit per family, all working on one Session.
#pragma once

#include "Session.h"

namespace pgpcompat {

// Messages (MessageCommands.cpp): encrypt and sign; decrypt and verify.
int EncryptSign(Session& s, const Operation& op);
int Process(Session& s, const Operation& op);

// Key listings (KeyListing.cpp).
int ListKeys(Session& s, const Operation& op, bool withSignatures);
int ListKeyDetails(Session& s, const Operation& op);

// Key management (KeyManagement.cpp).
int AddKeys(Session& s, const Operation& op);
int ExtractKey(Session& s, const Operation& op);
int RemoveKey(Session& s, const Operation& op);
int CertifyKey(Session& s, const Operation& op);

// Key generation (KeyGeneration.cpp).
int GenerateKey(Session& s, const Operation& op);

// Key edits (KeyEdit.cpp).
int EditKey(Session& s, const Operation& op);

} // namespace pgpcompat
