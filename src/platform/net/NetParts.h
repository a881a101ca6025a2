#pragma once

#include "platform/NetModule.h"

namespace tolvane::net {

std::unique_ptr<WebAccess> NewWebAccess();
SmtpOutcome SendSmtp(const SmtpRequest& request, const std::atomic<bool>& stop);

} // namespace tolvane::net
