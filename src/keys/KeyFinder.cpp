/*
 * Builds the ordered list of addresses to ask for a key, checks each answer, and runs the steps
 * one at a time through a web access with a per-step timer. start() resets the state and schedules
 * next(). next() sends one request and wires its callbacks. Every path out of a request ends in
 * endStep(), which records any miss, drops the reply and schedules next() again. When a key is
 * found or the steps run out, next() emits finished(). DescribeKeyLookup turns the collected
 * result into page text.
 */
#include "KeyFinder.h"

#include "base/AppContext.h"
#include "base/ResultFacts.h"
#include "base/Text.h"
#include "pgp/KeyLookup.h"
#include "pgp/RunRecord.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace tolvane {

namespace {

const QRegularExpression& KeyIdPattern()
{
    // Exactly 16 or 40 hex digits, so 17 or 39 fail; group 1 leaves out the 0x, e.g.
    // "0xABCDEF0123456789" captures "ABCDEF0123456789".
    static const QRegularExpression pattern(
        QStringLiteral("^(?:0[xX])?([0-9A-Fa-f]{16}|[0-9A-Fa-f]{40})$"));
    return pattern;
}

QString AsciiLower(const QString& text)
{
    // Only ASCII A to Z are folded, other letters stay as they are, so the hash input depends on
    // ASCII case alone.
    QString out = text;
    for (QChar& c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return out;
}

// Where the Web Key Directory requests go: the address's own domain, or the loopback server
// of $TOLVANE_WKD_BASE.
QUrl WkdUrl(const QString& host, const QString& path, const QString& localPart)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    const QUrl base(qEnvironmentVariable("TOLVANE_WKD_BASE").trimmed());
    const QString baseHost = base.host();
    if (!baseHost.isEmpty() &&
        (baseHost == QLatin1String("127.0.0.1") || baseHost == QLatin1String("::1") ||
         baseHost == QLatin1String("localhost")) &&
        (base.scheme() == QLatin1String("http") || base.scheme() == QLatin1String("https"))) {
        url.setScheme(base.scheme());
        url.setHost(baseHost);
        // base.port() is -1 when the base names none, which leaves the scheme's default port.
        url.setPort(base.port());
    }
    url.setPath(path);
    QUrlQuery query;
    // The local part goes into the l item in its given case, only percent-encoded.
    query.addQueryItem(QStringLiteral("l"),
                       QString::fromLatin1(QUrl::toPercentEncoding(localPart)));
    url.setQuery(query);
    return url;
}

QUrl KeyserverUrl(const QString& keyserver, const QString& path, const QString& query = {})
{
    const QUrl server(keyserver.trimmed());
    const QString scheme = server.scheme().toLower();
    // A keyserver without a host, or with another scheme, yields an empty URL, which
    // KeyLookupSteps reads through isValid() as no keyserver steps.
    if (server.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    QUrl url;
    url.setScheme(scheme);
    url.setHost(server.host());
    url.setPort(server.port());
    url.setPath(path, QUrl::StrictMode); // already percent-encoded
    if (!query.isEmpty())
        url.setQuery(query, QUrl::StrictMode);
    return url;
}

// The address inside a user ID: between the last angle brackets, else the whole user ID.
QString AddressOf(const QString& userId)
{
    // The last '<' and last '>' are used: "A <a@x> <b@y>" gives "b@y". With '>' missing or before
    // '<', the whole trimmed user ID is compared.
    const qsizetype open = userId.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = userId.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && close > open)
        return userId.mid(open + 1, close - open - 1).trimmed();
    return userId.trimmed();
}

QString PlainFingerprint(const QString& grouped)
{
    QString out = grouped;
    // Only spaces are removed, and the upper case matches the form heldFingerprints is kept in.
    out.remove(QLatin1Char(' '));
    return out.toUpper();
}

} // namespace

QString WkdHash(const QString& localPart)
{
    static const char alphabet[] = "ybndrfg8ejkmcpqxot1uwisza345h769";
    const QByteArray digest =
        QCryptographicHash::hash(AsciiLower(localPart).toUtf8(), QCryptographicHash::Sha1);
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    // Each byte adds 8 bits to buffer. While 5 or more are pending, the top five pending bits
    // index alphabet, so no more than 12 bits ever matter. SHA-1's 20 bytes are 160 bits, giving
    // 32 characters.
    for (const char byte : digest) {
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        while (bits >= 5) {
            out += QLatin1Char(alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0)
        out += QLatin1Char(alphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

bool IsMailAddress(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[^\\s<>@\"/\\\\?#]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+$"));
    // Besides the 254 character bound, the domain needs at least one dot and no label may start or
    // end with '-', so "a@localhost" fails.
    return text.size() <= 254 && pattern.match(text).hasMatch();
}

QList<KeyLookupStep> KeyLookupSteps(const QString& text, const QString& keyserver)
{
    const QString trimmed = text.trimmed();
    QList<KeyLookupStep> steps;
    if (IsMailAddress(trimmed)) {
        const qsizetype at = trimmed.lastIndexOf(QLatin1Char('@'));
        const QString local = trimmed.left(at);
        // Domain lower-cased for host and path; the local part keeps its case here, since WkdHash
        // folds it itself and the l item carries it as typed.
        const QString domain = trimmed.mid(at + 1).toLower();
        const QString hash = WkdHash(local);
        // The advanced method asks openpgpkey.<domain> with the domain repeated in the path; the
        // direct method asks the domain itself.
        steps << KeyLookupStep{KeySource::WkdAdvanced,
                               WkdUrl(QStringLiteral("openpgpkey.") + domain,
                                      QStringLiteral("/.well-known/openpgpkey/") + domain +
                                          QStringLiteral("/hu/") + hash,
                                      local)};
        steps << KeyLookupStep{
            KeySource::WkdDirect,
            WkdUrl(domain, QStringLiteral("/.well-known/openpgpkey/hu/") + hash, local)};
        // The whole address, '@' included, is percent-encoded once and reused in the VKS path and
        // the HKP query.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(trimmed));
        const QUrl vks = KeyserverUrl(keyserver, QStringLiteral("/vks/v1/by-email/") + encoded);
        // Both keyserver steps come from the same server, so one validity check decides whether
        // either is added.
        if (vks.isValid()) {
            steps << KeyLookupStep{KeySource::Vks, vks};
            steps << KeyLookupStep{
                KeySource::Hkp,
                KeyserverUrl(keyserver, QStringLiteral("/pks/lookup"),
                             QStringLiteral("op=get&options=mr&search=") + encoded)};
        }
        return steps;
    }
    const auto match = KeyIdPattern().match(trimmed);
    if (!match.hasMatch())
        return steps;
    // 40 digits select the by-fingerprint path, 16 the by-keyid path.
    const QString key = match.captured(1).toUpper();
    const QUrl vks =
        KeyserverUrl(keyserver, (key.size() == 40 ? QStringLiteral("/vks/v1/by-fingerprint/")
                                                  : QStringLiteral("/vks/v1/by-keyid/")) +
                                    key);
    if (vks.isValid()) {
        steps << KeyLookupStep{KeySource::Vks, vks};
        steps << KeyLookupStep{KeySource::Hkp, KeyLookupUrl(keyserver, key)};
    }
    return steps;
}

CheckedAnswer CheckKeyAnswer(const QByteArray& body, const QString& address,
                             const QSet<QString>& heldFingerprints)
{
    CheckedAnswer answer;
    // Read strictly: an answer holding anything but whole public key blocks is refused as a
    // whole, and what the page then offers is the packets read here, armoured anew.
    if (body.contains("-----BEGIN PGP ")) {
        // Latin-1 keeps each byte as one character, so no byte sequence can fail to decode.
        const ShownKeyBlocks shown = FindShownKeyBlocks(QString::fromLatin1(body));
        // When both occur, the secret key is the reported reason.
        if (shown.secretBlocks > 0 || shown.unreadableBlocks > 0) {
            answer.miss = shown.secretBlocks > 0 ? LookupMiss::SecretKey : LookupMiss::Unreadable;
            return answer;
        }
        answer.armored = shown.publicBlocks.join(QStringLiteral("\r\n"));
        answer.keys = shown.keys;
    } else if (!body.isEmpty() && (quint8(body.at(0)) & 0x80)) {
        const KeyData data = ReadKeyData(body);
        if (data.kind != KeyDataKind::PublicKeys) {
            answer.miss =
                data.kind == KeyDataKind::Secret ? LookupMiss::SecretKey : LookupMiss::Unreadable;
            return answer;
        }
        answer.keys = data.keys;
        answer.armored = ArmoredKeyBlock(body);
    }
    if (answer.keys.isEmpty()) {
        answer.miss = LookupMiss::NoKey;
        return answer;
    }
    // One failing key refuses the whole answer: armored and keys are emptied so nothing partial is
    // offered. For a key id lookup the address is empty and keys with user IDs pass unchecked.
    for (const ShownKey& key : answer.keys) {
        if (key.userIds.isEmpty()) {
            // As verifying keyservers send keys whose addresses were not confirmed: only an
            // update of a key the keyring holds.
            if (!heldFingerprints.contains(PlainFingerprint(key.fingerprint)))
                answer.miss = LookupMiss::UnknownNoIds;
        } else if (!address.isEmpty()) {
            bool carries = false;
            for (const QString& userId : key.userIds)
                carries = carries || AddressOf(userId).compare(address, Qt::CaseInsensitive) == 0;
            if (!carries)
                answer.miss = LookupMiss::OtherAddress;
        }
        if (answer.miss != LookupMiss::None) {
            answer.armored.clear();
            answer.keys.clear();
            return answer;
        }
    }
    return answer;
}

QString DescribeKeyLookup(const AppContext& ctx, const KeyLookupResult& result)
{
    const QString nl = QStringLiteral("\n");
    // The address shown is the server's, cleaned: a hostile answer cannot shape the lines.
    const auto shown = [](const QUrl& url) { return CleanDiagnosticLine(url.toString()); };
    if (result.found) {
        const Text caption = result.source == KeySource::WkdAdvanced ? Text::FoundByWkdAdvanced
                             : result.source == KeySource::WkdDirect ? Text::FoundByWkdDirect
                             : result.source == KeySource::Vks       ? Text::FoundByVks
                                                                     : Text::FoundByHkp;
        QString out = ctx.LangText(caption) + nl + shown(result.url) + nl + nl;
        for (const ShownKey& key : result.keys) {
            out += GroupedFingerprint(key.fingerprint) + nl;
            for (const QString& userId : key.userIds)
                out += QStringLiteral("    ") + CleanDiagnosticLine(userId) + nl;
        }
        return out + nl + ctx.LangText(Text::LookupAddHint) + nl + nl + result.armored;
    }
    // Only when some server answered is it known that it has no key.
    const bool noAnswer =
        !result.misses.isEmpty() &&
        std::all_of(result.misses.cbegin(), result.misses.cend(), [](const auto& m) {
            return m.second == LookupMiss::Unreachable || m.second == LookupMiss::TimedOut;
        });
    QString out = ctx.LangText(noAnswer ? Text::ServerUnreachableFor : Text::NoKeyFoundFor) +
                  QLatin1Char(' ') + CleanDiagnosticLine(result.text) + nl + nl;
    if (!result.failure.isEmpty())
        out += CleanDiagnosticLine(result.failure) + nl;
    // missReasons runs beside misses by index; value(i) gives an empty string should it be
    // shorter.
    for (qsizetype i = 0; i < result.misses.size(); ++i) {
        const auto& [url, miss] = result.misses[i];
        if (miss == LookupMiss::Unreachable) {
            out += shown(url) + nl + QStringLiteral("    ") +
                   ctx.LangText(Text::LookupUnreachable) + QLatin1Char(' ') +
                   CleanDiagnosticLine(result.missReasons.value(i)) + nl;
            continue;
        }
        // Nothing, and any value not listed here, fall to LookupNothing.
        const Text why = miss == LookupMiss::NoKey          ? Text::LookupNoKey
                         : miss == LookupMiss::OtherAddress ? Text::LookupOtherAddress
                         : miss == LookupMiss::UnknownNoIds ? Text::LookupUnknownWithoutIds
                         : miss == LookupMiss::SecretKey    ? Text::LookupSecret
                         : miss == LookupMiss::Unreadable   ? Text::LookupUnreadable
                         : miss == LookupMiss::TooLarge     ? Text::LookupTooLarge
                         : miss == LookupMiss::TimedOut     ? Text::LookupTimedOut
                         : miss == LookupMiss::Redirected   ? Text::LookupRedirect
                                                            : Text::LookupNothing;
        out += shown(url) + nl + QStringLiteral("    ") + ctx.LangText(why) + nl;
    }
    return out;
}

KeyFinder::KeyFinder(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    // The single-shot timer bounds one request; its timeout ends the current step as TimedOut.
    connect(m_timer, &QTimer::timeout, this, [this] { endStep(LookupMiss::TimedOut); });
}

KeyFinder::~KeyFinder()
{
    // Drops any request in the destructor body, while every member its callbacks reach is still
    // alive.
    m_reply.reset();
}

bool KeyFinder::start(const QString& text, const QString& keyserver, const QSet<QString>& held)
{
    // Stopping first means the old reply and timer can no longer end a step of the new lookup.
    stop();
    const QString trimmed = text.trimmed();
    QList<KeyLookupStep> steps = KeyLookupSteps(trimmed, keyserver);
    // Returns false after the old lookup was stopped, but before any state changes; the stopped
    // lookup emits nothing.
    if (!IsMailAddress(trimmed) && !KeyIdPattern().match(trimmed).hasMatch())
        return false;
    m_steps = steps;
    // Empty for key ids, so CheckKeyAnswer skips the address test.
    m_address = IsMailAddress(trimmed) ? trimmed : QString();
    m_held = held;
    m_result = {};
    m_result.text = trimmed;
    m_running = true;
    // The network module is loaded once and the web access kept for later lookups. If loading
    // fails, its failure text is recorded and the steps are cleared. next() then emits finished
    // with found false and no misses.
    if (!m_access) {
        NetModule* net = LoadNetModule(&m_result.failure);
        if (net)
            m_access = net->newWebAccess();
        else
            m_steps.clear();
    }
    // Deferred by a zero timer so that finished() never fires inside start().
    QTimer::singleShot(0, this, &KeyFinder::next);
    return true;
}

void KeyFinder::stop()
{
    // Emits nothing; a next() already queued sees m_running false and returns.
    m_timer->stop();
    m_reply.reset();
    m_steps.clear();
    m_running = false;
}

void KeyFinder::next()
{
    // Guards against a queued next() arriving while a request is out or after stop().
    if (!m_running || m_reply)
        return;
    if (m_steps.isEmpty()) {
        m_running = false;
        emit finished(m_result);
        return;
    }
    const QUrl url = m_steps.first().url;
    m_body.clear();
    m_reply = m_access->get(url);
    WebReply* reply = m_reply.get();
    reply->onRedirected = [this, reply, url](const QUrl& to) {
        // Only to another address of the same server (or from http to its https).
        if (to.host().compare(url.host(), Qt::CaseInsensitive) == 0 &&
            to.port(-1) == url.port(-1) &&
            (to.scheme() == url.scheme() || to.scheme() == QLatin1String("https")))
            reply->allowRedirect();
        else
            endStep(LookupMiss::Redirected);
    };
    reply->onMetaDataChanged = [this, reply] {
        // A declared length over the bound ends the step before the body arrives; an undeclared
        // length is checked as data comes in.
        const std::optional<qint64> length = reply->contentLength();
        if (length && *length > kMaxAnswerBytes)
            endStep(LookupMiss::TooLarge);
    };
    reply->onReadyRead = [this, reply] {
        m_body += reply->readAll();
        if (m_body.size() > kMaxAnswerBytes)
            endStep(LookupMiss::TooLarge);
    };
    reply->onFinished = [this, reply] {
        m_body += reply->readAll();
        if (m_body.size() > kMaxAnswerBytes) {
            endStep(LookupMiss::TooLarge);
            return;
        }
        if (reply->failed()) {
            // An error status is the server's answer; no answer at all is not "no key".
            const WebError error = reply->error();
            // An HTTP error status or FileUnreadable counts as an answer, Nothing; every other
            // failure is Unreachable, with a description kept as the reason.
            if (error.kind == WebFailure::HttpStatus || error.kind == WebFailure::FileUnreadable)
                endStep(LookupMiss::Nothing);
            else
                endStep(LookupMiss::Unreachable, DescribeWebError(error, reply->url()));
            return;
        }
        const CheckedAnswer answer = CheckKeyAnswer(m_body, m_address, m_held);
        if (answer.miss == LookupMiss::None) {
            m_result.found = true;
            // The source is read from the first step, which is still in place here; endStep
            // removes it afterwards.
            m_result.source = m_steps.first().source;
            m_result.url = reply->url();
            m_result.armored = answer.armored;
            m_result.keys = answer.keys;
        }
        endStep(answer.miss);
    };
    // Restarted for each request, so the timeout bounds each step, not the whole lookup.
    m_timer->start(m_timeoutMs);
}

void KeyFinder::endStep(LookupMiss miss, const QString& reason)
{
    // A step ends only once. After a timeout, size limit or finish has ended it, m_reply is empty
    // and any later call returns.
    if (!m_reply)
        return;
    m_timer->stop();
    // Released from within its own callback: allowed, and no callback runs after this.
    m_reply.reset();
    m_body.clear();
    // Only the first step is ever in flight, so the step removed is the one the reply belonged to.
    const KeyLookupStep step = m_steps.takeFirst();
    if (miss != LookupMiss::None) {
        m_result.misses << qMakePair(step.url, miss);
        m_result.missReasons << reason;
    }
    // A found key drops the remaining steps, so the next next() emits finished.
    if (m_result.found)
        m_steps.clear();
    // Deferred so the next request is never sent from inside the old reply's callback.
    QTimer::singleShot(0, this, &KeyFinder::next);
}

} // namespace tolvane
