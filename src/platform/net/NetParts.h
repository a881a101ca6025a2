/*
 * Declares the free functions behind the network module: web access, one SMTP send, and the mail
 * password in the secret store.
 */
#pragma once

#include "platform/NetModule.h"

namespace tolvane::net {

std::unique_ptr<WebAccess> NewWebAccess();
SmtpOutcome SendSmtp(const SmtpRequest& request, const std::atomic<bool>& stop);
SecretStatus LookupMailPassword(const QString& server, const QString& login, QString* password);
bool StoreMailPassword(const QString& server, const QString& login, const QString& password);
void ClearMailPassword(const QString& server, const QString& login);

} // namespace tolvane::net
