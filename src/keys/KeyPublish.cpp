/*
 * Turns an own key into a keyserver upload. ExportArmoredKey has PGP write the armoured key to a
 * scratch file in AppDir and reads it back. KeyUploadRequest turns the keyserver setting into an
 * HKP form post or a VKS JSON post. Post sends it and runs a nested event loop until the reply
 * finishes, so the caller is blocked for up to a minute. PublishKey runs these in that order and
 * writes the user's report; for VKS it then asks for verification mails. OfferToPublishKey asks
 * the user through ctx.prompts before publishing.
 */
#include "KeyPublish.h"

#include "base/AppContext.h"
#include "base/Files.h"
#include "base/Text.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpWait.h"
#include "pgp/RunRecord.h"
#include "platform/NetModule.h"
#include "platform/Prompts.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace tolvane {

namespace {

// The timer only aborts the reply; the loop itself is quit by onFinished alone.
constexpr int kUploadTimeoutMs = 60000;
// 64 KiB, enough for a status text or a JSON verdict.
constexpr qint64 kMaxAnswerBytes = 64 * 1024; // an answer is a status, not a download

// Separates the paragraphs of a report with an empty line.
const QString NewLines = QStringLiteral("\r\n\r\n");

// ok is set only when the reply did not fail and was not redirected.
struct Answer
{
    bool ok = false;
    QString failure; // the user's words for a failed answer
    QByteArray body;
};

// Posts and waits for the answer. A redirect is not followed: the key goes where the user's
// setting says, or nowhere.
Answer Post(const QUrl& url, const QByteArray& contentType, const QByteArray& body)
{
    Answer answer;
    QString why;
    // Without the network module nothing is sent, and failure holds the reason the loader gave.
    NetModule* net = LoadNetModule(&why);
    if (!net) {
        answer.failure = why;
        return answer;
    }
    const std::unique_ptr<WebAccess> access = net->newWebAccess();
    WebReplyHandle reply = access->post(url, contentType, body);
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] { reply->abort(); });
    bool redirected = false;
    // A redirect aborts the reply, and the report then names the URL the reply ended at.
    reply->onRedirected = [&](const QUrl&) {
        redirected = true;
        reply->abort();
    };
    // Bytes past the cap are dropped as they arrive, so a long answer never grows the buffer past
    // kMaxAnswerBytes.
    reply->onReadyRead = [&] {
        answer.body += reply->readAll();
        if (answer.body.size() > kMaxAnswerBytes)
            answer.body.truncate(kMaxAnswerBytes);
    };
    reply->onFinished = [&] { loop.quit(); };
    timeout.start(kUploadTimeoutMs);
    loop.exec();
    // Takes what arrived after the last onReadyRead, then cuts again, because that read can pass
    // the cap.
    answer.body += reply->readAll();
    answer.body.truncate(kMaxAnswerBytes);
    // A redirect counts as a failure even when the reply itself reports none.
    answer.ok = !reply->failed() && !redirected;
    if (!answer.ok)
        answer.failure =
            redirected ? reply->url().toString() : DescribeWebError(reply->error(), url);
    return answer;
}

} // namespace

QByteArray ExportArmoredKey(AppContext& ctx, const QString& fingerprint)
{
    const QString file = ctx.AppDir + QStringLiteral("tvlpub.asc");
    const QString capture = ctx.AppDir + QStringLiteral("tvlpub.out");
    // Removing the old file first keeps an earlier run's export from being read as this one's.
    QFile::remove(file);
    PgpRunDescription run =
        CapturedRun(ExportKeyArguments(KeyIdArgument(fingerprint), file), capture);
    run.inTerminal = false;
    const auto record = StartPgpRun(ctx, run);
    const WaitEnd end = WaitForCapturedRun(ctx, record, TimerStart::Restart);
    QByteArray armored;
    QFile exported(file);
    // The file is read only when the wait ended ready and PGP exited with 0.
    if (end == WaitEnd::Ready && record->exitStatus() == 0 && exported.open(QIODevice::ReadOnly))
        armored = exported.readAll();
    exported.close();
    QFile::remove(file);
    QFile::remove(capture);
    // Anything without the armour header, such as an empty file or an error text, counts as a
    // failed export.
    if (!armored.contains("-----BEGIN PGP PUBLIC KEY BLOCK-----"))
        return {};
    return armored;
}

namespace {

// A verifying keyserver publishes an address only once its owner follows a mailed link; the
// link is sent for the addresses the upload left unpublished.
QString RequestVerification(const QUrl& uploadUrl, const QByteArray& uploadAnswer)
{
    // Text that is not JSON gives an empty object, so there is no token and nothing is requested.
    // Example: {"token":"t","status":{"a@x":"published","b@x":"unpublished"}} sends only b@x.
    const QJsonObject answer = QJsonDocument::fromJson(uploadAnswer).object();
    const QString token = answer.value(QStringLiteral("token")).toString();
    QJsonArray addresses;
    const QJsonObject status = answer.value(QStringLiteral("status")).toObject();
    for (auto it = status.begin(); it != status.end(); ++it)
        if (it.value().toString() == QLatin1String("unpublished"))
            addresses.append(it.key());
    if (token.isEmpty() || addresses.isEmpty())
        return {};
    // Keeps the scheme, host and port of the upload URL; only the path changes.
    QUrl url = uploadUrl;
    url.setPath(QStringLiteral("/vks/v1/request-verify"));
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("token"), token},
                                                      {QStringLiteral("addresses"), addresses}})
                                .toJson(QJsonDocument::Compact);
    const Answer verify = Post(url, "application/json", body);
    // Empty when verification was requested, or when nothing needed it.
    return verify.ok ? QString() : verify.failure;
}

} // namespace

KeyUpload KeyUploadRequest(const QString& keyserver, const QByteArray& armoredKey)
{
    KeyUpload upload;
    const QUrl server(keyserver.trimmed());
    QString scheme = server.scheme().toLower();
    // port() is -1 when the setting names no port.
    int port = server.port();
    if (scheme == QLatin1String("hkp")) {
        scheme = QStringLiteral("http");
        if (port < 0)
            port = 11371;
    } else if (scheme == QLatin1String("hkps")) {
        scheme = QStringLiteral("https");
    }
    // Any other scheme, or no host, returns the default KeyUpload, whose empty url is invalid;
    // callers test only url.isValid().
    if (server.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return upload;
    upload.url.setScheme(scheme);
    upload.url.setHost(server.host());
    upload.url.setPort(port);
    const bool vks =
        server.path().startsWith(QLatin1String("/vks")) ||
        server.host().compare(QLatin1String("keys.openpgp.org"), Qt::CaseInsensitive) == 0;
    if (vks) {
        upload.form = UploadForm::Vks;
        upload.url.setPath(QStringLiteral("/vks/v1/upload"));
        upload.contentType = "application/json";
        upload.body =
            QJsonDocument(QJsonObject{{QStringLiteral("keytext"), QString::fromLatin1(armoredKey)}})
                .toJson(QJsonDocument::Compact);
    } else {
        upload.form = UploadForm::Hkp;
        upload.url.setPath(QStringLiteral("/pks/add"));
        upload.contentType = "application/x-www-form-urlencoded";
        // Percent-encoding keeps '+', '=' and line breaks of the armour intact in the form.
        upload.body = "keytext=" + armoredKey.toPercentEncoding();
    }
    return upload;
}

QString ServerAnswerLine(const QByteArray& body)
{
    // Runs of spaces, control and format characters become one space, e.g. "OK\r\n\r\n  done"
    // gives "OK done".
    QString line;
    for (const QChar c : QString::fromUtf8(body.left(kMaxAnswerBytes))) {
        const bool space = c.isSpace() || c.category() == QChar::Other_Control ||
                           c.category() == QChar::Other_Format;
        if (space) {
            if (!line.isEmpty() && !line.endsWith(QLatin1Char(' ')))
                line += QLatin1Char(' ');
        } else {
            line += c;
        }
        // Stops once past the limit, so at most kMaxAnswerChars + 1 characters are collected.
        if (line.size() > kMaxAnswerChars)
            break;
    }
    line = line.trimmed();
    // A cut line keeps kMaxAnswerChars - 1 characters plus an ellipsis, exactly kMaxAnswerChars.
    if (line.size() > kMaxAnswerChars)
        line = line.left(kMaxAnswerChars - 1) + QChar(0x2026);
    return line;
}

bool PublishKey(AppContext& ctx, const QString& fingerprint, QString* report)
{
    const QString keyserver = ctx.ConfigItem(Setting::KeyserverPage);
    // The key body does not affect the URL, so this checks the setting before PGP is started at
    // all.
    if (!KeyUploadRequest(keyserver, "-").url.isValid()) {
        *report = ctx.LangText(Text::NoKeyserverSet);
        return false;
    }
    const QByteArray armored = ExportArmoredKey(ctx, fingerprint);
    if (armored.isEmpty()) {
        *report = ctx.LangText(Text::PublishFailed) + NewLines + ctx.LangText(Text::KeyNotExported);
        return false;
    }
    const KeyUpload upload = KeyUploadRequest(keyserver, armored);
    const Answer answer = Post(upload.url, upload.contentType, upload.body);
    const QString said = ServerAnswerLine(answer.body);
    const QString saidLine =
        said.isEmpty() ? QString()
                       : NewLines + ctx.LangText(Text::ServerAnswer) + QLatin1Char(' ') + said;
    // A failed upload reports the target URL, the reason and, when the server said anything, its
    // answer.
    if (!answer.ok) {
        *report = ctx.LangText(Text::PublishFailed) + QStringLiteral("\r\n") +
                  upload.url.toString() + QStringLiteral("\r\n") + answer.failure + saidLine;
        return false;
    }
    *report = ctx.LangText(Text::Published) + QStringLiteral("\r\n") + upload.url.host();
    if (upload.form == UploadForm::Vks) {
        // A failed verification request replaces the confirm-by-mail text; an empty result shows
        // that text.
        const QString failure = RequestVerification(upload.url, answer.body);
        *report +=
            NewLines + (failure.isEmpty() ? ctx.LangText(Text::PublishConfirmByMail) : failure);
    }
    return true;
}

void OfferToPublishKey(AppContext& ctx, const QString& fingerprint, const QString& headline)
{
    // Without prompts nothing is asked and nothing is published.
    if (!ctx.prompts)
        return;
    const QString lead = headline.isEmpty() ? QString() : headline + NewLines;
    // Without a keyserver the user is told only when a headline was given; otherwise nothing is
    // shown.
    if (!KeyUploadRequest(ctx.ConfigItem(Setting::KeyserverPage), "-").url.isValid()) {
        if (!headline.isEmpty())
            ctx.prompts->message(lead + ctx.LangText(Text::NoKeyserverSet));
        return;
    }
    if (!ctx.prompts->question(lead + ctx.LangText(Text::PublishOffer) + QStringLiteral("\r\n") +
                               ctx.ConfigItem(Setting::KeyserverPage).trimmed()))
        return;
    QString report;
    // The result is not needed: the report describes success and failure alike.
    PublishKey(ctx, fingerprint, &report);
    ctx.prompts->message(report);
}

} // namespace tolvane
