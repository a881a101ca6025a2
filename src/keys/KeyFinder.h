#pragma once

// Finding a correspondent's key from an e-mail address or a key id, on the user's request only.
// An address is looked up where its owner publishes it first (the Web Key Directory of the
// address's domain, advanced then direct method), then on the keyserver of Setting::KeyserverPage,
// by the verifying keyserver protocol and then by HKP. A key id or fingerprint goes straight to the
// keyserver. Each answer is bounded in size and time and may not be sent on to another server.
//
// $TOLVANE_WKD_BASE (e.g. http://127.0.0.1:8080) sends the Web Key Directory requests to that
// server instead of the address's domain, paths unchanged; only a loopback address is taken.
// It is meant for tests and unset by default.

#include "base/KeyData.h"
#include "platform/NetModule.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QTimer;

namespace tolvane {

enum class KeySource
{
    WkdAdvanced,
    WkdDirect,
    Vks,
    Hkp,
};

struct KeyLookupStep
{
    KeySource source;
    QUrl url;
};

// The Web Key Directory's name for a local part: z-base-32 of the SHA-1 of it in lower case.
QString WkdHash(const QString& localPart);
// The text is one e-mail address (local@domain, no blanks, no angle brackets).
bool IsMailAddress(const QString& text);
// The addresses to ask, in order: for an e-mail address the Web Key Directory, the verifying
// keyserver and HKP; for 16 or 40 hex digits (with or without 0x) the keyserver alone; none
// for other text, or no keyserver steps when Setting::KeyserverPage names no http(s) server.
QList<KeyLookupStep> KeyLookupSteps(const QString& text, const QString& keyserver);

// Why an answer gave no key.
enum class LookupMiss
{
    None,
    Nothing,      // no such key there (or the server could not be reached)
    NoKey,        // an answer without a key block (an HTML page, say)
    OtherAddress, // a key without the address searched for
    UnknownNoIds, // a key without user IDs that the keyring does not hold
    SecretKey,    // the answer holds a secret key
    Unreadable,   // not read whole, or holding more than keys
    TooLarge,     // more than the bound
    TimedOut,     // no whole answer in time
    Redirected,   // sent on to another server
    Unreachable,  // no answer at all: no network, no such host, refused, no secure connection
};

// What one answer holds once checked: the key blocks as armored text, and the keys in them.
struct CheckedAnswer
{
    LookupMiss miss = LookupMiss::None;
    QString armored;
    QList<ShownKey> keys;
};

// Checks one answer (armored or binary packets): every key must carry the address searched for
// (when it is one), and a key without user IDs must be one the keyring holds (heldFingerprints:
// 40 hex digits, upper case, no blanks); secret keys are refused.
CheckedAnswer CheckKeyAnswer(const QByteArray& body, const QString& address,
                             const QSet<QString>& heldFingerprints);

// The outcome of a whole lookup.
struct KeyLookupResult
{
    QString text; // what was searched for
    bool found = false;
    KeySource source = KeySource::Hkp;
    QUrl url;        // where the key came from
    QString armored; // the key blocks, when found
    QList<ShownKey> keys;
    // Every address asked, with why it gave no key.
    QList<QPair<QUrl, LookupMiss>> misses;
    QStringList missReasons; // beside each miss: why the server could not be reached, or empty
    QString failure;         // the network module could not be loaded
};

class AppContext;

// The page text for a lookup's outcome: where the key was found, its fingerprint and user IDs,
// and the key block for the add-key button; or every address asked and why it gave nothing.
QString DescribeKeyLookup(const AppContext& ctx, const KeyLookupResult& result);

// Runs one lookup step after the other, asynchronously, until one gives a key.
class KeyFinder : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;
    static constexpr int kDefaultStepTimeoutMs = 15000;

    explicit KeyFinder(QObject* parent = nullptr);
    ~KeyFinder() override;

    void setStepTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    // Starts a lookup (stopping one under way); false when the text is neither an address nor a
    // key id. finished() follows, never from within this call.
    bool start(const QString& text, const QString& keyserver, const QSet<QString>& held);
    void stop();
    bool running() const { return m_running; }

signals:
    void finished(const tolvane::KeyLookupResult& result);

private:
    void next();
    void endStep(LookupMiss miss, const QString& reason = QString());

    int m_timeoutMs = kDefaultStepTimeoutMs;
    QList<KeyLookupStep> m_steps;
    QString m_address;
    QSet<QString> m_held;
    KeyLookupResult m_result;
    std::unique_ptr<WebAccess> m_access;
    WebReplyHandle m_reply;
    bool m_running = false;
    QByteArray m_body;
    QTimer* m_timer = nullptr;
};

} // namespace tolvane
