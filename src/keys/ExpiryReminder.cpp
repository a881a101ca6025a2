/*
 * Offers to extend the user's own keys that expire soon or have expired. RemindOfExpiringKeys
 * reads the details file, filters it through ExpiringOwnKeys and asks about each key in turn. A
 * yes goes to ExtendOwnKey, which launches PGP and then hooks TellWhenExtended onto the session's
 * last run, so the outcome is shown only once PGP has ended.
 */
#include "ExpiryReminder.h"

#include "base/AppContext.h"
#include "base/Text.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpSession.h"
#include "pgp/RunRecord.h"
#include "platform/Prompts.h"

#include <QDateTime>
#include <QFile>

namespace tolvane {

namespace {

// Larger files are not a details listing; the reminder is not worth reading them.
constexpr qint64 kMaxDetailsBytes = qint64(64) * 1024 * 1024;

QString Day(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy/MM/dd"));
}

QString Grouped(const QString& fingerprint)
{
    QString out;
    // A blank goes between groups of four characters: "ABCDEFGHIJ" becomes "ABCD EFGH IJ".
    for (qsizetype i = 0; i < fingerprint.size(); i += 4)
        out += (i ? QStringLiteral(" ") : QString()) + fingerprint.mid(i, 4);
    return out;
}

// Tells the outcome once PGP has ended: the new date, or why it failed.
void TellWhenExtended(AppContext& ctx, std::shared_ptr<PgpRunRecord> run,
                      std::function<void()> extended)
{
    WhenRunEnds(ctx, std::move(run), [extended](AppContext& context, const PgpRunRecord& ended) {
        // Success needs both a started run and exit status 0; extended is called even when no
        // prompts are available.
        const bool ok = ended.started() && ended.exitStatus() == 0;
        if (ok && extended)
            extended();
        if (!context.prompts)
            return;
        if (ok)
            context.prompts->message(context.LangText(Text::Extended) + QLatin1Char(' ') +
                                     Day(QDateTime::currentSecsSinceEpoch() + 365LL * 86400));
        else
            context.prompts->message(context.LangText(Text::ExtendFailed) +
                                     QStringLiteral("\r\n\r\n") +
                                     DescribeFailedRun(context, ended, QString()));
    });
}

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
    // An unreadable or oversized file ends the reminder silently.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDetailsBytes)
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const KeyDetails& key : ExpiringOwnKeys(ParseKeyDetails(file.readAll()), now)) {
        const QString userId = key.userIds.empty() ? QString() : key.userIds.front().text;
        const QString text =
            ctx.LangText(key.expires <= now ? Text::OwnKeyExpired : Text::OwnKeyExpires) +
            QStringLiteral("\r\n\r\n") + CleanDiagnosticLine(userId) + QStringLiteral("\r\n") +
            Grouped(key.fingerprint) + QStringLiteral("\r\n") + Day(key.expires) +
            QStringLiteral("\r\n\r\n") + ctx.LangText(Text::ExtendOneYear);
        // Without prompts no key is extended; a no moves on to the next key.
        if (!ctx.prompts || !ctx.prompts->question(text))
            continue;
        ExtendOwnKey(ctx, key.fingerprint);
    }
}

void ExtendOwnKey(AppContext& ctx, const QString& fingerprint, std::function<void()> extended)
{
    LaunchPgp(ctx, ExtendKeyArguments(fingerprint), false);
    // The run is taken from the session right after the launch, so these two calls must stay in
    // this order.
    TellWhenExtended(ctx, Pgp(ctx).lastRun, std::move(extended));
}

} // namespace tolvane
