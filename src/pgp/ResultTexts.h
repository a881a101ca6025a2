/*
 * Gives each text of the result panel, and of the refusal of a message without integrity
 * protection, its number among the language strings. The 27 constants run without gaps from 225 to
 * 251; their order is not the order of the window's rows.
 */
#pragma once

// Language strings of the result panel and of the refusal of a message without integrity
// protection.

namespace tolvane {

constexpr int kTextResultTitle = 225;
constexpr int kTextStateCertified = 226;
constexpr int kTextStateUncertified = 227;
constexpr int kTextStateBad = 228;
constexpr int kTextStateUnknownKey = 229;
constexpr int kTextStateNoSignature = 230;
constexpr int kTextStateRevokedKey = 231;
constexpr int kTextStateExpiredKey = 232;
constexpr int kTextStateFailed = 233;
constexpr int kTextSignerLabel = 234;
constexpr int kTextFingerprintLabel = 235;
constexpr int kTextSubkeyLabel = 236;
constexpr int kTextSignedOnLabel = 237;
constexpr int kTextIntegrityLabel = 238;
constexpr int kTextIntegrityYes = 239;
constexpr int kTextIntegrityNo = 240;
constexpr int kTextCopyDetails = 241;
constexpr int kTextLookUpKey = 242;
constexpr int kTextClose = 243;
constexpr int kTextNoIntegrityQuestion = 244;
constexpr int kTextUnknownDate = 245;
// Numbered after the other labels, although its row shows second in the window.
constexpr int kTextKeyIdLabel = 246;
constexpr int kTextDecryptionFailed = 247;
constexpr int kTextDecrypted = 248;
constexpr int kTextNoKeyserver = 249;
constexpr int kTextKeyserverFailed = 250;
constexpr int kTextResultAccessibleName = 251;

} // namespace tolvane
