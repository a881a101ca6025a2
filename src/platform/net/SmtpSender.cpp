// One SMTP conversation through libcurl.
#include "NetParts.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <mutex>

namespace tolvane::net {

namespace {

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The worker's state while libcurl runs the conversation.
struct Job
{
    const SmtpRequest& request;
    const std::atomic<bool>& stop;
    SmtpOutcome& outcome;

    qsizetype sent = 0;
    bool dataAnswered = false; // the server answered the end of the message
    std::chrono::steady_clock::time_point lastActivity;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    void touch() { lastActivity = std::chrono::steady_clock::now(); }
};

size_t ReadPayload(char* buffer, size_t size, size_t count, void* userdata)
{
    auto* job = static_cast<Job*>(userdata);
    const QByteArray& payload = job->request.payload;
    const qsizetype room = qsizetype(size * count);
    const qsizetype n = std::min(room, payload.size() - job->sent);
    if (n > 0) {
        memcpy(buffer, payload.constData() + job->sent, size_t(n));
        job->sent += n;
        if (job->request.sent)
            job->request.sent->store(job->sent);
    }
    return size_t(n);
}

// Follows the SMTP conversation to know which stage is under way, and keeps the last reply.
int Debug(CURL*, curl_infotype type, char* data, size_t size, void* userdata)
{
    auto* job = static_cast<Job*>(userdata);
    SmtpOutcome& out = job->outcome;
    const QByteArray text = QByteArray(data, qsizetype(size)).trimmed();
    switch (type) {
    case CURLINFO_HEADER_OUT: {
        job->touch();
        const QByteArray command = text.left(9).toUpper();
        if (command.startsWith("EHLO"))
            out.authOffered = false; // the answer after STARTTLS is the one that counts
        if (command.startsWith("MAIL FROM"))
            out.stage = MailStage::Envelope;
        else if (command == "DATA")
            out.stage = MailStage::Data;
        else if (command == "QUIT")
            // Sent after a failure too: the stage that failed stays the one reported.
            out.quitSent = true;
        break;
    }
    case CURLINFO_HEADER_IN:
        job->touch();
        if (!text.isEmpty()) {
            // A multi-line reply arrives line by line; keep the last line.
            const QByteArray line = text.split('\n').last().trimmed();
            const QByteArray upper = line.toUpper();
            if (upper.startsWith("250-AUTH") || upper.startsWith("250 AUTH"))
                out.authOffered = true;
            if (!out.quitSent && out.stage == MailStage::Data &&
                job->sent == job->request.payload.size())
                job->dataAnswered = true;
            if (out.quitSent) {
                out.quitAnswered = true;
                out.quitReply = line;
            } else {
                out.lastReply = line;
            }
        }
        break;
    case CURLINFO_DATA_OUT:
    case CURLINFO_DATA_IN:
    case CURLINFO_SSL_DATA_OUT:
    case CURLINFO_SSL_DATA_IN:
        job->touch();
        break;
    default:
        break;
    }
    return 0;
}

int Progress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* job = static_cast<Job*>(userdata);
    if (job->stop.load())
        return 1;
    const auto idle = std::chrono::steady_clock::now() - job->lastActivity;
    if (idle > std::chrono::milliseconds(job->request.stageTimeoutMs)) {
        job->outcome.timedOut = true;
        return 1;
    }
    return 0;
}

} // namespace

SmtpOutcome SendSmtp(const SmtpRequest& request, const std::atomic<bool>& stop)
{
    SmtpOutcome outcome;
    GlobalInit();
    CURL* curl = curl_easy_init();
    if (!curl) {
        outcome.failure = QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT));
        return outcome;
    }
    Job job{request, stop, outcome, 0, false, {}, {}};
    curl_slist* recipients = nullptr;
    for (const QByteArray& r : request.rcpt)
        recipients = curl_slist_append(recipients, r.constData());

    const long responseSeconds = std::max(1L, long((request.stageTimeoutMs + 999) / 1000));
    curl_easy_setopt(curl, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request.tlsOnConnect ? "smtps" : "smtp");
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, request.mailFrom.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadPayload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &job);
    // The certificate and the host name are always checked whenever TLS is used.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     long(request.tlsRequired ? CURLUSESSL_ALL
                          : request.tlsOff    ? CURLUSESSL_NONE
                                              : CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.constData());
    if (!request.login.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, request.login.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, request.password.constData());
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.stageTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, responseSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Close at the end of the transfer, with this handle, so that QUIT is part of the send.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, job.errorBuffer);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, Debug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &job);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &job);

    job.touch();
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(recipients);

    outcome.transferred = code == CURLE_OK;
    outcome.loginRefused = code == CURLE_LOGIN_DENIED;
    // libcurl's own limit on waiting for an answer may end the stage before our check does.
    if (code == CURLE_OPERATION_TIMEDOUT)
        outcome.timedOut = true;
    outcome.certificateFailed =
        code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE;
    outcome.hostNotFound = code == CURLE_COULDNT_RESOLVE_HOST;
    outcome.connectRefused = code == CURLE_COULDNT_CONNECT;
    // Once all of it went out, only the server's answer tells whether it took the message: without
    // one, sending again could deliver it twice.
    outcome.mayHaveArrived = !outcome.transferred && outcome.stage == MailStage::Data &&
                             !request.payload.isEmpty() && job.sent == request.payload.size() &&
                             !job.dataAnswered;
    if (!outcome.transferred) {
        // The error buffer holds the most specific description.
        outcome.failure = QString::fromUtf8(job.errorBuffer).trimmed();
        if (outcome.failure.isEmpty())
            outcome.failure = QString::fromUtf8(curl_easy_strerror(code));
    }
    return outcome;
}

} // namespace tolvane::net
