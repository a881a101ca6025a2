// The launcher and a captured run with the real PGP stand-in on a throw-away GnuPG home.
#include "GpgSupport.h"
#include "PgpTestSupport.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpWait.h"
#include "pgp/RunRecord.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cstdlib>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Quotes, a backslash and $(x) in the passphrase: it creates the key below and is later cached for
// the launcher, so a signature only comes out if PGP gets these characters unchanged.
const QString kPassphrase = "pass \"word\" \\ $(x)";

// Runs gpg in batch mode with loopback pinentry, so the passphrase comes from its own argument;
// true only for a normal exit with code 0 within 120 s, and standard output is copied only when
// out is given.
bool Gpg(const QString& home, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start("gpg", QStringList{"--batch", "--homedir", home, "--pinentry-mode", "loopback",
                               "--passphrase", kPassphrase} +
                       args);
    if (!p.waitForFinished(120000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A short GnuPG home with one key whose passphrase the agent never caches, so a run that signs
// proves the passphrase reached PGP.
struct RealPgp : ::testing::Test
{
    QString home;
    std::unique_ptr<FixtureAppDir> appDir = MakeFixtureAppDir();
    TestContext t;

    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX inside tmpl's own buffer, which is why tmpl is read back
        // afterwards.
        QByteArray tmpl = "/tmp/tpgXXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        home = QString::fromLocal8Bit(tmpl);
        ASSERT_TRUE(WriteTestAgentConfig(home, "default-cache-ttl 0\nmax-cache-ttl 0\n"));
        ASSERT_TRUE(Gpg(
            home, {"--quick-gen-key", "Ann Example <ann@example.org>", "ed25519", "sign", "0"}));
        QByteArray colons;
        ASSERT_TRUE(Gpg(home, {"--with-colons", "--list-secret-keys"}, &colons));
        QString fpr;
        // In the colon listing the first fpr record follows the primary key, and its tenth field
        // (index 9) holds the fingerprint.
        for (const QByteArray& line : colons.split('\n'))
            if (line.startsWith("fpr:") && fpr.isEmpty())
                fpr = QString::fromLatin1(line.split(':').value(9));
        ASSERT_FALSE(fpr.isEmpty());
        // The primary key only signs, so an encryption subkey is added, also without expiry.
        ASSERT_TRUE(Gpg(home, {"--quick-add-key", fpr, "cv25519", "encr", "0"}));
        qputenv("PGPPATH", home.toLocal8Bit());
        qunsetenv("PGPPASS");
        t.load(*appDir, /*realProcesses=*/true);
        // PGP is now the pgpcompat program, and item 9 on keeps the cached passphrase after each
        // run.
        t.ctx.SetConfigItem(1, BinDir() + "pgpcompat");
        t.ctx.SetConfigItem(9, t.ctx.YesText());
        Pgp(t.ctx).Timer1.setInterval(90000);
    }
    void TearDown() override
    {
        // Ends the agent and the other daemons started for this home before the directory is
        // deleted.
        QProcess::execute("gpgconf", {"--homedir", home, "--kill", "all"});
        QDir(home).removeRecursively();
        qunsetenv("PGPPATH");
    }
};

} // namespace

TEST_F(RealPgp, SignsWithThePassphraseHandedOverOutOfBand)
{
    if (!QFile::exists(BinDir() + "pgpcompat"))
        GTEST_SKIP() << "pgpcompat is not built";
    // The semicolon, $(x) and quotes in these paths must reach PGP as plain characters inside
    // single arguments.
    const QString dir = appDir->path() + "my docs;$(x)/";
    QDir().mkpath(dir);
    const QString in = dir + "note \"one\".txt";
    const QString out = dir + "note out.asc";
    WriteFile(in, "hello\r\n");
    Pgp(t.ctx).CachedPassphrase = kPassphrase;

    // The passphrase is already cached and item 9 is on, so no password window should show.
    LaunchPgp(t.ctx, {"-sa", in, "-o", out}, true);
    WaitSpec wait;
    wait.path = out;
    wait.condition = FileCondition::NonEmpty;
    ASSERT_EQ(WaitForPgpFile(t.ctx, wait), WaitEnd::Ready);
    EXPECT_TRUE(ReadFile(out).startsWith("-----BEGIN PGP MESSAGE-----"));
}

TEST_F(RealPgp, CapturedKeyListingEndsWithTheRun)
{
    if (!QFile::exists(BinDir() + "pgpcompat"))
        GTEST_SKIP() << "pgpcompat is not built";
    const auto run = StartPgpRun(t.ctx, CapturedRun({"-kc"}, t.ctx.WorkFile));
    ASSERT_TRUE(run->started());
    ASSERT_EQ(WaitForCapturedRun(t.ctx, run, TimerStart::Restart), WaitEnd::Ready);
    EXPECT_EQ(run->exitStatus(), 0);
    const QString listing = OpenFileToString(t.ctx.WorkFile);
    // Expects a pub line of key size, an 8-digit hex key id, a yyyy/mm/dd date and the user id.
    EXPECT_TRUE(listing.contains(QRegularExpression("^pub +\\d+/[0-9A-F]{8} \\d{4}/\\d\\d/\\d\\d "
                                                    "Ann Example <ann@example.org>",
                                                    QRegularExpression::MultilineOption)))
        << listing.toStdString();
}
