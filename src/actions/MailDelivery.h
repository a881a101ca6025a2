#pragma once

#include "mail/MailAccountSend.h"

#include <QString>

namespace tolvane {

class AppContext;
struct MailMessage;
struct MailPlan;

// GO's e-mail delivery: reads OutputTempFile, adds the tagline when Setting::AlwaysAddTagline is on
// or the tagline box is ticked (unless the plan already put it inside), asks for the subject,
// shapes the mail by the plan (Inline when none), sends, and always ends with message 63.
void DeliverOutputByEmail(AppContext& ctx, const QString& address, bool addTaglineTicked,
                          const MailPlan* plan = nullptr);

} // namespace tolvane
