#pragma once

#include <QString>

namespace tolvane {

class AppContext;

// GO's e-mail delivery: reads OutputTempFile, adds the tagline when settings item 20 is on or
// the tagline box is ticked, asks for the subject, sends, and always ends with message 63.
void DeliverOutputByEmail(AppContext& ctx, const QString& sAddress, bool bAddTaglineTicked);

// Sends one message through the mail server of settings item 4, sender settings item 5. Reports
// its own failures in message boxes; returns the empty string.
QString EmailDocument(AppContext& ctx, const QString& sText, const QString& sRecipients,
                      const QString& sSubject);

} // namespace tolvane
