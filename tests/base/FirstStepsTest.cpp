// What a new user meets first: the output name GO proposes and where a bare name goes, whether
// a message needs the passphrase before PGP reads it, and the subset kept between runs.
#include "base/AppContext.h"
#include "base/CommandLine.h"
#include "base/MessageHead.h"
#include "base/OutputName.h"
#include "base/SubsetStore.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

OutputNameRun RunOf(const char* letters)
{
    OutputNameRun r;
    const QString l = QString::fromLatin1(letters);
    r.encrypt = l.contains('e');
    r.sign = l.contains('s');
    r.detached = l.contains('b');
    r.clearsign = l.contains('c');
    r.armour = l.contains('a');
    r.decrypt = l.contains('d');
    return r;
}

} // namespace

TEST(OutputName, ProposedForEachRun)
{
    const struct
    {
        const char* input;
        const char* run; // e encrypt, s sign, b detached, c clear-signed, a armour, d decrypt
        const char* proposed;
    } cases[] = {
        {"/home/u/notes.txt", "ea", "notes.txt.asc"},
        {"/home/u/notes.txt", "e", "notes.txt.pgp"},
        {"/home/u/notes.txt", "es", "notes.txt.pgp"},
        {"/home/u/notes.txt", "sc", "notes.txt.asc"}, // clear-signed text is armoured
        {"/home/u/notes.txt", "sb", "notes.txt.sig"},
        {"/home/u/notes.txt", "sba", "notes.txt.asc"},
        {"/home/u/notes.txt", "a", "notes.txt.asc"}, // armour alone
        {"/home/u/notes.txt", "", ""},               // nothing to do, nothing proposed
        {"/home/u/notes.txt.asc", "d", "notes.txt"},
        {"/home/u/notes.txt.PGP", "d", "notes.txt"},
        {"/home/u/report.gpg", "d", "report"},
        {"/home/u/letter.slx", "d", "letter (decrypted).slx"}, // never the input's own name
        {"/home/u/message", "d", "message (decrypted)"},
        {"/home/u/.asc", "d", ".asc (decrypted)"}, // a hidden file: nothing left to strip to
        {"", "ea", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.run);
        EXPECT_EQ(ProposedOutputName(c.input, RunOf(c.run), " (decrypted)"), c.proposed);
    }
}

TEST(OutputName, ProposalNeverNamesAnExistingFile)
{
    const QSet<QString> there = {"/d/notes.txt", "/d/notes (2).txt", "/d/a.txt.asc", "/d/.profile"};
    const auto exists = [&](const QString& path) { return there.contains(path); };
    const struct
    {
        const char* name;
        const char* free;
    } cases[] = {
        {"new.txt", "new.txt"},
        {"notes.txt", "notes (3).txt"},
        {"notes (2).txt", "notes (3).txt"}, // not "notes (2) (2).txt"
        {"a.txt.asc", "a (2).txt.asc"},     // before the first extension: the endings stay
        {".profile", ".profile (2)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FreeOutputName("/d", c.name, exists), c.free);
        EXPECT_EQ(FreeOutputName("/d/", c.name, exists), c.free);
    }
}

TEST(OutputName, BareNameGoesBesideTheInput)
{
    EXPECT_EQ(OutputFolder(true, "/home/u/docs/a.txt", "/elsewhere", "/tmp/t/"), "/home/u/docs/");
    // The clipboard has no folder: the one the browser shows.
    EXPECT_EQ(OutputFolder(false, "/home/u/docs/a.txt", "/home/u/shown", "/tmp/t/"),
              "/home/u/shown/");
    // A relative input name is resolved by PGP in its home: not a folder the user sees.
    EXPECT_EQ(OutputFolder(true, "a.txt", "/home/u/shown/", "/tmp/t/"), "/home/u/shown/");
    EXPECT_EQ(OutputFolder(false, "", "", "/tmp/t/"), "/tmp/t/");

    // The command line and GO's wait path follow it; a name with a folder stays where it says.
    CommandLineOptions o;
    o.tempDirSetting = "/tmp/t/";
    o.outputFolder = "/home/u/docs/";
    o.outputBox = "a.txt.asc";
    EXPECT_EQ(OutputPathOf(o), "/home/u/docs/a.txt.asc");
    o.outputBox = "/srv/out.asc";
    EXPECT_EQ(OutputPathOf(o), "/srv/out.asc");
    o.outputBox = "a.asc";
    o.outputFolder.clear(); // no folder known: Setting::TempDir, as before
    EXPECT_EQ(OutputPathOf(o), "/tmp/t/a.asc");
}

TEST(MessageHead, OnlyEncryptedMessagesNeedThePassphraseOrCountAsEncrypted)
{
    const auto armoured = [](const QByteArray& packets) {
        return "Some mail text\n-----BEGIN PGP MESSAGE-----\nComment: x\n\n" + packets.toBase64() +
               "\n=abcd\n-----END PGP MESSAGE-----\n";
    };
    const struct
    {
        const char* name;
        QByteArray head;
        bool needs;
        bool encrypted; // what opening a package decrypts first
    } cases[] = {
        {"clear-signed text", "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nhi\n", false,
         false},
        {"clear-signed text after mail headers", "From: a\n\n-----BEGIN PGP SIGNED MESSAGE-----\n",
         false, false},
        {"an armoured signature", "-----BEGIN PGP SIGNATURE-----\n\niQ==\n", false, false},
        {"armoured: session key for a key", armoured("\xc1\x0e\x03\x01\x02\x03"), true, true},
        {"armoured: session key for a passphrase", armoured("\x8c\x0d\x04\x09"), true, true},
        {"armoured: a signed message", armoured("\x90\x0d\x03\x00\x08\x01"), false, false},
        {"armoured: compressed", armoured("\xa3\x01\x78\x9c\x01\x02"), false, false},
        {"binary: session key (new format)", "\xc1\x0e\x03", true, true},
        {"binary: encrypted, integrity protected", "\xd2\x40\x01", true, true},
        {"binary: one-pass signature (old format)", "\x90\x0d\x03", false, false},
        {"binary: literal data", "\xcb\x0a\x62", false, false},
        {"a marker inside a line is no armour", "x -----BEGIN PGP SIGNED MESSAGE-----\n", true,
         false},
        {"text that is no message", "hello world", true, false},
        {"empty", "", true, false},
        {"a key block", "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nxjM=\n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageNeedsPassphrase(c.head), c.needs);
        EXPECT_EQ(MessageIsEncrypted(c.head), c.encrypted);
    }
}

TEST(SubsetStore, KeptBetweenRunsAndReadSafely)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("subset.txt");
    {
        AppContext ctx;
        KeepSubsetIn(ctx, path); // no file yet: an empty subset
        EXPECT_EQ(ctx.keySubset.size(), 0);
        ctx.keySubset.append("Ann <ann@example.org>", "1234ABCD");
        ctx.keySubset.append("Bob\nInjected: line", "89ef0123");
        ctx.keySubset.removeAt(0);
        ctx.keySubset.append("Ann <ann@example.org>", "1234ABCD");
    }
    EXPECT_EQ(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    AppContext next;
    KeepSubsetIn(next, path);
    ASSERT_EQ(next.keySubset.size(), 2);
    EXPECT_EQ(next.keySubset.entries()[0].keyId, "89EF0123");
    EXPECT_EQ(next.keySubset.entries()[0].userId, "Bob Injected: line"); // one line, one entry
    EXPECT_EQ(next.keySubset.entries()[1].userId, "Ann <ann@example.org>");

    // Lines that are no entry are left out: no key id, a longer id, no tab, a comment.
    const auto entries = ParseSubset("XYZ12345\tx\r\n1234ABCD0\ty\r\n1234ABCD z\r\n; c\r\n"
                                     "\r\nDEADBEEF\tDee\r\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].keyId, "DEADBEEF");
}
