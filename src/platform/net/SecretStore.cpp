// The mail password in the desktop's secret store (Secret Service, through libsecret).
#include "NetParts.h"

#ifdef TOLVANE_HAVE_LIBSECRET
// GLib uses "signals" as a name; Qt defines it as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")
#endif

namespace tolvane::net {

#ifdef TOLVANE_HAVE_LIBSECRET

namespace {

// Every stored mail password uses this one schema, with server and login as the two string
// attributes that identify an entry; the entry with a null name ends the attribute list.
const SecretSchema* MailSchema()
{
    // Static so that the pointer handed to libsecret stays valid for the whole run; the zero and
    // nulls after the attributes fill libsecret's reserved fields.
    static const SecretSchema schema = {"org.tolvane.MailPassword",
                                        SECRET_SCHEMA_NONE,
                                        {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"login", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

} // namespace

// Blocks the calling thread until the store answers. A failure of the store itself is Unavailable,
// kept apart from NotFound so that the caller can tell a missing entry from a store it cannot
// reach.
SecretStatus LookupMailPassword(const QString& server, const QString& login, QString* password)
{
    GError* error = nullptr;
    // The toUtf8() temporaries live until the end of this full expression, so the pointers passed
    // stay valid for the whole call.
    gchar* found = secret_password_lookup_sync(MailSchema(), nullptr, &error, "server",
                                               server.toUtf8().constData(), "login",
                                               login.toUtf8().constData(), nullptr);
    if (error) {
        g_error_free(error);
        return SecretStatus::Unavailable;
    }
    if (!found)
        return SecretStatus::NotFound;
    *password = QString::fromUtf8(found);
    secret_password_free(found);
    return SecretStatus::Found;
}

bool StoreMailPassword(const QString& server, const QString& login, const QString& password)
{
    const QString label = QStringLiteral("Tolvane for PGP: mail login %1 at %2").arg(login, server);
    GError* error = nullptr;
    // Storing the same server and login again updates the matching entry in the default
    // collection; success needs both a true result and no error.
    const gboolean stored = secret_password_store_sync(
        MailSchema(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(),
        password.toUtf8().constData(), nullptr, &error, "server", server.toUtf8().constData(),
        "login", login.toUtf8().constData(), nullptr);
    if (error)
        g_error_free(error);
    return stored && !error;
}

void ClearMailPassword(const QString& server, const QString& login)
{
    GError* error = nullptr;
    secret_password_clear_sync(MailSchema(), nullptr, &error, "server", server.toUtf8().constData(),
                               "login", login.toUtf8().constData(), nullptr);
    // Failure to clear, including finding nothing to clear, is not reported; the error is only
    // freed.
    if (error)
        g_error_free(error);
}

#else

// Built without libsecret: the program keeps the password in memory for the run.
SecretStatus LookupMailPassword(const QString&, const QString&, QString*)
{
    return SecretStatus::Unavailable;
}
bool StoreMailPassword(const QString&, const QString&, const QString&)
{
    return false;
}
void ClearMailPassword(const QString&, const QString&) {}

#endif

} // namespace tolvane::net
