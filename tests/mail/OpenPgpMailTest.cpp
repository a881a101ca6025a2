// The MIME shapes of OpenPGP mail and the mail account's rules, piece by piece.

#include "GpgSupport.h"
#include "TestSupport.h"

#include "actions/MailComposer.h"
#include "base/MailMime.h"
#include "base/Text.h"
#include "mail/MailTransport.h"
#include "pgp/PgpLaunch.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

// Each case has to fail before any connection. Port 1 would give a connection error instead, so
// attempted must stay false.
TEST(MailAccountRules, NothingIsSentOnARefusedAccount)
{
    // Refused before any connection: port 1 would fail the other way if it were tried.
    const MailMessage message{"me@x.test", "you@y.test", "s", "b"};
    const struct
    {
        const char* server;
        MailAccount account;
        const char* says;
    } cases[] = {
        {"mail.example.org:1", {MailSecurity::None, "", "", ""}, "not on this computer"},
        {"127.0.0.1:1", {MailSecurity::None, "ann", "pw", ""}, "unencrypted"},
        {"127.0.0.1:1", {MailSecurity::StartTls, "ann\r\nRSET", "pw", ""}, "line break"},
        {"127.0.0.1:1", {MailSecurity::StartTls, "ann", "pw\nx", ""}, "line break"},
        {"127.0.0.1:1", {MailSecurity::StartTls, QString::fromUtf8("änn"), "pw", ""}, "line break"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const MailResult r = MailTransport().send(c.server, message, c.account);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.attempted);
        EXPECT_TRUE(r.error.contains(c.says)) << r.error.toStdString();
    }
    // Non-ASCII addresses cannot go into the envelope.
    EXPECT_FALSE(
        CheckMailFields({"me@x.test", QString::fromUtf8("jürgen@y.test"), "s", "b"}).isEmpty());
    EXPECT_FALSE(
        CheckMailFields({QString::fromUtf8("mé@x.test"), "you@y.test", "s", "b"}).isEmpty());
}

TEST(MailMime, MicalgFollowsTheSignaturesHash)
{
    const QString home = MakeShortGnupgHome();
    ASSERT_FALSE(home.isEmpty());
    const QString key = MakeKeyPair(home, "Ann <ann@example.org>", "pw");
    ASSERT_FALSE(key.isEmpty());
    QTemporaryDir dir;
    const QString data = dir.filePath("data");
    ASSERT_TRUE(WriteFile(data, "signed text\r\n"));
    // Each digest must map to its lower-cased name with a "pgp-" prefix. For example, SHA256 gives
    // "pgp-sha256".
    for (const char* hash : {"SHA1", "SHA256", "SHA512", "SHA224"}) {
        const QString sig = dir.filePath(QStringLiteral("sig-%1.asc").arg(hash));
        ASSERT_EQ(RunGpg(home, {"--passphrase", "pw", "--digest-algo", hash, "-u", key, "--armor",
                                "-o", sig, "--detach-sign", data}),
                  0);
        EXPECT_EQ(MicalgOfSignature(ReadFile(sig)), "pgp-" + QByteArray(hash).toLower());
    }
    RemoveGnupgHome(home);

    // Not a signature, or damaged: no micalg, and no multipart/signed either.
    const QByteArray damaged =
        "-----BEGIN PGP SIGNATURE-----\n\n!!!!\n-----END PGP SIGNATURE-----\n";
    // Empty input, text with no armour, and armour with an undecodable body all give an empty
    // micalg. SignedEntity then returns empty instead of building multipart/signed.
    for (const QByteArray& bad : {QByteArray(), QByteArray("hello"), damaged}) {
        EXPECT_TRUE(MicalgOfSignature(bad).isEmpty());
        EXPECT_TRUE(SignedEntity("Content-Type: text/plain\r\n\r\nx\r\n", bad, "b").isEmpty());
    }
}

TEST(MailComposerPlan, OptionsAndEntityForEachShape)
{
    auto appDir = MakeFixtureAppDir();
    TestContext t;
    t.load(*appDir);
    QTemporaryDir work;
    const QString input = work.filePath("my note.txt");
    ASSERT_TRUE(WriteFile(input, "Hello\n"));
    const QString key = work.filePath("key.asc");
    ASSERT_TRUE(WriteFile(key, "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nAAAA\n"
                               "-----END PGP PUBLIC KEY BLOCK-----\n"));
    // Item 16 points at the key file, which each shape that rewrites the command line should
    // attach as application/pgp-keys.
    t.ctx.SetConfigItem(16, key);

    CommandLineOptions base;
    base.to = Destination::Email;
    base.input = QuoteInputName(input);
    // The leading space is kept in the recipients string, which is why each expected command line
    // has two spaces after {E}.
    base.recipients = " 0x1234ABCD";
    base.armour = true;
    base.inputIsText = true;
    base.outputTempFile = t.ctx.OutputTempFile;

    const struct
    {
        const char* name;
        const char* format;
        bool encrypt, sign, decrypt;
        InputSource from;
        MailPlan::Shape shape;
        const char* commandLine; // {E} the entity file, {T} the output file
    } cases[] = {
        {"encrypt", "PGP/MIME", true, false, false, InputSource::File, MailPlan::Shape::Encrypted,
         "-ea {E}  0x1234ABCD -o {T}"},
        {"encrypt and sign", "", true, true, false, InputSource::File, MailPlan::Shape::Encrypted,
         "-esa {E}  0x1234ABCD -o {T}"},
        {"sign only", "pgp/mime", false, true, false, InputSource::File, MailPlan::Shape::Signed,
         "-sba {E}  -o {T}"},
        {"inline", "Inline", true, false, false, InputSource::File, MailPlan::Shape::Inline,
         nullptr},
        {"decrypt", "PGP/MIME", false, false, true, InputSource::File, MailPlan::Shape::Inline,
         nullptr},
        {"armour only", "PGP/MIME", false, false, false, InputSource::File, MailPlan::Shape::Inline,
         nullptr},
        {"package", "PGP/MIME", true, true, false, InputSource::Package, MailPlan::Shape::Package,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.ctx.SetConfigItem(Setting::MailFormat, c.format);
        t.ctx.SetConfigItem(Setting::MailAddKey, "Attachment");
        CommandLineOptions o = base;
        o.encrypt = c.encrypt;
        o.sign = c.sign;
        o.signMode = SignMode::Clearsign;
        o.decrypt = c.decrypt;
        o.from = c.from;
        MailPlan plan;
        QString why;
        ASSERT_TRUE(PlanMail(t.ctx, o, true, &plan, &why)) << why.toStdString();
        EXPECT_EQ(plan.shape, c.shape);
        // Only the Encrypted and Signed shapes rewrite the command line. Inline, decrypt,
        // armour-only and package all leave it unchanged.
        EXPECT_EQ(plan.rewritesCommandLine(), c.commandLine != nullptr);
        if (c.commandLine) {
            QString expected = QString::fromLatin1(c.commandLine);
            // Both paths are quoted only when they contain spaces, matching how MakeCommandLine
            // writes them.
            expected.replace("{E}", QuoteIfSpaced(plan.entityPath))
                .replace("{T}", QuoteIfSpaced(t.ctx.OutputTempFile));
            EXPECT_EQ(MakeCommandLine(o), expected);
            // The entity PGP works on: the text with the tagline, and the key attached.
            EXPECT_EQ(ReadFile(plan.entityPath), plan.entity);
            // The entity file holds the plaintext, so only its owner may read and write it.
            EXPECT_EQ(QFile::permissions(plan.entityPath),
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
            EXPECT_TRUE(plan.taglineInside);
            EXPECT_TRUE(plan.entity.contains("Hello\r\n\r\n")) << plan.entity.constData();
            EXPECT_TRUE(plan.entity.contains("application/pgp-keys"));
            // RemoveMailEntity must delete the file at entityPath once the case is done.
            RemoveMailEntity(plan);
            EXPECT_FALSE(QFile::exists(plan.entityPath));
        }
    }

    // A key file that cannot be read stops the send before PGP runs.
    t.ctx.SetConfigItem(16, work.filePath("missing.asc"));
    CommandLineOptions o = base;
    o.encrypt = true;
    MailPlan plan;
    QString why;
    EXPECT_FALSE(PlanMail(t.ctx, o, false, &plan, &why));
    EXPECT_TRUE(why.startsWith(t.ctx.LangText(Text::MailKeyUnreadable))) << why.toStdString();
    t.ctx.SetConfigItem(Setting::MailAddKey, "No");
    t.ctx.SetConfigItem(16, key);
    // With key attachment off and a missing input file, the failure moves to building the entity.
    // plan and why are reused from the call above.
    o.input = work.filePath("missing.txt");
    EXPECT_FALSE(PlanMail(t.ctx, o, false, &plan, &why));
    EXPECT_TRUE(why.startsWith(t.ctx.LangText(Text::MailEntityFailed))) << why.toStdString();
}

TEST(MailMime, ThePartsLastLineBreakStaysItsOwn)
{
    // The CR LF before a boundary belongs to the boundary: a part ending in a line break
    // keeps it, one without ends without.
    const QByteArray key = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmDMEZ\n"
                           "-----END PGP PUBLIC KEY BLOCK-----\n";
    const struct
    {
        QByteArray entity;
        QByteArray expected;
    } cases[] = {
        {"Content-Type: text/plain\r\n\r\nlast line\r\n", "last line\r\n\r\n--b\r\n"},
        {"Content-Type: text/plain\r\n\r\nno line end", "no line end\r\n--b\r\n"},
    };
    for (const auto& c : cases) {
        const QByteArray mime = WithKeyAttached(c.entity, key, "b");
        EXPECT_TRUE(mime.contains(c.expected)) << mime.constData();
        EXPECT_TRUE(mime.endsWith("-----END PGP PUBLIC KEY BLOCK-----\r\n\r\n--b--\r\n"));
    }
    // The encrypted entity's control part carries "Version: 1" followed by a blank line and then
    // the next boundary.
    const QByteArray encrypted = EncryptedEntity(key, "e");
    EXPECT_TRUE(encrypted.contains("Version: 1\r\n\r\n--e\r\n")) << encrypted.constData();
    EXPECT_TRUE(encrypted.endsWith("-----END PGP PUBLIC KEY BLOCK-----\r\n\r\n--e--\r\n"));
}
