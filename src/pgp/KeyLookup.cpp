/*
 * Fetches one public key from the configured keyserver over HKP and adds it to PGP's keyring.
 * LookUpAndAddKey builds the URL with KeyLookupUrl and runs the request through the loaded net
 * module in a local event loop, bounded by a timeout and a size cap. TakeRequestedKey keeps only
 * the requested key's packets, which are written to a private temporary file. PGP's add then runs
 * on that file with captured output, and the function waits for it. Every failure sets *error and
 * returns false.
 */
#include "KeyLookup.h"

#include "PgpLaunch.h"
#include "PgpWait.h"
#include "RunRecord.h"

#include "base/AppContext.h"
#include "base/Files.h"
#include "base/KeyData.h"
#include "base/ResultFacts.h"
#include "base/Text.h"
#include "platform/NetModule.h"

#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

namespace tolvane {

namespace {

// 4 << 20 is 4 MiB; a body larger than that aborts the transfer and counts as failed.
constexpr qint64 kMaxKeyBytes = 4 << 20; // a key with many signatures, and then some
constexpr int kFetchTimeoutMs = 60000;

} // namespace

QUrl KeyLookupUrl(const QString& keyserver, const QString& key)
{
    static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{16}|[0-9A-Fa-f]{40})$"));
    QUrl server(keyserver.trimmed());
    const QString scheme = server.scheme().toLower();
    // Only exactly 16 or 40 hex digits pass, so a 0x prefix or a 64-digit fingerprint gives an
    // invalid URL.
    if (!hex.match(key).hasMatch() || server.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    QUrl url;
    url.setScheme(scheme);
    url.setHost(server.host());
    // port() is -1 when the setting names none, which leaves the new URL without a port.
    url.setPort(server.port());
    url.setPath(QStringLiteral("/pks/lookup"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("op"), QStringLiteral("get"));
    query.addQueryItem(QStringLiteral("options"), QStringLiteral("mr"));
    // For key 0123456789abcdef the query carries op=get, options=mr and search=0x0123456789ABCDEF.
    query.addQueryItem(QStringLiteral("search"), QStringLiteral("0x") + key.toUpper());
    url.setQuery(query);
    return url;
}

bool LookUpAndAddKey(AppContext& ctx, const QString& key, QString* error, QString* notice)
{
    const QUrl url = KeyLookupUrl(ctx.ConfigItem(Setting::KeyserverPage), key);
    if (!url.isValid()) {
        *error = ctx.LangText(Text::NoKeyserver);
        return false;
    }
    QString why;
    NetModule* net = LoadNetModule(&why);
    if (!net) {
        *error = ctx.LangText(Text::KeyserverFailed) + QStringLiteral("\r\n") + why;
        return false;
    }
    const std::unique_ptr<WebAccess> access = net->newWebAccess();
    WebReplyHandle reply = access->get(url);
    QByteArray body;
    bool tooBig = false;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] { reply->abort(); });
    // A keyserver may send the lookup on to another of its own addresses only.
    reply->onRedirected = [&](const QUrl& to) {
        // The redirect must keep the same host and either the same scheme or https, so an https
        // lookup sent on to http is aborted.
        if (to.host() == url.host() && (to.scheme() == url.scheme() || to.scheme() == "https"))
            reply->allowRedirect();
        else
            reply->abort();
    };
    reply->onReadyRead = [&] {
        body += reply->readAll();
        if (body.size() > kMaxKeyBytes) {
            tooBig = true;
            reply->abort();
        }
    };
    reply->onFinished = [&] { loop.quit(); };
    timeout.start(kFetchTimeoutMs);
    loop.exec();
    // Collects bytes that arrived with the finish and were not yet read by onReadyRead.
    body += reply->readAll();
    const bool failed = reply->failed() || tooBig;
    // Described before reset releases the reply; the URL the reply ended at is named when it is
    // valid, the requested one otherwise.
    const QString failure =
        DescribeWebError(reply->error(), reply->url().isValid() ? reply->url() : url);
    reply.reset();
    if (failed || !body.contains("-----BEGIN PGP PUBLIC KEY BLOCK-----")) {
        *error = ctx.LangText(Text::KeyserverFailed) + QStringLiteral("\r\n") + url.toString() +
                 QStringLiteral("\r\n") + (failed ? failure : QString());
        return false;
    }

    // The server decides what it sends: only the key that was asked for goes to PGP.
    const RequestedKey requested = TakeRequestedKey(body, key);
    if (requested.packets.isEmpty()) {
        *error = ctx.LangText(Text::KeyserverFailed) + QStringLiteral("\r\n") + url.toString() +
                 QStringLiteral("\r\n") +
                 ctx.LangText(requested.unreadable ? Text::RequestedKeyUnreadable
                                                   : Text::RequestedKeyMissing);
        return false;
    }
    if (notice && !requested.others.isEmpty()) {
        *notice = ctx.LangText(Text::OtherKeysSkipped);
        for (const QString& other : requested.others)
            *notice += QStringLiteral("\r\n") + GroupedFingerprint(other);
    }

    // The key file and the capture sit in the program directory and are both removed after the
    // wait, whatever the outcome.
    const QString keyFile = ctx.AppDir + QStringLiteral("tvlkey.tmp");
    if (!WritePrivateFile(keyFile, requested.packets, &why)) {
        *error = ctx.LangText(Text::KeyserverFailed) + QStringLiteral("\r\n") + why;
        return false;
    }
    const QString capture = ctx.AppDir + QStringLiteral("tvlkey.out");
    // PGP adds the key only when GnuPG finds no other key in the packets.
    const auto run = StartPgpRun(
        ctx, CapturedRun(AddShownKeysArguments(keyFile, OnlyKeysOption({key.toUpper()})), capture,
                         PgpHome()));
    const WaitEnd end = WaitForCapturedRun(ctx, run, TimerStart::Restart);
    QFile::remove(keyFile);
    QFile::remove(capture);
    // A run that did not reach Ready or ended with a non-zero status fails with only the URL,
    // since the capture is already gone.
    if (end != WaitEnd::Ready || run->exitStatus() != 0) {
        *error = ctx.LangText(Text::KeyserverFailed) + QStringLiteral("\r\n") + url.toString();
        return false;
    }
    return true;
}

} // namespace tolvane
