#pragma once

#include <QString>

namespace tolvane {

class AppContext;
struct MailMessage;
struct MailPlan;

// GO's e-mail delivery: reads OutputTempFile, adds the tagline when settings item 20 is on or
// the tagline box is ticked (unless the plan already put it inside), asks for the subject,
// shapes the mail by the plan (Inline when none), sends, and always ends with message 63.
void DeliverOutputByEmail(AppContext& ctx, const QString& sAddress, bool bAddTaglineTicked,
                          const MailPlan* plan = nullptr);

// Sends one message through the mail server of settings item 4, sender settings item 5. Reports
// its own failures in message boxes; returns the empty string.
QString EmailDocument(AppContext& ctx, const QString& sText, const QString& sRecipients,
                      const QString& sSubject);

// Sends a prepared message with the mail account's settings (items 28-33): asks for the
// password when a login is set and none is known, keeps it in the secret store or in memory,
// asks again when the server refuses it, shows progress with a Cancel button, and after a
// failure offers to send the kept message again. True once the server accepted it.
bool SendMailWithAccount(AppContext& ctx, const MailMessage& message);

// Forgets the passwords kept in memory for this run (for tests).
void ForgetMailPasswords();

} // namespace tolvane
