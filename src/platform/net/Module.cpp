// The module's one entry point.
#include "NetParts.h"

#include <QtGlobal>

namespace {

// Forwards each call of the module interface to the tolvane::net function for the same task, and
// holds no state of its own.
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
    tolvane::SecretStatus lookupMailPassword(const QString& server, const QString& login,
                                             QString* password) override
    {
        return tolvane::net::LookupMailPassword(server, login, password);
    }
    bool storeMailPassword(const QString& server, const QString& login,
                           const QString& password) override
    {
        return tolvane::net::StoreMailPassword(server, login, password);
    }
    void clearMailPassword(const QString& server, const QString& login) override
    {
        tolvane::net::ClearMailPassword(server, login);
    }
};

} // namespace

// Exported with C linkage so that it can be looked up by name. A caller built for another
// interface version gets nullptr and never the object.
extern "C" Q_DECL_EXPORT tolvane::NetModule* tolvane_net_module(int interfaceVersion)
{
    if (interfaceVersion != tolvane::kNetInterfaceVersion)
        return nullptr;
    // A function-local static, built on the first matching call, so every caller gets the same
    // instance.
    static Module module;
    return &module;
}
