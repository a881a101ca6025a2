// Web pages and local files through QNetworkAccessManager.
#include "NetParts.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace tolvane::net {

namespace {

// A child of its QNetworkReply, so it goes when the reply goes: after release(), or with the
// manager.
class Reply final : public QObject, public WebReply
{
public:
    // Parented to the reply, so Qt deletes it along with the reply. Each signal is relayed only
    // when the matching callback is set, so an unset callback is skipped rather than called.
    explicit Reply(QNetworkReply* reply) : QObject(reply), m_reply(reply)
    {
        connect(reply, &QNetworkReply::redirected, this, [this](const QUrl& to) {
            if (onRedirected)
                onRedirected(to);
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            if (onMetaDataChanged)
                onMetaDataChanged();
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            if (onReadyRead)
                onReadyRead();
        });
        connect(reply, &QNetworkReply::finished, this, [this] {
            if (onFinished)
                onFinished();
        });
    }

    // Under the manager's user-verified redirect policy the reply waits after redirected until
    // redirectAllowed is emitted; without this call the redirect is not followed.
    void allowRedirect() override
    {
        if (m_reply)
            emit m_reply->redirectAllowed();
    }
    void abort() override
    {
        if (m_reply)
            m_reply->abort();
    }
    QUrl url() const override { return m_reply ? m_reply->url() : QUrl(); }
    QString contentType() const override
    {
        return m_reply ? m_reply->header(QNetworkRequest::ContentTypeHeader).toString() : QString();
    }
    // Empty when the reply has no Content-Length header, so a caller can tell an unknown length
    // from a length of zero.
    std::optional<qint64> contentLength() const override
    {
        const QVariant length =
            m_reply ? m_reply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
        if (!length.isValid())
            return std::nullopt;
        return length.toLongLong();
    }
    // A reply that is already deleted counts as failed.
    bool failed() const override { return !m_reply || m_reply->error() != QNetworkReply::NoError; }
    WebError error() const override;
    qint64 bytesAvailable() const override { return m_reply ? m_reply->bytesAvailable() : 0; }
    QByteArray readAll() override { return m_reply ? m_reply->readAll() : QByteArray(); }

    void release() override
    {
        if (!m_reply)
            return; // gone with its manager, and this with it
        // Disconnected first, so that the abort below reaches nobody.
        m_reply->disconnect(this);
        // Only a reply that is still running is aborted. deleteLater then removes this object too,
        // because it is the reply's child.
        if (m_reply->isRunning())
            m_reply->abort();
        m_reply->deleteLater();
    }

private:
    // A QPointer reads null once the reply is deleted, and every method then answers as it would
    // for an empty or failed reply.
    QPointer<QNetworkReply> m_reply;
};

// Checks run in order: reply gone, no error, HTTP status of 400 or more, then transport codes. A
// 404 page therefore reports HttpStatus 404 with its reason phrase, not a content error.
WebError Reply::error() const
{
    // A reply that is already deleted is reported as cancelled.
    if (!m_reply)
        return {WebFailure::Other, int(QNetworkReply::OperationCanceledError), {}};
    const QNetworkReply::NetworkError code = m_reply->error();
    if (code == QNetworkReply::NoError)
        return {};
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 400)
        return {WebFailure::HttpStatus, status.toInt(),
                m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()};
    switch (code) {
    case QNetworkReply::HostNotFoundError:
        return {WebFailure::HostNotFound, 0, {}};
    case QNetworkReply::ConnectionRefusedError:
        return {WebFailure::Refused, 0, {}};
    case QNetworkReply::TimeoutError:
        return {WebFailure::TimedOut, 0, {}};
    case QNetworkReply::SslHandshakeFailedError:
        return {WebFailure::Insecure, 0, {}};
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
        // A local file that is missing or unreadable gets its own failure; the same codes from a
        // remote URL fall through to Other.
        if (m_reply->url().isLocalFile())
            return {WebFailure::FileUnreadable, 0, {}};
        break;
    default:
        break;
    }
    // Other carries the Qt error code, so the caller can still tell causes apart.
    return {WebFailure::Other, int(code), {}};
}

class Access final : public WebAccess
{
public:
    Access()
    {
        // Redirects are checked by the asker, one hop at a time.
        m_manager.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    }

    // A maxRedirects of zero or less leaves Qt's default limit in place.
    WebReplyHandle get(const QUrl& url, int maxRedirects) override
    {
        QNetworkRequest request(url);
        if (maxRedirects > 0)
            request.setMaximumRedirectsAllowed(maxRedirects);
        return WebReplyHandle(new Reply(m_manager.get(request)));
    }
    WebReplyHandle post(const QUrl& url, const QByteArray& contentType,
                        const QByteArray& body) override
    {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        // Posts set no redirect limit of their own; the manager's user-verified policy still
        // applies to them.
        return WebReplyHandle(new Reply(m_manager.post(request, body)));
    }

private:
    // Replies are children of the manager, so destroying an Access also destroys any replies still
    // alive and their Reply wrappers.
    QNetworkAccessManager m_manager;
};

} // namespace

std::unique_ptr<WebAccess> NewWebAccess()
{
    return std::make_unique<Access>();
}

} // namespace tolvane::net
