// The reminder at start about the user's own keys that expire: which keys it names, and a key
// extended by a year through the real PGP stand-in and gpg.

#include "keys/ExpiryReminder.h"
#include "KeyTestSupport.h"
#include "TestSupport.h"
#include "base/Text.h"
#include "keys/OwnKeyFlows.h"
#include "pgp/PgpSession.h"

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The first call sets the primary key's expiry and the second, with "*", sets every subkey's. Both
// have to succeed, or the expiries read later would not match.
void SetExpiry(const GnuPgHome& home, const QString& fpr, const QString& when)
{
    int status = -1;
    home.gpg({"--quick-set-expire", fpr, when}, {}, &status);
    ASSERT_EQ(status, 0);
    home.gpg({"--quick-set-expire", fpr, when, "*"}, {}, &status);
    ASSERT_EQ(status, 0);
}

// Reads the extend window once it is shown (its labels, in order) and presses Extend or Cancel.
void AnswerExtendWindow(QStringList* shown, bool extend)
{
    // Until the reminder has shown its window there is no modal widget, so the check is queued
    // again for the next pass of the event loop.
    auto* window = qobject_cast<ExtendKeyWindow*>(QApplication::activeModalWidget());
    if (!window) {
        QTimer::singleShot(0, [=] { AnswerExtendWindow(shown, extend); });
        return;
    }
    // Each window shown adds one entry, made of its labels joined by newlines in child order. The
    // test counts these entries to see how many windows were shown.
    QStringList labels;
    for (const QLabel* label : window->findChildren<QLabel*>())
        labels << label->text();
    *shown << labels.join("\n");
    window->findChild<QDialogButtonBox*>()
        ->button(extend ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
        ->click();
}

} // namespace

TEST(ExpiryReminder, NamesOwnKeysThatExpireWithinThirtyDays)
{
    // Fixed times keep the cases independent of the clock. The 30-day limit is inclusive, an
    // expiry already past still counts, 0 means the key never expires, and keys without a secret
    // part or that are revoked are never named.
    const qint64 now = 2000000000;
    const qint64 day = 86400;
    const struct
    {
        const char* name;
        bool secret;
        bool revoked;
        qint64 expires;
        bool named;
    } cases[] = {
        {"in 10 days", true, false, now + 10 * day, true},
        {"in 30 days", true, false, now + 30 * day, true},
        {"in 31 days", true, false, now + 31 * day, false},
        {"expired yesterday", true, false, now - day, true},
        {"never", true, false, 0, false},
        {"someone else's", false, false, now + day, false},
        {"revoked", true, true, now + day, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyDetails key;
        key.fingerprint = "0123456789ABCDEF0123456789ABCDEF01234567";
        key.secret = c.secret;
        key.revoked = c.revoked;
        key.expires = c.expires;
        EXPECT_EQ(ExpiringOwnKeys({key}, now).size(), c.named ? 1u : 0u);
    }
}

TEST(ExpiryReminderWithPgp, AKeyExpiringSoonIsNamedAndExtendedOneLaterIsNot)
{
    GnuPgHome home;
    const QString soon = home.makeKey("Alice Example <alice@example.org>");
    const QString later = home.makeKey("Bob Example <bob@example.org>");
    // Only the key ten days from its end is inside the 30-day window; the one at 60 days is
    // checked to stay untouched.
    SetExpiry(home, soon, "10d");
    SetExpiry(home, later, "60d");
    const QList<qint64> laterBefore = home.expiries(later);

    std::unique_ptr<FixtureAppDir> dir = MakeFixtureAppDir();
    TestContext t;
    t.load(*dir, true);
    const QString details = t.ctx.AppDir + "keys.dtl";
    // The details file is PGP's own listing of this key ring, and PGPPATH points PGP at the same
    // temporary home.
    WriteFile(details, home.pgp({"-kv", "+details"}));
    qputenv("PGPPATH", home.path().toLocal8Bit());

    const QList<qint64> soonBefore = home.expiries(soon);
    // Cancelled: nothing changes. The window names the key and its date; one year is chosen.
    Pgp(t.ctx).CachedPassphrase = GnuPgHome::Passphrase;
    t.ctx.SetConfigItem(Setting::KeyserverPage, ""); // publishing is not offered then
    QStringList shown;
    // The answer is queued before the call, so it runs once the reminder's window is up.
    QTimer::singleShot(0, [&] { AnswerExtendWindow(&shown, false); });
    RemindOfExpiringKeys(t.ctx, details);
    ASSERT_EQ(shown.size(), 1);
    const QString asked = shown[0];
    EXPECT_TRUE(asked.startsWith(t.ctx.LangText(Text::OwnKeyExpires))) << asked.toStdString();
    EXPECT_TRUE(asked.contains("Alice Example <alice@example.org>"));
    // The shown date is accepted as either nine or ten days ahead in UTC.
    EXPECT_TRUE(
        asked.contains(QDateTime::currentDateTimeUtc().addDays(10).toString("yyyy/MM/dd")) ||
        asked.contains(QDateTime::currentDateTimeUtc().addDays(9).toString("yyyy/MM/dd")))
        << asked.toStdString();
    EXPECT_FALSE(asked.contains("Bob")) << "a key 60 days from its end is not named";
    // Cancelling shows no further prompt and leaves the expiry as it was.
    EXPECT_TRUE(t.prompts.records().empty());
    EXPECT_EQ(home.expiries(soon), soonBefore);

    // Extend pressed: PGP extends it by a year, and says so (no keyserver is set).
    QTimer::singleShot(0, [&] { AnswerExtendWindow(&shown, true); });
    RemindOfExpiringKeys(t.ctx, details);
    ASSERT_FALSE(t.prompts.messages().isEmpty());
    EXPECT_TRUE(t.prompts.messages()[0].startsWith(t.ctx.LangText(Text::Extended)))
        << t.prompts.messages()[0].toStdString();
    const qint64 year = QDateTime::currentSecsSinceEpoch() + 365LL * 86400;
    const QList<qint64> extended = home.expiries(soon);
    // Two expiries are checked, the primary key's and its subkey's. Each must lie within five
    // minutes of one year from now.
    ASSERT_EQ(extended.size(), 2);
    for (const qint64 expiry : extended)
        EXPECT_NEAR(double(expiry), double(year), 300.0);
    EXPECT_EQ(home.expiries(later), laterBefore);
    qunsetenv("PGPPATH");
}

TEST(ExpiryReminderWithPgp, NoDetailsNoQuestion)
{
    std::unique_ptr<FixtureAppDir> dir = MakeFixtureAppDir();
    TestContext t;
    t.load(*dir, false);
    // First the details file is missing, then it holds only malformed lines. Neither case asks the
    // user anything or sends any request.
    RemindOfExpiringKeys(t.ctx, t.ctx.AppDir + "keys.dtl");
    WriteFile(t.ctx.AppDir + "keys.dtl", "key:not a record\n\x01\xff\n");
    RemindOfExpiringKeys(t.ctx, t.ctx.AppDir + "keys.dtl");
    EXPECT_TRUE(t.prompts.records().empty());
    EXPECT_TRUE(t.recorder.requests.empty());
}
