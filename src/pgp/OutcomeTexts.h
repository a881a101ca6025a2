#pragma once

// Language strings of the key look-up, of the package viewer's signature line and of the true
// causes of failed writes.

namespace tolvane {

constexpr int kTextOtherKeysSkipped = 335;
constexpr int kTextRequestedKeyMissing = 336;
constexpr int kTextCannotWriteFile = 337;
constexpr int kTextCannotWriteKeyListing = 338;
constexpr int kTextPackageSignature = 339;

} // namespace tolvane
