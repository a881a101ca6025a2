#pragma once

// The reminder at start about the user's own keys that expire soon or have expired, with the
// offer to extend each (OfferToExtendOwnKey).

#include "KeyDetails.h"

#include <QList>
#include <QString>

#include <vector>

namespace tolvane {

class AppContext;

// How close an expiry must be for the reminder.
constexpr qint64 kExpiryReminderDays = 30;

// The user's own keys (a secret key is present), not revoked, that expire within
// kExpiryReminderDays of now (seconds since the epoch) or have expired.
std::vector<KeyDetails> ExpiringOwnKeys(const std::vector<KeyDetails>& keys, qint64 now);

// Reads the key details PGP listed last (detailsPath; nothing happens without the file) and
// offers to extend each expiring own key in the window that names it with its date. Called once
// per start, after the first paint.
void RemindOfExpiringKeys(AppContext& ctx, const QString& detailsPath);

} // namespace tolvane
