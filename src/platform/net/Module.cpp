// The module's one entry point.
#include "NetParts.h"

#include <QtGlobal>

namespace {

class Module final : public tolvane::NetModule
{
public:
    std::unique_ptr<tolvane::WebAccess> newWebAccess() override
    {
        return tolvane::net::NewWebAccess();
    }
    tolvane::SmtpOutcome sendSmtp(const tolvane::SmtpRequest& request,
                                  const std::atomic<bool>& stop) override
    {
        return tolvane::net::SendSmtp(request, stop);
    }
};

} // namespace

extern "C" Q_DECL_EXPORT tolvane::NetModule* tolvane_net_module(int interfaceVersion)
{
    if (interfaceVersion != tolvane::kNetInterfaceVersion)
        return nullptr;
    static Module module;
    return &module;
}
