/*
 * Gives each text of the key page's find box and details view its own number, from 255 to 283 in
 * steps of one, so code names a text by constant instead of by bare number.
 */
#pragma once

// Numbers of the key page's texts for finding keys and showing their details.

namespace tolvane {

// The run starts here and has no gaps; each constant below is one more than the one before it, so
// no two share a number.
constexpr int kTextKeyFilterCaption = 255;
constexpr int kTextKeyFilterTip = 256;
constexpr int kTextFingerprint = 257;
constexpr int kTextAlgorithm = 258;
constexpr int kTextCreated = 259;
constexpr int kTextExpires = 260;
constexpr int kTextNever = 261;
constexpr int kTextValidity = 262;
constexpr int kTextCertifiedByYou = 263;
constexpr int kTextCertifiedByOthers = 264;
constexpr int kTextNotCertified = 265;
constexpr int kTextOwnKey = 266;
constexpr int kTextRevoked = 267;
constexpr int kTextYes = 268;
constexpr int kTextNo = 269;
constexpr int kTextSecretKey = 270;
constexpr int kTextSubkeys = 271;
constexpr int kTextUseSign = 272;
constexpr int kTextUseEncrypt = 273;
constexpr int kTextUseAuthenticate = 274;
constexpr int kTextUseCertify = 275;
constexpr int kTextUserIds = 276;
constexpr int kTextExpired = 277;
constexpr int kTextNoDetails = 278;
constexpr int kTextKeyDetails = 279;
constexpr int kTextKeysShown = 280;
constexpr int kTextDisabled = 281;
constexpr int kTextRevokedMark = 282;
constexpr int kTextListingProgress = 283;

} // namespace tolvane
