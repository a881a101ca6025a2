// The commands, one unit per family, all working on one Session.
#pragma once

#include "Session.h"

#include <cstdint>

namespace pgpcompat {

// Messages (MessageCommands.cpp): encrypt and sign; decrypt and verify.
int EncryptSign(Session& s, const Operation& op);
int Process(Session& s, const Operation& op);
// The most a decryption of a message of inputSize bytes may write unasked; 0: no limit.
std::uint64_t DecryptionOutputLimit(std::uint64_t inputSize);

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
