#pragma once

// The numbers of the texts of secure mail delivery.

namespace tolvane {

// Language strings: the Configure page's labels of items 28-33, in order.
constexpr int kTextMailItemLabels = 285;
constexpr int kTextMailPasswordPrompt = 291; // %1 login, %2 server
constexpr int kTextMailPasswordTitle = 292;
constexpr int kTextMailLoginRefused = 293;
constexpr int kTextMailTryAgain = 294;
constexpr int kTextMailSending = 295;
constexpr int kTextMailCancel = 296;
constexpr int kTextMailPackageNote = 297;
constexpr int kTextMailKeyUnreadable = 298;
constexpr int kTextMailSignatureUnreadable = 299;
constexpr int kTextMailSecurityInvalid = 300;
constexpr int kTextMailNoPassword = 301;
constexpr int kTextMailEntityFailed = 302;

} // namespace tolvane
