// GO from the Actions page for real: the PGP program of the build on a throw-away GnuPG home
// with two key pairs, the passphrase typed into the real password window.
#include "GpgSupport.h"
#include "RecordingPageServices.h"
#include "TestSupport.h"
#include "actions/ActionsPage.h"
#include "actions/InputBrowser.h"
#include "base/Text.h"
#include "pgp/PgpSession.h"
#include "pgp/ResultPanel.h"
#include "pgp/RunRecord.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

const QString kPassphrase = QStringLiteral("correct horse");

QString g_home;
QString g_keyAlice;
QString g_keyBob;

// Runs gpg on the test home.
int Gpg(const QStringList& args, QByteArray* output = nullptr)
{
    return test::RunGpg(g_home, args, output);
}

class GoEndToEnd : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        g_home = test::MakeShortGnupgHome();
        ASSERT_FALSE(g_home.isEmpty());
        qputenv("PGPPATH", g_home.toLocal8Bit());
        g_keyAlice = test::MakeKeyPair(g_home, "Alice Tester <alice@example.org>", kPassphrase);
        g_keyBob = test::MakeKeyPair(g_home, "Bob Tester <bob@example.org>", kPassphrase);
        ASSERT_FALSE(g_keyAlice.isEmpty());
        ASSERT_FALSE(g_keyBob.isEmpty());
    }
    static void TearDownTestSuite() { test::RemoveGnupgHome(g_home); }

    void SetUp() override
    {
        t.load(*dir, true);
        ASSERT_TRUE(QFileInfo(t.ctx.ConfigItem(1)).isExecutable())
            << "build the pgpcompat target first";
        page = std::make_unique<ActionsPage>(t.ctx);
        edit("commenttext")->setText(t.ctx.ConfigItem(21));
        t.ctx.keySubset.append("Alice Tester <alice@example.org>", g_keyAlice);
        t.ctx.keySubset.append("Bob Tester <bob@example.org>", g_keyBob);
    }

    QLineEdit* edit(const char* name) { return page->findChild<QLineEdit*>(name); }
    void click(const char* name) { page->findChild<QAbstractButton*>(name)->click(); }
    void to(int tab) { page->findChild<QTabWidget*>("outputTabs")->setCurrentIndex(tab); }
    void from(int tab) { page->findChild<QTabWidget*>("inputTabs")->setCurrentIndex(tab); }
    void output(const QString& text) { page->findChild<QComboBox*>("outputto")->setEditText(text); }
    QString file(const QString& name) const { return work.filePath(name); }

    // GO, answering the password window; returns how long GO took in milliseconds.
    qint64 go(bool answerPassphrase = true, const QString& passphrase = kPassphrase)
    {
        if (answerPassphrase)
            test::AnswerPasswordWindow(passphrase);
        QElapsedTimer clock;
        clock.start();
        click("goButton");
        return clock.elapsed();
    }
    QStringList messages() const { return t.prompts.messages(); }

    std::unique_ptr<test::FixtureAppDir> dir = test::MakeFixtureAppDir();
    test::TestContext t;
    std::unique_ptr<ActionsPage> page;
    QTemporaryDir work;
};

const QByteArray kDocument = "Dear Bob,\r\nmeet me at noon.\n\xc3\xa9t\xc3\xa9\n\0binary tail\n";

} // namespace

TEST_F(GoEndToEnd, FileToFileForTwoKeysAndBackByteIdentical)
{
    const QString input = file("plain letter.bin");
    ASSERT_TRUE(test::WriteFile(input, QByteArray(kDocument.constData(), kDocument.size() + 1)));
    edit("inputFile")->setText(input);
    for (const char* box : {"encrypt", "sign", "asciiarmour"})
        click(box);
    output(file("sealed.asc"));
    go();
    EXPECT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    const QByteArray sealed = test::ReadFile(file("sealed.asc"));
    ASSERT_TRUE(sealed.startsWith("-----BEGIN PGP MESSAGE-----")) << sealed.left(200).data();
    QByteArray packets;
    Gpg({"--pinentry-mode", "cancel", "--list-packets", file("sealed.asc")}, &packets);
    EXPECT_EQ(packets.count(":pubkey enc packet:"), 2) << "one for each key of the subset";

    // Back again on the same page: Decrypt to another file.
    t.prompts.clear();
    click("decrypt");
    edit("inputFile")->setText(file("sealed.asc"));
    output(file("opened.bin"));
    go();
    EXPECT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    EXPECT_EQ(test::ReadFile(file("opened.bin")), test::ReadFile(input));
}

TEST_F(GoEndToEnd, FileToClipboardWithTaglineThenClipboardToFile)
{
    const QString input = file("note.txt");
    ASSERT_TRUE(test::WriteFile(input, "Clipboard trip\n"));
    edit("inputFile")->setText(input);
    for (const char* box : {"encrypt", "sign"})
        click(box);
    to(1); // ticks ASCII Armor
    click("addtagline");
    go();
    EXPECT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    const QString tagline = test::ReadFile(t.ctx.ConfigItem(3));
    const QString clip = t.clipboard.text();
    EXPECT_TRUE(clip.startsWith("-----BEGIN PGP MESSAGE-----")) << clip.left(100).toStdString();
    EXPECT_TRUE(clip.endsWith("-----END PGP MESSAGE-----\n\n" + tagline))
        << clip.right(200).toStdString();

    // The armoured text on the clipboard, tagline and all, decrypts back to the file.
    t.prompts.clear();
    from(1);
    click("decrypt");
    to(0);
    output(file("from clipboard.txt"));
    go();
    EXPECT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    EXPECT_EQ(test::ReadFile(file("from clipboard.txt")), QByteArray("Clipboard trip\n"));
}

TEST_F(GoEndToEnd, ClipboardToClipboardDecryptsWithoutTagline)
{
    QByteArray armoured;
    ASSERT_TRUE(test::WriteFile(file("secret.txt"), "secret note\n"));
    ASSERT_EQ(Gpg({"--armor", "--trust-model", "always", "-r", g_keyBob, "-o", file("secret.asc"),
                   "-e", file("secret.txt")}),
              0);
    t.clipboard.setText(test::ReadFile(file("secret.asc")));
    from(1);
    click("decrypt");
    to(1);
    click("addtagline");
    t.prompts.setNextAnswer(false); // no clipboard viewer
    go();
    EXPECT_EQ(t.prompts.texts(), QStringList{t.ctx.LangText(Text(62))});
    EXPECT_EQ(t.clipboard.text(), "secret note\n");
}

TEST_F(GoEndToEnd, ClearSignAndDetachedSignature)
{
    const QString input = file("statement.txt");
    ASSERT_TRUE(test::WriteFile(input, "I said this.\n"));
    edit("inputFile")->setText(input);
    click("sign");
    click("clearsign");
    click("asciiarmour");
    output(file("statement.asc"));
    go();
    EXPECT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    const QByteArray signedText = test::ReadFile(file("statement.asc"));
    EXPECT_TRUE(signedText.startsWith("-----BEGIN PGP SIGNED MESSAGE-----"))
        << signedText.left(100).data();
    EXPECT_TRUE(signedText.contains("I said this."));
    EXPECT_EQ(Gpg({"--verify", file("statement.asc")}), 0);

    t.prompts.clear();
    click("detached");
    click("asciiarmour");
    output(file("statement.sig"));
    go();
    EXPECT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    EXPECT_EQ(Gpg({"--verify", file("statement.sig"), input}), 0);
}

TEST_F(GoEndToEnd, ConventionalEncryptionAsksForItsOwnPassphrase)
{
    const QString input = file("shared.txt");
    ASSERT_TRUE(test::WriteFile(input, "for the club\n"));
    // A kept key passphrase is not used for conventional encryption.
    Pgp(t.ctx).CachedPassphrase = kPassphrase;
    dir->setItem(9, t.ctx.YesText());
    t.ctx.SetConfigItem(9, t.ctx.YesText());
    edit("inputFile")->setText(input);
    click("encrypt");
    click("conventional");
    click("asciiarmour");
    output(file("shared.asc"));
    go(true, "club secret");
    EXPECT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    EXPECT_EQ(Pgp(t.ctx).CachedPassphrase, kPassphrase);
    QByteArray plain;
    ASSERT_EQ(
        Gpg({"--passphrase", "club secret", "-o", file("shared.out"), "-d", file("shared.asc")}),
        0);
    EXPECT_EQ(test::ReadFile(file("shared.out")), QByteArray("for the club\n"));
}

TEST_F(GoEndToEnd, KeepNameDecryptionEndsWhenThePlaintextAppears)
{
    const QString input = file("kept-name.txt");
    ASSERT_TRUE(test::WriteFile(input, "named by the sender\n"));
    ASSERT_EQ(
        Gpg({"--trust-model", "always", "-r", g_keyAlice, "-o", file("kept.pgp"), "-e", input}), 0);
    // The restored file lands in the message's own folder, which the user sees; never among
    // the keys.
    QFile::remove(input);
    page->browser()->setStartDirectory(work.path());
    edit("inputFile")->setText(file("kept.pgp"));
    click("decrypt");
    click("keepname");
    edit("pattern")->setText("*.txt"); // decrypting shows cipher files only
    const qint64 ms = go();
    EXPECT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    EXPECT_LT(ms, 30000) << "GO ended with PGP's output, not with the time-out";
    EXPECT_EQ(test::ReadFile(input), QByteArray("named by the sender\n"));
    EXPECT_FALSE(QFile::exists(g_home + "/kept-name.txt"));
    // The file list was read again and shows it.
    auto* files = page->findChild<QListWidget*>("fileList");
    EXPECT_FALSE(files->findItems("kept-name.txt", Qt::MatchExactly).isEmpty());
}

// Every failing run ends GO when PGP ends (the 64 s run timer is left at full length), with a
// message that names PGP's reason or the true cause, and delivers nothing.
TEST_F(GoEndToEnd, FailuresEndWhenPgpEndsAndSayWhy)
{
    struct Case
    {
        const char* name;
        std::function<void(GoEndToEnd&)> set;
        QString passphrase;
        QString expected; // in the message
        QString output;   // must not exist afterwards
    };
    ASSERT_TRUE(test::WriteFile(file("in.txt"), "text\n"));
    ASSERT_EQ(Gpg({"--armor", "--trust-model", "always", "-r", g_keyBob, "-o", file("c.asc"), "-e",
                   file("in.txt")}),
              0);
    // PGP killed: the real program, ended by SIGTERM as it starts.
    const QString killer = file("killed-pgp.sh");
    ASSERT_TRUE(test::WriteFile(killer, "#!/bin/sh\n\"" + t.ctx.ConfigItem(1).toUtf8() +
                                            "\" \"$@\" & p=$!; kill -TERM $p; wait $p\n"));
    QFile::setPermissions(killer, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    test::ScratchMount full("size=32k");
    test::ScratchMount readOnly("ro,size=32k");
    if (full.mounted)
        test::WriteFile(full.dir.path() + "/filler", QByteArray(64 * 1024, 'x'));
    ASSERT_TRUE(test::WriteFile(file("big.bin"), QByteArray(256 * 1024, 'y')));
    const QString pgp = t.ctx.ConfigItem(1);
    const Case cases[] = {
        {"input file missing",
         [](GoEndToEnd& g) {
             g.edit("inputFile")->setText(g.file("missing.txt"));
             g.click("encrypt");
             g.to(1);
         },
         QString(), "missing.txt", QString()},
        {"recipient matching no key",
         [](GoEndToEnd& g) {
             g.edit("inputFile")->setText(g.file("in.txt"));
             g.click("encrypt");
             g.edit("whichkeys")->setText("0xDEADBEEF");
             g.to(1);
         },
         QString(), "DEADBEEF", QString()},
        {"output directory missing",
         [](GoEndToEnd& g) {
             g.edit("inputFile")->setText(g.file("in.txt"));
             g.click("encrypt");
             g.output(g.file("no/such/dir/out.pgp"));
         },
         QString(), "No such file or directory", file("no/such/dir/out.pgp")},
        {"wrong passphrase",
         [](GoEndToEnd& g) {
             // Forget the passphrases the agent has cached from the runs before.
             QProcess::execute("gpgconf", {"--homedir", g_home, "--kill", "gpg-agent"});
             g.edit("inputFile")->setText(g.file("c.asc"));
             g.click("decrypt");
             g.to(1);
         },
         "wrong passphrase", "pass phrase", QString()},
        {"PGP program missing",
         [](GoEndToEnd& g) {
             g.t.ctx.SetConfigItem(1, g.file("no-pgp-here"));
             g.edit("inputFile")->setText(g.file("in.txt"));
             g.click("encrypt");
             g.to(1);
         },
         QString(), "not found", QString()},
        {"PGP killed",
         [killer](GoEndToEnd& g) {
             g.t.ctx.SetConfigItem(1, killer);
             g.edit("inputFile")->setText(g.file("in.txt"));
             g.click("encrypt");
             g.to(1);
         },
         QString(), "15", QString()},
        {"output folder read-only",
         [&readOnly](GoEndToEnd& g) {
             g.edit("inputFile")->setText(g.file("in.txt"));
             g.click("encrypt");
             g.output(readOnly.dir.path() + "/out.pgp");
         },
         QString(), "Read-only file system", readOnly.dir.path() + "/out.pgp"},
        {"disk full",
         [&full](GoEndToEnd& g) {
             g.edit("inputFile")->setText(g.file("big.bin"));
             g.click("encrypt");
             g.output(full.dir.path() + "/out.pgp");
         },
         QString(), "No space left on device", full.dir.path() + "/out.pgp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.output.isEmpty() && c.output.startsWith(full.dir.path()) && !full.mounted)
            continue; // mounting needs root
        if (!c.output.isEmpty() && c.output.startsWith(readOnly.dir.path()) && !readOnly.mounted)
            continue;
        t.prompts.clear();
        t.ctx.SetConfigItem(1, pgp);
        page.reset();
        page = std::make_unique<ActionsPage>(t.ctx);
        Pgp(t.ctx).runTimerScale = 1.0; // a time-out would take 64 s
        t.clipboard.setText("untouched");
        c.set(*this);
        const qint64 ms = go(!c.passphrase.isEmpty(), c.passphrase);
        EXPECT_LT(ms, 15000) << "GO waited for the time-out";
        ASSERT_EQ(messages().size(), 1) << messages().join("|").toStdString();
        const QString message = messages().first();
        EXPECT_NE(message, t.ctx.LangText(Text(61)));
        EXPECT_TRUE(message.contains(c.expected, Qt::CaseInsensitive)) << message.toStdString();
        EXPECT_EQ(t.clipboard.text(), "untouched");
        if (!c.output.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(c.output));
        }
        // PGP's diagnostics come without control characters.
        for (const QChar ch : message)
            EXPECT_FALSE(ch.unicode() < 0x20 && ch != '\r' && ch != '\n') << int(ch.unicode());
    }
    t.ctx.SetConfigItem(1, pgp);
}

// A GO that writes its output under a bare name puts it beside the input and says so.
TEST_F(GoEndToEnd, SuccessNamesTheFullPathOfTheOutput)
{
    test::RecordingPageServices pages(t.ctx);
    ASSERT_TRUE(test::WriteFile(file("note.txt"), "where did it go\n"));
    edit("inputFile")->setText(file("note.txt"));
    click("encrypt");
    click("asciiarmour");
    output("letter.asc");
    go();
    EXPECT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    const QString expected = file("letter.asc");
    EXPECT_TRUE(QFileInfo::exists(expected)) << expected.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(t.ctx.ConfigItem(15)).absoluteFilePath("letter.asc")));
    EXPECT_EQ(pages.calls.filter("ShowStatus|"),
              QStringList{"ShowStatus|" + t.ctx.LangText(Text(563)) + " " + expected});
    QFile::remove(expected);
}

// A message for the recipient's eyes only is shown by PGP and never written: GO ends as soon as
// PGP has shown it and says where it is, without waiting for an output.
TEST_F(GoEndToEnd, EyesOnlyMessageEndsGoAtOnceWithItsNote)
{
    test::RecordingPageServices pages(t.ctx);
    ASSERT_TRUE(test::WriteFile(file("secret.txt"), "burn after reading\n"));
    ASSERT_EQ(Gpg({"--armor", "--trust-model", "always", "--for-your-eyes-only", "-r", g_keyBob,
                   "-o", file("eyes.asc"), "-e", file("secret.txt")}),
              0);
    edit("inputFile")->setText(file("eyes.asc"));
    click("decrypt");
    output(file("eyes-out.txt"));
    const qint64 ms = go();
    EXPECT_LT(ms, 20000) << "GO waited for an output that never comes";
    EXPECT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    EXPECT_EQ(pages.calls.filter("ShowStatus|"),
              QStringList{"ShowStatus|" + t.ctx.LangText(Text::EyesOnly)});
    EXPECT_FALSE(QFileInfo::exists(file("eyes-out.txt")));
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), (QStringList{"eyes.asc", "secret.txt"}));

    // Only PGP's facts say so: a file name that puts the words into PGP's messages is no such
    // message. PGP refuses the file and GO says why.
    pages.calls.clear();
    const QString named = file("not \"For your eyes only\" at all.asc");
    ASSERT_TRUE(test::WriteFile(named, "plain words, no PGP data\n"));
    emit page->browser()->fileClicked(named);
    go();
    EXPECT_TRUE(pages.calls.filter("ShowStatus|").isEmpty()) << pages.calls.join("|").toStdString();
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].contains("is not a cipher")) << messages()[0].toStdString();
}

TEST_F(GoEndToEnd, DecryptionWithoutIntegrityProtectionOnlyOnPurpose)
{
    ASSERT_TRUE(test::WriteFile(file("in.txt"), "old mail\n"));
    QByteArray out;
    ASSERT_EQ(Gpg({"--armor", "--trust-model", "always", "--rfc2440", "--cipher-algo", "CAST5",
                   "-r", g_keyBob, "-o", file("old.asc"), "-e", file("in.txt")},
                  &out),
              0)
        << out.toStdString();
    click("decrypt");
    edit("inputFile")->setText(file("old.asc"));
    output(file("old.txt"));

    // Refused: the question instead of the time limit's message, and no plaintext.
    t.prompts.setNextAnswer(false);
    go();
    EXPECT_EQ(t.prompts.texts(), QStringList{t.ctx.LangText(Text::NoIntegrityQuestion)});
    EXPECT_FALSE(QFileInfo::exists(file("old.txt")));
    ASSERT_TRUE(CurrentResultPanel());
    EXPECT_EQ(CurrentResultPanel()->findChild<QLabel*>("integrity")->text(),
              t.ctx.LangText(Text::IntegrityNo));

    // Decrypted on purpose: GO runs again with the choice, and the window still says so.
    t.prompts.clear();
    t.prompts.setNextAnswer(true);
    test::AnswerPasswordWindow(kPassphrase);
    go();
    EXPECT_EQ(test::ReadFile(file("old.txt")), "old mail\n");
    EXPECT_EQ(t.prompts.messages(), QStringList{}) << messages().join("|").toStdString();
    EXPECT_EQ(CurrentResultPanel()->findChild<QLabel*>("integrity")->text(),
              t.ctx.LangText(Text::IntegrityNo));
    EXPECT_EQ(CurrentResultPanel()->verdict(), Verdict::NoSignature);

    // A protected message decrypts at once, without the question.
    t.prompts.clear();
    ASSERT_EQ(Gpg({"--armor", "--trust-model", "always", "-r", g_keyBob, "-o", file("new.asc"),
                   "-e", file("in.txt")}),
              0);
    edit("inputFile")->setText(file("new.asc"));
    output(file("new.txt"));
    go();
    EXPECT_TRUE(t.prompts.texts().isEmpty()) << t.prompts.texts().join("|").toStdString();
    EXPECT_EQ(test::ReadFile(file("new.txt")), "old mail\n");
    EXPECT_EQ(CurrentResultPanel()->findChild<QLabel*>("integrity")->text(),
              t.ctx.LangText(Text::IntegrityYes));
}

// The question comes once the first GO has ended (its saved clipboard, plaintext scratch, is
// gone), and Yes runs PGP once more: one question, one further run, not a GO inside the first.
TEST_F(GoEndToEnd, IntegrityQuestionComesAfterTheFirstRunAndYesRunsOnce)
{
    ASSERT_TRUE(test::WriteFile(file("in.txt"), "old mail\n"));
    ASSERT_EQ(Gpg({"--armor", "--trust-model", "always", "--rfc2440", "--cipher-algo", "CAST5",
                   "-r", g_keyBob, "-o", file("old.asc"), "-e", file("in.txt")}),
              0);
    t.clipboard.setText(test::ReadFile(file("old.asc")));
    from(1);
    click("decrypt");
    to(0);
    output(file("old.txt"));

    struct AskedPrompts : ScriptedPrompts
    {
        using ScriptedPrompts::question;
        bool question(const QString& text, const QString& title) override
        {
            seen.push_back({QFileInfo::exists(workFile), run.lock()});
            return ScriptedPrompts::question(text, title);
        }
        struct Seen
        {
            bool workFileThere;
            std::shared_ptr<PgpRunRecord> run;
        };
        QString workFile;
        std::weak_ptr<PgpRunRecord> run;
        std::vector<Seen> seen;
    } prompts;
    prompts.workFile = t.ctx.WorkFile;
    t.ctx.prompts = &prompts;
    prompts.setNextAnswer(true);
    // The first run's record, as GO starts it.
    QTimer noteRun;
    QObject::connect(&noteRun, &QTimer::timeout, [&] {
        if (!prompts.run.lock())
            prompts.run = Pgp(t.ctx).lastRun;
    });
    noteRun.start(5);
    test::AnswerPasswordWindow(kPassphrase);
    go();
    t.ctx.prompts = &t.prompts;

    EXPECT_EQ(test::ReadFile(file("old.txt")), "old mail\n");
    EXPECT_EQ(prompts.texts(), QStringList{t.ctx.LangText(Text::NoIntegrityQuestion)});
    ASSERT_EQ(prompts.seen.size(), 1u);
    EXPECT_FALSE(prompts.seen[0].workFileThere) << "asked while the first GO was still on";
    ASSERT_TRUE(prompts.seen[0].run);
    // PGP ran twice: the run after the question has a record of its own.
    ASSERT_TRUE(Pgp(t.ctx).lastRun);
    EXPECT_NE(Pgp(t.ctx).lastRun, prompts.seen[0].run);
    EXPECT_FALSE(QFileInfo::exists(t.ctx.WorkFile));
}

// GO again while the first GO's PGP still runs (held up by a slow gpg): the first PGP ends with
// all it started, its output never comes and nothing of it is delivered; the second GO runs as
// usual.
TEST_F(GoEndToEnd, GoAgainEndsThePgpStillRunning)
{
    QTemporaryDir bin;
    const QString slow = bin.filePath("slow");
    ASSERT_TRUE(test::WriteFile(bin.filePath("gpg"), "#!/bin/sh\n[ -e '" + slow.toUtf8() +
                                                         "' ] && sleep 60\n"
                                                         "exec /usr/bin/gpg \"$@\"\n"));
    QFile::setPermissions(bin.filePath("gpg"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(test::WriteFile(slow, ""));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit() + ":" + path);
    ASSERT_TRUE(test::WriteFile(file("first.txt"), "first\n"));
    ASSERT_TRUE(test::WriteFile(file("second.txt"), "second\n"));
    edit("inputFile")->setText(file("first.txt"));
    for (const char* box : {"encrypt", "asciiarmour"})
        click(box);
    output(file("first.asc"));

    // Once the first PGP and the slow gpg run: GO again, at normal speed.
    QList<test::SeenProcess> seen;
    QStringList names;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const auto run = Pgp(t.ctx).lastRun;
        if (!run || run->shellPid() < 0)
            return;
        names.clear();
        seen = test::ProcessTreeOf(run->shellPid());
        for (const test::SeenProcess& p : std::as_const(seen))
            names << p.name;
        if (!names.contains("pgpcompat") || !names.contains("sleep"))
            return;
        watch.stop();
        QFile::remove(slow);
        edit("inputFile")->setText(file("second.txt"));
        output(file("second.asc"));
        go(false);
    });
    watch.start(50);
    const qint64 ms = go(false);
    qputenv("PATH", path);

    EXPECT_LT(ms, 45000);
    EXPECT_TRUE(names.contains("pgpcompat") && names.contains("sleep"))
        << names.join(", ").toStdString();
    EXPECT_TRUE(test::WaitUntil([&] { return test::StillRunning(seen).isEmpty(); }, 5000))
        << test::StillRunning(seen).join(", ").toStdString();
    EXPECT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    EXPECT_TRUE(test::ReadFile(file("second.asc")).startsWith("-----BEGIN PGP MESSAGE-----"));
    EXPECT_FALSE(QFile::exists(file("first.asc")));
}

// A PGP 2.6 user's old message, encrypted to their own 2.6 key and signed by a correspondent's
// (material made from the standards by pgpcompat's script): GO opens it, the result window says
// what it is, and the 2.6 rings stay as they were.
TEST_F(GoEndToEnd, APgp26MessageOpensAndSaysWhatItIs)
{
    const QString home = test::MakeShortGnupgHome();
    ASSERT_FALSE(home.isEmpty());
    QProcess make;
    make.start("python3", {PGP2_MATERIAL_SCRIPT, file("pgp2")});
    ASSERT_TRUE(make.waitForFinished(120000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    for (const char* ring : {"pubring.pgp", "secring.pgp"})
        ASSERT_TRUE(QFile::copy(file("pgp2/") + ring, home + "/" + ring));
    const QByteArray pubring = test::ReadFile(home + "/pubring.pgp");
    const QByteArray secring = test::ReadFile(home + "/secring.pgp");

    qputenv("PGPPATH", home.toLocal8Bit());
    click("decrypt");
    edit("inputFile")->setText(file("pgp2/encsigned.asc"));
    output(file("old.txt"));
    go(true, "pat pass");
    qputenv("PGPPATH", g_home.toLocal8Bit());
    // GO ends when the output is there; PGP's own end comes a moment later.
    const auto run = Pgp(t.ctx).lastRun;
    ASSERT_TRUE(run);
    QElapsedTimer clock;
    clock.start();
    while (!run->finished() && clock.elapsed() < 60000)
        QTest::qWait(20);
    EXPECT_EQ(run->exitStatus(), 0);

    EXPECT_EQ(test::ReadFile(file("old.txt")), "to Pat, signed by Quinn\n");
    EXPECT_TRUE(t.prompts.texts().isEmpty()) << t.prompts.texts().join("|").toStdString();
    ResultPanel* panel = CurrentResultPanel();
    ASSERT_TRUE(panel);
    // Good, and no more than that: the key is not certified, and the signature is MD5.
    EXPECT_EQ(panel->verdict(), Verdict::Uncertified);
    EXPECT_EQ(panel->findChild<QLabel*>("signer")->text(), "Quinn Legacy <quinn@legacy.example>");
    EXPECT_TRUE(panel->findChild<QLabel*>("stateLine")
                    ->text()
                    .endsWith("\n" + t.ctx.LangText(Text::LegacySignatureNote)));
    EXPECT_EQ(panel->findChild<QLabel*>("integrity")->text(),
              t.ctx.LangText(Text::LegacyNoIntegrity));
    EXPECT_EQ(test::ReadFile(home + "/pubring.pgp"), pubring);
    EXPECT_EQ(test::ReadFile(home + "/secring.pgp"), secring);
    if (const QString shots = qEnvironmentVariable("TOLVANE_SHOTS"); !shots.isEmpty()) {
        QApplication::processEvents();
        panel->grab().save(shots + "/go-pgp26-result.png");
    }

    // Without GnuPG 1.4 (the package only recommends gnupg1), GO says what to install.
    qputenv("PGPPATH", home.toLocal8Bit());
    qputenv("PGPCOMPAT_GPG1", "/nonexistent/gpg1");
    t.prompts.clear();
    output(file("old2.txt"));
    go(true, "pat pass");
    qunsetenv("PGPCOMPAT_GPG1");
    qputenv("PGPPATH", g_home.toLocal8Bit());
    ASSERT_EQ(messages().size(), 1) << messages().join("|").toStdString();
    EXPECT_TRUE(messages().first().contains("install the gnupg1 package"))
        << messages().first().toStdString();
    EXPECT_FALSE(QFileInfo::exists(file("old2.txt")));

    // The 2.6 key taken as a recipient (as from the key tree): GO encrypting to it is refused,
    // saying why and what to do, and nothing is written.
    const QByteArray facts = test::ReadFile(file("pgp2/facts.txt"));
    const qsizetype at = facts.indexOf("pat_keyid=");
    ASSERT_GE(at, 0);
    const QString patId = QString::fromLatin1(facts.mid(at + 10 + 8, 8));
    ASSERT_TRUE(test::WriteFile(file("new.txt"), "new text\n"));
    qputenv("PGPPATH", home.toLocal8Bit());
    t.prompts.clear();
    t.ctx.keySubset.clear();
    t.ctx.keySubset.append("Pat Legacy <pat@legacy.example>", patId);
    click("encrypt");
    edit("inputFile")->setText(file("new.txt"));
    output(file("new.asc"));
    go(false);
    qputenv("PGPPATH", g_home.toLocal8Bit());
    ASSERT_EQ(messages().size(), 1) << messages().join("|").toStdString();
    EXPECT_TRUE(messages().first().contains("is a PGP 2.x key"))
        << messages().first().toStdString();
    EXPECT_TRUE(messages().first().contains("ask its owner for a current key."))
        << messages().first().toStdString();
    EXPECT_FALSE(QFileInfo::exists(file("new.asc")));
    EXPECT_EQ(test::ReadFile(home + "/pubring.pgp"), pubring);
    EXPECT_EQ(test::ReadFile(home + "/secring.pgp"), secring);
    test::RemoveGnupgHome(home);
}
