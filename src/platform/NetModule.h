#pragma once

// The network code (web pages and SMTP) lives in a module of its own, loaded on first use, so
// that starting the program does not load Qt's network library, libcurl and the many libraries
// behind them. This header is all the program and the module share: plain abstract classes and
// Qt Core value types, so neither side needs the other's symbols.
//
// The module exports one C function, tolvane_net_module(kNetInterfaceVersion), that returns its
// NetModule, or null when it was built for another version of this header.

#include "base/MailMessage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace tolvane {

constexpr int kNetInterfaceVersion = 6;

// Why an answer failed, in the module's terms; the program puts it in the user's words.
enum class WebFailure
{
    None,
    HostNotFound,
    Refused,
    TimedOut,
    Insecure,       // TLS could not be set up or the certificate was not trusted
    HttpStatus,     // the server answered with an error status
    FileUnreadable, // a local file is missing or cannot be read
    Other,
};

struct WebError
{
    WebFailure kind = WebFailure::None;
    int code = 0;   // HttpStatus: the status; Other: the module's own error number
    QString reason; // HttpStatus: the server's words for the status, as sent
};

// One answer on its way from a web server or a local file. The callbacks run on the thread that
// asked for it, from its event loop, while the answer is not released; set them right after
// WebAccess::get.
class WebReply
{
public:
    std::function<void(const QUrl& to)> onRedirected; // a redirect waits for allowRedirect()
    std::function<void()> onMetaDataChanged;
    std::function<void()> onReadyRead;
    std::function<void()> onFinished; // also when abort() ends the answer

    // Follows the redirect announced by onRedirected.
    virtual void allowRedirect() = 0;
    // Ends the answer at once; onFinished runs before this returns.
    virtual void abort() = 0;
    // The address answered, after the redirects followed.
    virtual QUrl url() const = 0;
    virtual QString contentType() const = 0;
    virtual std::optional<qint64> contentLength() const = 0;
    virtual bool failed() const = 0;
    virtual WebError error() const = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray readAll() = 0;

    // Drops the answer: no callback runs any more, a transfer under way is stopped, and the
    // object is freed later, so a callback may release the answer it runs for.
    virtual void release() = 0;

protected:
    virtual ~WebReply() = default;
};

struct WebReplyRelease
{
    void operator()(WebReply* reply) const { reply->release(); }
};
using WebReplyHandle = std::unique_ptr<WebReply, WebReplyRelease>;

// Fetches web pages and local files. Every redirect waits for the asker's allowRedirect().
// Release every answer before destroying the WebAccess that made it.
class WebAccess
{
public:
    virtual ~WebAccess() = default;
    // maxRedirects 0 keeps the default bound.
    virtual WebReplyHandle get(const QUrl& url, int maxRedirects = 0) = 0;
    // Sends body with this Content-Type; the answer comes as get's does.
    virtual WebReplyHandle post(const QUrl& url, const QByteArray& contentType,
                                const QByteArray& body) = 0;
};

// One SMTP conversation as MailTransport prepared it.
struct SmtpRequest
{
    QByteArray url; // smtp://host:port/ehlo-name
    QByteArray mailFrom;
    QList<QByteArray> rcpt;
    QByteArray payload;
    int stageTimeoutMs = kMailStageTimeoutMs;
    // Absent (the plain overload): STARTTLS when offered, no login.
    bool tlsRequired = false;
    bool tlsOnConnect = false; // smtps:// in the URL
    bool tlsOff = false;       // no STARTTLS even when the server offers it
    QByteArray login;          // empty: no AUTH
    QByteArray password;
    QByteArray caFile;
    std::atomic<qint64>* sent = nullptr; // bytes of the payload handed over, for progress
};

// How far the conversation got, and why it ended.
struct SmtpOutcome
{
    bool transferred = false;             // the message went through without an error
    MailStage stage = MailStage::Connect; // the stage under way when it ended
    bool timedOut = false;                // a stage went too long without progress
    QString failure;                      // the transfer's own description of its failure
    QByteArray lastReply;                 // the server's last reply line before QUIT
    bool quitSent = false;
    bool quitAnswered = false;
    QByteArray quitReply;
    bool loginRefused = false;      // AUTH was answered with a refusal
    bool authOffered = false;       // the server's last EHLO offered AUTH
    bool certificateFailed = false; // the server's certificate could not be verified
    bool hostNotFound = false;      // the server's name did not resolve
    bool connectRefused = false;    // nobody listens at the server's address and port
    // The whole message went out and the server never answered it, so it may have it.
    bool mayHaveArrived = false;
};

// The desktop's secret store (Secret Service) for the mail password.
enum class SecretStatus
{
    Found,
    NotFound,
    Unavailable, // no Secret Service on the session bus, or it refused
};

class NetModule
{
public:
    // A fetcher for the calling thread; the caller owns it.
    virtual std::unique_ptr<WebAccess> newWebAccess() = 0;
    // Runs one SMTP conversation to its end; blocks, so call it from a worker thread. Setting
    // `stop` ends it within about a second.
    virtual SmtpOutcome sendSmtp(const SmtpRequest& request, const std::atomic<bool>& stop) = 0;
    // The mail password kept for login@server in the Secret Service. Block briefly on D-Bus.
    virtual SecretStatus lookupMailPassword(const QString& server, const QString& login,
                                            QString* password) = 0;
    virtual bool storeMailPassword(const QString& server, const QString& login,
                                   const QString& password) = 0;
    virtual void clearMailPassword(const QString& server, const QString& login) = 0;

protected:
    virtual ~NetModule() = default;
};

// The module, loaded on the first call: from the file named by $TOLVANE_NET_MODULE when that is
// set, else from beside the program or the install's library folder. Thread-safe. On failure
// returns null and puts a readable text naming the module into *error; a later call tries again.
NetModule* LoadNetModule(QString* error);

// The user's words for a failed answer from `url`, in the language of SetProgramLanguage.
QString DescribeWebError(const WebError& error, const QUrl& url);

} // namespace tolvane
