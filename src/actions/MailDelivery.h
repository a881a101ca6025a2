#pragma once

#include "mail/MailAccountSend.h"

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

} // namespace tolvane
