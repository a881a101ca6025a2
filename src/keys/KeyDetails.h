#pragma once

// What a key really is, as PGP lists it with -kv +details (one record per line, see pgpcompat's
// README): read into records, paired with the rows of the fixed-column listing, and shown as
// text. No widgets here.

#include "base/KeyHealth.h"
#include "base/KeyListing.h"
#include "base/ResultFacts.h"
#include "base/Text.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

namespace tolvane {

struct SubkeyDetails
{
    QString keyId;
    QString algorithm;
    qint64 created = 0;
    qint64 expires = 0; // 0: never
    QString use;        // letters: s sign, e encrypt, a authenticate, c certify
    bool revoked = false;
    bool expired = false;
};

struct UserIdDetails
{
    QString text;
    QChar validity = QLatin1Char('-');
    bool revoked = false;
};

struct KeyDetails
{
    enum class Certified
    {
        None,
        ByOthers,
        ByYou
    };
    QString fingerprint;
    QString algorithm;
    qint64 created = 0;
    qint64 expires = 0; // 0: never
    bool revoked = false;
    bool expired = false;
    bool disabled = false;
    bool secret = false;
    QChar validity = QLatin1Char('-');
    Certified certified = Certified::None;
    std::vector<UserIdDetails> userIds;
    std::vector<SubkeyDetails> subkeys;
    // The "own:" record of an own key: what keeps it alive and recoverable (OwnKeyFacts).
    bool ownListed = false;
    QString care;
    qint64 lastBackup = 0;

    QString shortId() const { return fingerprint.right(8); }
};

// Reads the records; unknown or malformed lines are skipped, a "uid" or "sub" line before any
// "key" line too.
std::vector<KeyDetails> ParseKeyDetails(QByteArrayView text);

// For each row of the listing, the index of its details record, or -1: rows and records with
// the same short key id are paired in the order they come (both listings list the keyring in
// its own order).
std::vector<qsizetype> PairDetailsWithKeys(const KeyTable& keys,
                                           const std::vector<KeyDetails>& details);

// What the health check of an own key reads.
OwnKeyFacts OwnKeyFactsOf(const KeyDetails& key);

// The details as rich text for the details box; every piece of key data is escaped and set
// apart from the text around it (user ids may be written right to left). Dates that are past or
// within 30 days of now are red.
QString KeyDetailsHtml(const KeyDetails& key, const QDateTime& now,
                       const std::function<QString(Text)>& text);

} // namespace tolvane
