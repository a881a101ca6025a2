/*
 * Parses PGP's colon-separated key listing into KeyDetails records, pairs those records with rows
 * of the key table by short id, copies own-key facts, and renders one key as an HTML table. A
 * "key" line starts a record, and "uid", "sub" and "own" lines attach to the latest record. Lines
 * that are unknown, too short or come before any key are skipped. Text fields may carry \xNN
 * escapes, which are undone.
 */
#include "KeyDetails.h"

#include "base/Text.h"

#include <QHash>
#include <QTimeZone>

namespace tolvane {

namespace {

// The result is -1 for a non-hex character, which lets Unescape leave a malformed escape as plain
// text.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes the \xNN escapes; user ids that are not UTF-8 come out with replacement characters.
QString Unescape(QByteArrayView field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Only a full backslash, x and two hex digits is decoded: "a\x41b" gives "aAb", while
        // "\x4g" is copied unchanged.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] == 'x' &&
            HexValue(field[i + 2]) >= 0 && HexValue(field[i + 3]) >= 0) {
            bytes += char(HexValue(field[i + 2]) * 16 + HexValue(field[i + 3]));
            i += 3;
        } else {
            bytes += field[i];
        }
    }
    return QString::fromUtf8(bytes);
}

// Splits at every colon and returns at least one field, even for an empty line, so f[0] can be
// read; "a::b" gives "a", "" and "b".
std::vector<QByteArrayView> Fields(QByteArrayView line)
{
    std::vector<QByteArrayView> fields;
    qsizetype start = 0;
    for (;;) {
        const qsizetype colon = line.indexOf(':', start);
        if (colon < 0) {
            fields.push_back(line.sliced(start));
            return fields;
        }
        fields.push_back(line.sliced(start, colon - start));
        start = colon + 1;
    }
}

qint64 Number(QByteArrayView field)
{
    bool ok = false;
    const qint64 value = field.toLongLong(&ok);
    // Non-numbers, zero and negative values all become 0, which the rest of the code reads as no
    // date.
    return ok && value > 0 ? value : 0;
}

QChar Letter(QByteArrayView field)
{
    // An empty field becomes '-'; otherwise the first byte is taken as a Latin-1 letter.
    return field.isEmpty() ? QLatin1Char('-') : QLatin1Char(field[0]);
}

// Data is shown in the text's own direction without turning the text around it.
QString Isolated(const QString& data)
{
    return QChar(0x2068) + data.toHtmlEscaped() + QChar(0x2069);
}

QString DateText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(u"yyyy-MM-dd");
}

} // namespace

std::vector<KeyDetails> ParseKeyDetails(QByteArrayView text)
{
    std::vector<KeyDetails> keys;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(pos, end - pos);
        pos = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        const std::vector<QByteArrayView> f = Fields(line);
        // A key line needs eight fields: fingerprint, algorithm, created, expires, flag letters (r
        // revoked, e expired, d disabled, s secret), validity letter, and a certifier, where any
        // value other than "you" or "others" means none.
        if (f[0] == "key" && f.size() >= 8) {
            KeyDetails key;
            key.fingerprint = Unescape(f[1]).toUpper();
            key.algorithm = Unescape(f[2]);
            key.created = Number(f[3]);
            key.expires = Number(f[4]);
            key.revoked = f[5].contains('r');
            key.expired = f[5].contains('e');
            key.disabled = f[5].contains('d');
            key.secret = f[5].contains('s');
            key.validity = Letter(f[6]);
            key.certified = f[7] == "you"      ? KeyDetails::Certified::ByYou
                            : f[7] == "others" ? KeyDetails::Certified::ByOthers
                                               : KeyDetails::Certified::None;
            keys.push_back(std::move(key));
        } else if (f[0] == "uid" && f.size() >= 4 && !keys.empty()) {
            UserIdDetails uid;
            uid.validity = Letter(f[1]);
            uid.revoked = f[2].contains('r');
            uid.text = Unescape(f[3]);
            keys.back().userIds.push_back(std::move(uid));
        } else if (f[0] == "sub" && f.size() >= 7 && !keys.empty()) {
            SubkeyDetails sub;
            sub.keyId = Unescape(f[1]).toUpper();
            sub.algorithm = Unescape(f[2]);
            sub.created = Number(f[3]);
            sub.expires = Number(f[4]);
            sub.use = Unescape(f[5]).toLower();
            sub.revoked = f[6].contains('r');
            sub.expired = f[6].contains('e');
            keys.back().subkeys.push_back(std::move(sub));
        } else if (f[0] == "own" && f.size() >= 3 && !keys.empty() && keys.back().secret) {
            keys.back().ownListed = true;
            keys.back().care = QString::fromLatin1(f[1]);
            keys.back().lastBackup = Number(f[2]);
        }
    }
    return keys;
}

std::vector<qsizetype> PairDetailsWithKeys(const KeyTable& keys,
                                           const std::vector<KeyDetails>& details)
{
    // The records of each short id in order, and how many of them rows have taken.
    QHash<QString, std::pair<std::vector<qsizetype>, size_t>> byId;
    byId.reserve(qsizetype(details.size()));
    // Record indices are grouped by short id in listing order.
    for (size_t d = 0; d < details.size(); ++d)
        byId[details[d].shortId()].first.push_back(qsizetype(d));
    std::vector<qsizetype> paired(keys.size(), -1);
    for (size_t row = 0; row < keys.size(); ++row) {
        // Each row takes the next unused record with its id. If records 0 and 3 share an id, the
        // first matching row gets 0, the second gets 3, and a third gets -1.
        const auto it = byId.find(KeyIdOf(keys[row]).toUpper());
        if (it != byId.end() && it->second < it->first.size())
            paired[row] = it->first[it->second++];
    }
    return paired;
}

OwnKeyFacts OwnKeyFactsOf(const KeyDetails& key)
{
    OwnKeyFacts facts;
    facts.expires = key.expires;
    facts.expired = key.expired;
    facts.revoked = key.revoked;
    facts.listed = key.ownListed;
    facts.care = key.care;
    facts.lastBackup = key.lastBackup;
    return facts;
}

QString KeyDetailsHtml(const KeyDetails& key, const QDateTime& now,
                       const std::function<QString(Text)>& text)
{
    const qint64 nowSeconds = now.toSecsSinceEpoch();
    // An expiry of 0 shows "never". A date within 30 days is red and bold, and a date already past
    // also gets the expired note: now plus 10 days is red, and now minus 1 day is red with the
    // note.
    const auto expiry = [&](qint64 expires) {
        if (expires == 0)
            return text(Text::Never).toHtmlEscaped();
        const QString date = DateText(expires);
        if (expires <= nowSeconds + 30LL * 24 * 3600) {
            const QString note = expires <= nowSeconds
                                     ? QStringLiteral(" (") + text(Text::Expired) + u')'
                                     : QString();
            return QStringLiteral("<span style=\"color:#c00000\"><b>") + date +
                   note.toHtmlEscaped() + QStringLiteral("</b></span>");
        }
        return date;
    };
    // Only the label is escaped here; the value is inserted as given, so callers pass it already
    // escaped.
    const auto row = [](Text label, const QString& value, const std::function<QString(Text)>& t) {
        return QStringLiteral("<tr><td><b>") + t(label).toHtmlEscaped() +
               QStringLiteral("</b>&nbsp;</td><td>") + value + QStringLiteral("</td></tr>");
    };
    // Usage letters come out in a fixed order (sign, encrypt, authenticate, certify), and other
    // letters are ignored.
    const auto use = [&](const QString& letters) {
        QStringList uses;
        if (letters.contains(u's'))
            uses << text(Text::UseSign);
        if (letters.contains(u'e'))
            uses << text(Text::UseEncrypt);
        if (letters.contains(u'a'))
            uses << text(Text::UseAuthenticate);
        if (letters.contains(u'c'))
            uses << text(Text::UseCertify);
        return uses.join(QStringLiteral(", ")).toHtmlEscaped();
    };

    QString validity;
    // Validity 'u' or a secret key means an own key and wins over any certification. Certification
    // by others counts only with validity 'f' or 'm'.
    if (key.validity == u'u' || key.secret)
        validity = text(Text::OwnKey);
    else if (key.certified == KeyDetails::Certified::ByYou)
        validity = text(Text::CertifiedByYou);
    else if (key.certified == KeyDetails::Certified::ByOthers &&
             (key.validity == u'f' || key.validity == u'm'))
        validity = text(Text::CertifiedByOthers);
    else
        validity = text(Text::NotCertified);

    QString html = QStringLiteral("<table cellspacing=\"1\">");
    QString uids;
    for (const UserIdDetails& uid : key.userIds) {
        if (!uids.isEmpty())
            uids += QStringLiteral("<br>");
        uids += Isolated(uid.text);
        if (uid.revoked)
            uids += QStringLiteral(" <i>(") + text(Text::RevokedMark).toHtmlEscaped() +
                    QStringLiteral(")</i>");
    }
    html += row(Text::UserIds, uids, text);
    // white-space:pre keeps the blanks between fingerprint groups from collapsing.
    html += row(Text::Fingerprint,
                QStringLiteral("<tt style=\"white-space:pre\">") +
                    GroupedFingerprint(key.fingerprint).toHtmlEscaped() + QStringLiteral("</tt>"),
                text);
    html += row(Text::Algorithm, key.algorithm.toHtmlEscaped(), text);
    html += row(Text::Created, DateText(key.created), text);
    html += row(Text::Expires, expiry(key.expires), text);
    html += row(Text::Validity, validity.toHtmlEscaped(), text);
    // The revoked row always appears, in red when the key is revoked; the disabled row appears
    // only for disabled keys.
    QString revoked = text(key.revoked ? Text::DetailYes : Text::DetailNo).toHtmlEscaped();
    if (key.revoked)
        revoked = QStringLiteral("<span style=\"color:#c00000\"><b>") + revoked +
                  QStringLiteral("</b></span>");
    html += row(Text::Revoked, revoked, text);
    if (key.disabled)
        html += row(Text::Disabled, text(Text::DetailYes).toHtmlEscaped(), text);
    html += row(Text::SecretKey,
                text(key.secret ? Text::DetailYes : Text::DetailNo).toHtmlEscaped(), text);
    QString subs;
    for (const SubkeyDetails& sub : key.subkeys) {
        if (!subs.isEmpty())
            subs += QStringLiteral("<br>");
        subs += QStringLiteral("<tt>") + sub.keyId.toHtmlEscaped() + QStringLiteral("</tt> ") +
                sub.algorithm.toHtmlEscaped() + QStringLiteral(" (") + use(sub.use) +
                QStringLiteral("), ") + text(Text::Expires).toHtmlEscaped() + u' ' +
                expiry(sub.expires);
        if (sub.revoked)
            subs += QStringLiteral(" <i>(") + text(Text::RevokedMark).toHtmlEscaped() +
                    QStringLiteral(")</i>");
    }
    // The subkeys row is left out when the key has no subkeys.
    if (!subs.isEmpty())
        html += row(Text::Subkeys, subs, text);
    html += QStringLiteral("</table>");
    return html;
}

} // namespace tolvane
