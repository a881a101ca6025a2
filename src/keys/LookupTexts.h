#pragma once

// Numbers of the texts for finding keys by e-mail address or key id, and for the reminder
// about the user's own keys that expire.

namespace tolvane {

constexpr int kTextLookingUp = 350;
constexpr int kTextFoundByWkdAdvanced = 351;
constexpr int kTextFoundByWkdDirect = 352;
constexpr int kTextFoundByVks = 353;
constexpr int kTextFoundByHkp = 354;
constexpr int kTextNoKeyFoundFor = 355;
constexpr int kTextLookupNothing = 356;
constexpr int kTextLookupOtherAddress = 357;
constexpr int kTextLookupUnknownWithoutIds = 358;
constexpr int kTextLookupTooLarge = 359;
constexpr int kTextLookupTimedOut = 360;
constexpr int kTextLookupNoKey = 361;
constexpr int kTextLookupRedirect = 362;
constexpr int kTextLookupAddHint = 363;
constexpr int kTextOwnKeyExpires = 364;
constexpr int kTextOwnKeyExpired = 365;
constexpr int kTextExtendOneYear = 366;
constexpr int kTextExtendFailed = 367;
constexpr int kTextExtended = 368;
constexpr int kTextLookupSecret = 369;

} // namespace tolvane
