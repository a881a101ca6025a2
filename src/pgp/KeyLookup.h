#pragma once

// Fetching a signer's missing key from the keyserver of the settings, on the user's request
// only: asking a keyserver for a key tells it whom the user corresponds with.

#include <QString>
#include <QUrl>

namespace tolvane {

class AppContext;

// The keyserver's address for one key: HKP's get by fingerprint or long key id, on the server
// of Setting::KeyserverPage (its scheme, host and port; path and query replaced). An invalid URL
// when the setting names no http(s) server or the key is not 16 or 40 hex digits.
QUrl KeyLookupUrl(const QString& keyserver, const QString& key);

// Fetches the key and adds it through PGP's "-ka", waiting for both. Only the key asked for is
// added (other keys in the answer are named in *notice, when given); an answer without it
// fails. False with a message for the user in *error.
bool LookUpAndAddKey(AppContext& ctx, const QString& key, QString* error,
                     QString* notice = nullptr);

} // namespace tolvane
