#include "ExpiryReminder.h"

#include "OwnKeyFlows.h"

#include <QDateTime>
#include <QFile>

namespace tolvane {

namespace {

// Larger files are not a details listing; the reminder is not worth reading them.
constexpr qint64 kMaxDetailsBytes = qint64(64) * 1024 * 1024;

} // namespace

std::vector<KeyDetails> ExpiringOwnKeys(const std::vector<KeyDetails>& keys, qint64 now)
{
    std::vector<KeyDetails> out;
    for (const KeyDetails& key : keys)
        if (key.secret && !key.revoked && key.expires > 0 &&
            key.expires <= now + kExpiryReminderDays * 86400)
            out.push_back(key);
    return out;
}

void RemindOfExpiringKeys(AppContext& ctx, const QString& detailsPath)
{
    QFile file(detailsPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDetailsBytes)
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const KeyDetails& key : ExpiringOwnKeys(ParseKeyDetails(file.readAll()), now))
        OfferToExtendOwnKey(ctx, key);
}

} // namespace tolvane
