#pragma once

// The numbers of the mail account's settings items and of the texts of secure mail delivery.

namespace tolvane {

// Settings items.
constexpr int kItemMailSecurity = 28;     // STARTTLS, TLS or None
constexpr int kItemMailLogin = 29;        // empty: no login
constexpr int kItemMailCaFile = 30;       // extra trusted certificates (PEM)
constexpr int kItemMailFormat = 31;       // PGP/MIME or Inline
constexpr int kItemMailAddKey = 32;       // No, Autocrypt, Attachment or Both
constexpr int kItemMailKeepPassword = 33; // yes/no: the desktop's secret store
constexpr int kFirstMailItem = kItemMailSecurity;
constexpr int kLastMailItem = kItemMailKeepPassword;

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
