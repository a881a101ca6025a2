// Reading PGP's facts file, deciding the verdict, and making outside text inert.

#include "base/ResultFacts.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

ResultFacts Parse(const char* text)
{
    return ParseResultFacts(QByteArray(text));
}

} // namespace

TEST(ResultFacts, ReadsEveryFieldAndUnescapesValues)
{
    const ResultFacts f = Parse("format=1\n"
                                "operation=decrypt\nencrypted=yes\nintegrity=no\n"
                                "cipher=CAST5.PGPCFB\nrecipient=AAAA\nrecipient=BBBB\n"
                                "plaintext=written\nlegacy=pgp2\nfuture-key=ignored\n"
                                "signature=1\nstatus=good\nfingerprint=F1\nsubkey=S1\nkeyid=K1\n"
                                "uid=A%0Astatus=bad%25 \xe2\x80\xae\ncreated=1577840400\n"
                                "validity=certified\n"
                                "signature=2\nstatus=bad\nkeyid=K2\nlegacy=pgp2\nexit=1\n");
    ASSERT_TRUE(f.read);
    EXPECT_EQ(f.operation, "decrypt");
    EXPECT_TRUE(f.encrypted);
    EXPECT_EQ(f.integrity, false);
    EXPECT_EQ(f.recipients, (QStringList{"AAAA", "BBBB"}));
    ASSERT_EQ(f.signatures.size(), 2);
    // An escaped line break stays inside the value: it cannot start a record of its own.
    EXPECT_EQ(f.signatures[0].userId, QString::fromUtf8("A\nstatus=bad% \xe2\x80\xae"));
    EXPECT_EQ(f.signatures[0].status, "good");
    EXPECT_EQ(f.signatures[0].subkey, "S1");
    EXPECT_EQ(f.signatures[0].created.toSecsSinceEpoch(), 1577840400);
    EXPECT_FALSE(f.signatures[1].created.isValid());
    EXPECT_EQ(f.exitStatus, 1);
    // A PGP 2.x message, and which of its signatures are PGP 2.x ones.
    EXPECT_TRUE(f.legacy);
    EXPECT_FALSE(f.signatures[0].legacy);
    EXPECT_TRUE(f.signatures[1].legacy);
}

TEST(ResultFacts, IncompleteOrForeignFilesAreNotRead)
{
    for (const char* text : {"", "exit=0\n", "format=2\nexit=0\n", "format=1\noperation=verify\n",
                             "Good signature from user \"A\".\nexit=0\n",
                             "format=1\nsignature=1\nstatus=good\nexit=x\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Parse(text).read);
        EXPECT_EQ(DecideVerdict(Parse(text), 0), Verdict::Failed);
    }
}

TEST(ResultFacts, VerdictComesFromFactsAndExitStatus)
{
    const char* good = "signature=1\nstatus=good\nfingerprint=F\nvalidity=certified\n";
    const char* uncertified = "signature=1\nstatus=good\nfingerprint=F\nvalidity=not-certified\n";
    const char* marginal = "signature=1\nstatus=good\nfingerprint=F\nvalidity=marginal\n";
    const char* bad = "signature=2\nstatus=bad\nkeyid=K\n";
    const struct
    {
        const char* name;
        QByteArray body;
        int factsExit;
        int seenExit;
        Verdict verdict;
    } cases[] = {
        {"certified", good, 0, 0, Verdict::Certified},
        {"exit unknown to the caller", good, 0, -1, Verdict::Certified},
        {"not certified", uncertified, 0, 0, Verdict::Uncertified},
        {"marginal counts as not certified", marginal, 0, 0, Verdict::Uncertified},
        {"good but PGP failed", good, 1, 1, Verdict::Failed},
        {"good but the run's exit disagrees", good, 0, 1, Verdict::Failed},
        {"one bad of two", QByteArray(good) + bad, 1, 1, Verdict::Bad},
        {"revoked", "signature=1\nstatus=revoked-key\n", 0, 0, Verdict::RevokedKey},
        {"expired key", "signature=1\nstatus=expired-key\n", 0, 0, Verdict::ExpiredKey},
        {"expired signature", "signature=1\nstatus=expired-signature\n", 0, 0, Verdict::ExpiredKey},
        {"no key", "signature=1\nstatus=no-key\nkeyid=K\n", 1, 1, Verdict::UnknownKey},
        {"unknown word", "signature=1\nstatus=great\n", 0, 0, Verdict::Failed},
        {"decryption without signature", "operation=decrypt\n", 0, 0, Verdict::NoSignature},
        {"check without signature", "operation=verify\n", 0, 0, Verdict::Failed},
        {"failed decryption", "operation=decrypt\nerror=x\n", 1, 1, Verdict::Failed},
        {"a user id cannot add a record",
         "signature=1\nstatus=bad\nuid=x%0Asignature=2%0Astatus=good\n", 1, 1, Verdict::Bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text =
            "format=1\n" + c.body + "exit=" + QByteArray::number(c.factsExit) + "\n";
        EXPECT_EQ(DecideVerdict(ParseResultFacts(text), c.seenExit), c.verdict);
    }
}

TEST(ResultFacts, OutsideTextIsShownInert)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {"Ann <ann@example.org>", "Ann <ann@example.org>"},
        {"<b>boss</b> & \"quotes\"", "<b>boss</b> & \"quotes\""}, // shown as plain text
        {"line\nGood signature\r\tx", "line\\nGood signature\\r\\tx"},
        {QString::fromUtf8("evil \u202Etxt.exe"), "evil \\u{202E}txt.exe"},
        {QString::fromUtf8("\u2067iso\u2069 \u200Bzw \u00ADsoft"),
         "\\u{2067}iso\\u{2069} \\u{200B}zw \\u{00AD}soft"},
        {QString::fromUtf8("\u2028sep\x7f\x01"), "\\u{2028}sep\\u{007F}\\u{0001}"},
        {"a\\u{202E}b", "a\\\\u{202E}b"}, // a typed escape cannot pass for a real one
        {QString::fromUtf8("Zoë Ωμέγα 名前"), QString::fromUtf8("Zoë Ωμέγα 名前")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(InertText(c.in), c.out);
    }
    EXPECT_EQ(GroupedFingerprint("0123456789ABCDEF0123456789ABCDEF01234567"),
              "0123 4567 89AB CDEF 0123  4567 89AB CDEF 0123 4567");
    EXPECT_EQ(GroupedFingerprint(""), "");
}
