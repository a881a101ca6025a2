#pragma once

// Sending a prepared e-mail with the mail account's settings (items 28-33), for every part of
// the program that mails: GO's e-mail output and the key page's mailbox.

#include <QString>

namespace tolvane {

class AppContext;
struct MailMessage;
struct MailTexts;

// The transport's failure texts from the language file.
MailTexts MailTextsOf(const AppContext& ctx);

// Why the mail settings cannot send to `recipients` (the server, the security, the login, the
// sender's address, the recipient addresses), or empty when they can; asks nothing. GO checks
// this before PGP runs.
QString CheckMailSettings(const AppContext& ctx, const QString& recipients);

// Asks for the password when a login is set and none is known, keeps it in the secret store or
// in memory, asks again when the server refuses it, shows progress with a Cancel button, and
// after a failure the server may not repeat offers to send the kept message again (never once
// the message may have arrived). Every failure is told in a message box, after `headline` and
// an empty line when that is given. True once the server accepted the message.
bool SendMailWithAccount(AppContext& ctx, const MailMessage& message, const QString& headline = {});

// Forgets the passwords kept in memory for this run, and that the secret store stopped
// answering (for tests).
void ForgetMailPasswords();

// How long one call to the desktop's secret store may take before the send goes on without it
// (60 s unless set; for tests).
void SetSecretStoreTimeout(int milliseconds);

} // namespace tolvane
