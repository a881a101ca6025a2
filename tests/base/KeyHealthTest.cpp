// What the health check of an own key finds, from its details and PGP's "own:" record, and the
// links of the fixes.
#include "base/KeyHealth.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// A fixed clock, so that day counts from it are exact.
constexpr qint64 kNow = 1'800'000'000;
constexpr qint64 kDay = 86400;

using F = KeyFinding;

struct Case
{
    const char* name;
    OwnKeyFacts key;
    std::vector<KeyFinding> found;
};

// The care letters come from PGP's "own:" record; `listed` marks that the record was read.
OwnKeyFacts Facts(const char* care, qint64 lastBackup, qint64 expires = 0, bool expired = false)
{
    OwnKeyFacts k;
    k.listed = true;
    k.care = QString::fromLatin1(care);
    k.lastBackup = lastBackup;
    k.expires = expires;
    k.expired = expired;
    return k;
}

} // namespace

TEST(KeyHealth, FindsWhatNeedsCare)
{
    OwnKeyFacts revoked = Facts("w", 0, kNow - kDay, true);
    revoked.revoked = true;
    // With the record unread, no finding depends on the letters.
    OwnKeyFacts unlisted; // a PGP without the "own:" record: only the expiry is known
    unlisted.expires = kNow + 3 * kDay;
    // Findings come in a fixed order: expiry first, then revocation, then backup, then signature
    // and subkeys.
    const Case cases[] = {
        {"fresh key, kept and backed up", Facts("rbse", kNow - kDay), {}},
        {"fresh key as generated: never backed up", Facts("rse", 0), {F::NeverBackedUp}},
        {"changed since the backup", Facts("rse", kNow - kDay), {F::BackupOutdated}},
        {"no revocation certificate", Facts("bse", kNow), {F::NoRevocation}},
        {"old key: SHA-1, no encryption subkey, nothing kept",
         Facts("ws", 0),
         {F::NoRevocation, F::NeverBackedUp, F::WeakSelfSignature, F::NoEncryptionSubkey}},
        {"certify-only key", Facts("rbe", kNow), {F::NoSigningSubkey}},
        {"expires in 10 days", Facts("rbse", kNow, kNow + 10 * kDay), {F::ExpiresSoon}},
        {"expires in exactly 30 days", Facts("rbse", kNow, kNow + 30 * kDay), {F::ExpiresSoon}},
        {"expires in 31 days", Facts("rbse", kNow, kNow + 31 * kDay), {}},
        // gpg no longer lists expired parts as signing or encrypting; only extending is asked.
        {"expired key", Facts("rb", kNow, kNow - kDay, true), {F::Expired}},
        {"expiry past, flag not yet set", Facts("rbw", kNow, kNow - 1), {F::Expired}},
        {"expired, nothing kept",
         Facts("", 0, kNow - kDay, true),
         {F::Expired, F::NoRevocation, F::NeverBackedUp}},
        {"revoked key needs nothing", revoked, {}},
        {"gpg could not tell: nothing claimed missing", Facts("?", kNow - kDay), {F::NoRevocation}},
        {"no own record", unlisted, {F::ExpiresSoon}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindKeyHealth(c.key, kNow), c.found) << c.name;
}

TEST(KeyHealth, EachFindingHasItsFixAsALink)
{
    const std::pair<KeyFinding, KeyFix> fixes[] = {
        {F::Expired, KeyFix::Extend},
        {F::ExpiresSoon, KeyFix::Extend},
        {F::NoRevocation, KeyFix::KeepRevocation},
        {F::NeverBackedUp, KeyFix::BackUp},
        {F::BackupOutdated, KeyFix::BackUp},
        {F::WeakSelfSignature, KeyFix::Resign},
        {F::NoSigningSubkey, KeyFix::AddSigningSubkey},
        {F::NoEncryptionSubkey, KeyFix::AddEncryptionSubkey},
    };
    QStringList links;
    for (const auto& [finding, fix] : fixes) {
        EXPECT_EQ(FixOf(finding), fix);
        EXPECT_EQ(FixOfLink(FixLink(fix)), fix);
        links << FixLink(fix);
    }
    links.removeDuplicates();
    // Eight findings map onto six distinct links, because the two expiry findings share a fix and
    // the two backup findings share one.
    EXPECT_EQ(links.size(), 6);
    // Only an exact link is read: no trailing blank, no other scheme, and no change of case.
    for (const char* other : {"", "fix:", "fix:extend ", "https://example.org/", "FIX:resign"})
        EXPECT_FALSE(FixOfLink(QString::fromLatin1(other))) << other;
    // Texts follow the order of the findings and fixes.
    EXPECT_EQ(TextOf(F::NoEncryptionSubkey), Text::HealthNoEncryptionSubkey);
    EXPECT_EQ(TextOf(KeyFix::AddEncryptionSubkey), Text::FixAddEncryptionSubkey);
}

TEST(KeyHealth, HtmlListsEachFindingWithItsLinkAndEscapesTexts)
{
    const auto text = [](Text t) { return QStringLiteral("<t%1>").arg(int(t)); };
    const QString html = KeyHealthHtml({F::WeakSelfSignature, F::NoRevocation}, text);
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"fix:resign\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"fix:keep-revocation\"")));
    // `Text` number 657 stands here for one finding's text, escaped in the HTML.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;t657&gt;")));
    EXPECT_FALSE(html.contains(QStringLiteral("<t")));
    const QString good = KeyHealthHtml({}, text);
    // An empty list gives a single text and no links.
    EXPECT_TRUE(good.contains(QStringLiteral("&lt;t651&gt;")));
    EXPECT_FALSE(good.contains(QStringLiteral("href")));
}
