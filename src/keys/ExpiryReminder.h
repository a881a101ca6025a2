#pragma once

// The reminder at start about the user's own keys that expire soon or have expired, with the
// offer to extend each by one year through PGP's "-ke userid +expire=1y".

#include "KeyDetails.h"

#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace tolvane {

class AppContext;

// How close an expiry must be for the reminder.
constexpr qint64 kExpiryReminderDays = 30;

// The user's own keys (a secret key is present), not revoked, that expire within
// kExpiryReminderDays of now (seconds since the epoch) or have expired.
std::vector<KeyDetails> ExpiringOwnKeys(const std::vector<KeyDetails>& keys, qint64 now);

// Extends the own key with this fingerprint by one year; the outcome is told when PGP has
// ended, and extended is called after a success. Every extension of the program starts here.
void ExtendOwnKey(AppContext& ctx, const QString& fingerprint, std::function<void()> extended = {});

// Reads the key details PGP listed last (detailsPath; nothing happens without the file) and
// names each expiring own key with its date and offers to extend it. A key
// the user extends is told when PGP is done (or why it failed). Called once per start, after
// the first paint.
void RemindOfExpiringKeys(AppContext& ctx, const QString& detailsPath);

} // namespace tolvane
