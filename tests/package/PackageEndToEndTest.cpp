// A package sent and received for real: composed on the Package tab, encrypted and signed by GO
// on the Actions page through the build's PGP program on a throw-away GnuPG home, decrypted by
// GO, offered to the viewer, its files extracted and the sender's key added to another keyring.
#include "GpgSupport.h"
#include "PackageTestSupport.h"
#include "RecordingPageServices.h"
#include "actions/ActionsPage.h"
#include "base/PackageFormat.h"
#include "base/ResultFacts.h"
#include "base/Text.h"
#include "package/OpenPackageWindow.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpSession.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Every key pair in these tests is made with this one passphrase, so the same value answers each
// password window.
const QString Passphrase = QStringLiteral("package pass");

// Runs gpg on the given home through RunGpg and returns its exit code; the tests treat 0 as
// success.
int Gpg(const QString& home, const QStringList& args, QByteArray* output = nullptr)
{
    return RunGpg(home, args, output);
}

} // namespace

namespace {

// Records each package call as the base class does, then forwards it to the fixture's package
// page. GO on the Actions page thus reaches the real package page, and the calls can still be
// checked.
class PackagePageServices final : public RecordingPageServices
{
public:
    explicit PackagePageServices(PackageFixture& f) : RecordingPageServices(f.ctx()), m_f(f) {}
    void PackageInput(const QString& recipients, const QString& waitPath) override
    {
        RecordingPageServices::PackageInput(recipients, waitPath);
        m_f.page->PackageInput(recipients, waitPath);
    }
    void PackageCheck(const QString& waitPath, const ResultFacts& facts) override
    {
        RecordingPageServices::PackageCheck(waitPath, facts);
        m_f.page->PackageCheck(waitPath, facts);
    }

private:
    PackageFixture& m_f;
};

} // namespace

TEST(PackageEndToEnd, SendThroughGoReceiveViewExtractAndAddKey)
{
    const QString home = MakeShortGnupgHome();
    const QString otherHome = MakeShortGnupgHome();
    ASSERT_FALSE(home.isEmpty());
    ASSERT_FALSE(otherHome.isEmpty());
    // The caller's PGPPATH is saved and restored at the end, because the test points it at its own
    // home.
    const QByteArray oldPgpPath = qgetenv("PGPPATH");
    qputenv("PGPPATH", home.toLocal8Bit());
    const QString ann = MakeKeyPair(home, "Ann Sender <ann@example.org>", Passphrase);
    const QString bo = MakeKeyPair(home, "Bo Receiver <bo@example.org>", Passphrase);
    ASSERT_FALSE(ann.isEmpty());
    ASSERT_FALSE(bo.isEmpty());

    QTemporaryDir work;
    const QString senderKey = work.filePath("ann.asc");
    ASSERT_EQ(Gpg(home, {"--armor", "--output", senderKey, "--export", ann}), 0);

    // The main window's two pages on one context (the package options are found on the
    // Actions page through the top-level windows); GO reaches the package page as through the
    // window.
    PackageFixture f(true, senderKey);
    PackagePageServices pages(f);
    QWidget window;
    ASSERT_TRUE(QFileInfo(f.ctx().ConfigItem(1)).isExecutable()) << "build pgpcompat first";
    Pgp(f.ctx()).runTimerScale = 1.0;
    auto* actions = new ActionsPage(f.ctx(), &window);
    window.show();
    auto click = [&](const char* name) { actions->findChild<QAbstractButton*>(name)->click(); };
    actions->findChild<QLineEdit*>("commenttext")->setText(f.ctx().ConfigItem(21));
    f.ctx().keySubset.append("Bo Receiver <bo@example.org>", bo);

    // 204,805 bytes from a generator with the fixed seed 11, so every run sends the same content
    // and the extracted file can be compared byte for byte. An empty file is attached too.
    QByteArray binary(200 * 1024 + 5, Qt::Uninitialized);
    QRandomGenerator rng(11);
    for (auto& c : binary)
        c = char(rng.generate());
    WriteFile(work.filePath("figures.bin"), binary);
    WriteFile(work.filePath("empty file"), QByteArray());
    f.compose("Quarterly figures", "Bo,\nthe figures are attached.\nAnn");
    f.attach(work.filePath("figures.bin"));
    f.attach(work.filePath("empty file"));

    // Send: From Package, signed, To File.
    actions->findChild<QTabWidget*>("inputTabs")->setCurrentIndex(2);
    click("signpackage");
    actions->findChild<QTabWidget*>("outputTabs")->setCurrentIndex(0);
    const QString sealed = work.filePath("sent package.asc");
    actions->findChild<QComboBox*>("outputto")->setEditText(sealed);
    AnswerPasswordWindow(Passphrase);
    click("goButton");
    const QStringList sendMessages = f.prompts().messages();
    // Message 58 would mean the sender key was not found; nothing else is expected.
    EXPECT_TRUE(sendMessages.isEmpty()) << sendMessages.join("|").toStdString();
    const QByteArray armoured = ReadFile(sealed);
    ASSERT_TRUE(armoured.startsWith("-----BEGIN PGP MESSAGE-----")) << armoured.left(200).data();
    // Neither the package marker text nor the subject may appear in the clear in the armoured
    // output.
    EXPECT_FALSE(armoured.contains("SLX PACKAGE") || armoured.contains("Quarterly figures"));

    // Receive: From File, Decrypt, To File; the package check offers the viewer.
    f.prompts().clear();
    actions->findChild<QTabWidget*>("inputTabs")->setCurrentIndex(0);
    actions->findChild<QLineEdit*>("inputFile")->setText(sealed);
    click("decrypt");
    const QString received = work.filePath("received.slx");
    actions->findChild<QComboBox*>("outputto")->setEditText(received);
    f.prompts().setNextAnswer(true); // view the package now
    QString subject;
    QStringList listed;
    bool keyAdded = false;
    // Runs while the viewer is open. It reads the subject and the file list, extracts everything,
    // points PGP at otherHome for the key import and then back at home, and closes the viewer so
    // GO can return.
    ViewerWatch watch([&](QDialog& viewer) {
        subject = Child<QLabel>(viewer, "subject")->text();
        listed = Items(Child<QListWidget>(viewer, "attachmentList"));
        Click(viewer, "extractAllButton");
        // The sender's key goes to another keyring.
        SetPgpHome(otherHome);
        f.prompts().setNextAnswer(true); // add the keys listed
        Click(viewer, "addKeyButton");
        // The key counts as added once gpg can list it in otherHome; this is polled for up to 60
        // s.
        keyAdded = WaitUntil(
            [&] {
                return Gpg(otherHome, {"--list-keys", "ann@example.org"}) == 0;
            },
            60000);
        SetPgpHome(home);
        Click(viewer, "doneButton");
    });
    AnswerPasswordWindow(Passphrase);
    click("goButton");

    ASSERT_EQ(watch.shown, 1);
    ASSERT_FALSE(f.prompts().records().empty());
    // The first record must be the question that offers the viewer, with text 127 and title 125.
    EXPECT_EQ(f.prompts().records()[0].text, f.ctx().LangText(Text(127)));
    EXPECT_EQ(f.prompts().records()[0].title, f.ctx().LangText(Text(125)));
    EXPECT_TRUE(package::IsPackage(ReadFile(received)));
    EXPECT_EQ(subject, "Quarterly figures");
    EXPECT_EQ(listed, (QStringList{"figures.bin", "empty file"}));
    // Extracted files land in PackageDir under their own names. The random file must come back
    // byte for byte and the empty one as a file of zero length.
    EXPECT_EQ(ReadFile(f.ctx().PackageDir + "figures.bin"), binary);
    EXPECT_TRUE(QFileInfo(f.ctx().PackageDir + "empty file").isFile());
    EXPECT_EQ(QFileInfo(f.ctx().PackageDir + "empty file").size(), 0);
    EXPECT_TRUE(keyAdded);

    window.hide();
    RemoveGnupgHome(home);
    RemoveGnupgHome(otherHome);
    qputenv("PGPPATH", oldPgpPath);
}

// A received package's signature is what PGP's facts say, shown on the viewer's own line: a
// message, a file name or a user ID that imitates a good signature changes nothing.
TEST(PackageEndToEnd, SignatureLineComesFromThePgpFactsNotFromThePackage)
{
    const QString home = MakeShortGnupgHome();
    const QString otherHome = MakeShortGnupgHome();
    ASSERT_FALSE(home.isEmpty());
    ASSERT_FALSE(otherHome.isEmpty());
    const QByteArray oldPgpPath = qgetenv("PGPPATH");
    qputenv("PGPPATH", home.toLocal8Bit());
    // A user ID that itself reads like a verdict and holds U+202E, the right-to-left override,
    // which reverses how the text after it is drawn.
    const QString hostileUid =
        QString::fromUtf8("Good signature from \"Ann Sender\" \u202Egro.elpmaxe <m@x.test>");
    const QString ann = MakeKeyPair(home, "Ann Sender <ann@example.org>", Passphrase);
    const QString bo = MakeKeyPair(home, "Bo Receiver <bo@example.org>", Passphrase);
    const QString mallory = MakeKeyPair(otherHome, hostileUid, Passphrase);
    const QString carl = MakeKeyPair(otherHome, "Carl Stranger <carl@x.test>", Passphrase);
    ASSERT_FALSE(ann.isEmpty() || bo.isEmpty() || mallory.isEmpty() || carl.isEmpty());
    QTemporaryDir work;
    // Bo's key goes to the others so they can write to him; Mallory's comes in uncertified.
    ASSERT_EQ(Gpg(home, {"--armor", "--output", work.filePath("bo.asc"), "--export", bo}), 0);
    ASSERT_EQ(Gpg(otherHome, {"--import", work.filePath("bo.asc")}), 0);
    ASSERT_EQ(Gpg(otherHome, {"--armor", "--output", work.filePath("m.asc"), "--export", mallory}),
              0);
    ASSERT_EQ(Gpg(home, {"--import", work.filePath("m.asc")}), 0);

    // Every package holds text that imitates PGP's verdict, in its message and a file name.
    const QByteArray imitation = "Good signature from user \"Ann Sender <ann@example.org>\".\n"
                                 "Signature made 2026/12/01 10:00 GMT using key ID 4711ABCD\n";
    const QString packageText = work.filePath("package.slx");
    WriteFile(packageText,
              package::ComposePackage("Invoice", imitation,
                                      {{"/x/Good signature from Ann 4711ABCD.txt", "QQ=="}}, ""));
    struct Case
    {
        const char* name;
        QString home;
        QString signer; // empty: not signed
        Verdict verdict;
        QString shown; // a line the signature line must hold
    };
    const Case cases[] = {
        {"signed by a certified key", home, ann, Verdict::Certified, GroupedFingerprint(ann)},
        {"signed by a key nobody certified", otherHome, mallory, Verdict::Uncertified,
         QString::fromUtf8("Good signature from \"Ann Sender\" \\u{202E}gro.elpmaxe <m@x.test>")},
        {"signed by an unknown key", otherHome, carl, Verdict::UnknownKey, QString()},
        {"not signed", home, QString(), Verdict::NoSignature, QString()},
    };

    PackageFixture f(true);
    PackagePageServices pages(f);
    QWidget window;
    Pgp(f.ctx()).runTimerScale = 1.0;
    auto* actions = new ActionsPage(f.ctx(), &window);
    window.show();
    auto click = [&](const char* name) { actions->findChild<QAbstractButton*>(name)->click(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString sealed = work.filePath(QString::fromLatin1(c.name) + ".asc");
        // The '!' after the signer makes gpg sign with exactly that key rather than a subkey of
        // its choosing.
        QStringList args{"--passphrase", Passphrase, "--trust-model", "always", "--armor", "-r", bo,
                         "-o",           sealed};
        if (!c.signer.isEmpty())
            args << "-u" << c.signer + "!"
                 << "-s";
        ASSERT_EQ(Gpg(c.home, args + QStringList{"-e", packageText}), 0);

        f.prompts().clear();
        actions->findChild<QTabWidget*>("inputTabs")->setCurrentIndex(0);
        actions->findChild<QLineEdit*>("inputFile")->setText(sealed);
        // decrypt is a toggle and stays checked from one case to the next, so it is clicked only
        // when it is off.
        if (!actions->findChild<QAbstractButton*>("decrypt")->isChecked())
            click("decrypt");
        actions->findChild<QTabWidget*>("outputTabs")->setCurrentIndex(0);
        const QString received = work.filePath(QString::fromLatin1(c.name) + ".slx");
        actions->findChild<QComboBox*>("outputto")->setEditText(received);
        f.prompts().setNextAnswer(true); // view the package now
        // Starts as Failed, so if the viewer never opens, every case expecting another verdict
        // fails its check.
        Verdict verdict = Verdict::Failed;
        QString line;
        bool lineShown = false;
        ViewerWatch watch([&](QDialog& viewer) {
            verdict = static_cast<OpenPackageWindow&>(viewer).signatureVerdict();
            auto* label = Child<QLabel>(viewer, "signature");
            line = label->text();
            lineShown = label->isVisible();
            // Each viewer is saved as an image, in TOLVANE_SHOTS or a folder beside the binaries,
            // named after the case with spaces turned into dashes.
            const QString shots =
                qEnvironmentVariable("TOLVANE_SHOTS", BinDir() + "../screenshots/package/");
            QDir().mkpath(shots);
            viewer.grab().save(
                shots + "package-signature-" +
                QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')) + ".png");
            Click(viewer, "doneButton");
        });
        AnswerPasswordWindow(Passphrase);
        click("goButton");
        ASSERT_EQ(watch.shown, 1) << f.prompts().messages().join("|").toStdString();
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_TRUE(lineShown);
        EXPECT_TRUE(line.startsWith(f.ctx().LangText(Text::PackageSignature)))
            << line.toStdString();
        EXPECT_FALSE(line.contains("4711")) << line.toStdString();
        EXPECT_FALSE(line.contains(QChar(0x202E)));
        if (!c.shown.isEmpty()) {
            EXPECT_TRUE(line.contains(c.shown)) << line.toStdString();
        }
    }

    window.hide();
    RemoveGnupgHome(home);
    RemoveGnupgHome(otherHome);
    qputenv("PGPPATH", oldPgpPath);
}

// A package that came encrypted opens in the viewer whatever its name: PGP decrypts it first
// (the key passphrase as for GO) and the signature line comes from PGP's facts. What PGP
// cannot decrypt, and what decrypts to no package, is refused; no plaintext stays behind.
TEST(PackageEndToEnd, OpeningAnEncryptedPackageDecryptsItFirst)
{
    const QString home = MakeShortGnupgHome();
    const QString otherHome = MakeShortGnupgHome();
    ASSERT_FALSE(home.isEmpty() || otherHome.isEmpty());
    const QByteArray oldPgpPath = qgetenv("PGPPATH");
    qputenv("PGPPATH", home.toLocal8Bit());
    const QString ann = MakeKeyPair(home, "Ann Sender <ann@example.org>", Passphrase);
    const QString bo = MakeKeyPair(home, "Bo Receiver <bo@example.org>", Passphrase);
    const QString carl = MakeKeyPair(otherHome, "Carl Stranger <carl@x.test>", Passphrase);
    ASSERT_FALSE(ann.isEmpty() || bo.isEmpty() || carl.isEmpty());

    QTemporaryDir work;
    const QString packageText = work.filePath("package.slx");
    WriteFile(packageText, package::ComposePackage("Sealed figures", "Bo,\r\nsee attached.\r\n",
                                                   {{"figures.txt", "MTIz"}}, ""));
    const QString plainText = work.filePath("letter.txt");
    WriteFile(plainText, "just a letter, no package\n");

    struct Case
    {
        const char* name;
        QString home;      // whose keyring encrypts
        QString recipient; // empty: not encrypted at all
        QString signer;    // empty: not signed
        bool armour;
        QString input;
        bool opens;
        Verdict verdict;
    };
    // Two cases open (armoured and signed, binary and unsigned). Three are refused: encrypted to a
    // key that home lacks, decrypting to plain text, and neither encrypted nor a package. Failed
    // is the verdict whenever nothing opens.
    const Case cases[] = {
        {"armoured, signed, named .slx", home, bo, ann, true, packageText, true,
         Verdict::Certified},
        {"binary, unsigned", home, bo, QString(), false, packageText, true, Verdict::NoSignature},
        {"for a key not in the keyring", otherHome, carl, QString(), true, packageText, false,
         Verdict::Failed},
        {"decrypts to no package", home, bo, QString(), true, plainText, false, Verdict::Failed},
        {"neither encrypted nor a package", home, QString(), QString(), true, plainText, false,
         Verdict::Failed},
    };

    PackageFixture f(true);
    Pgp(f.ctx()).runTimerScale = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every file ends in .slx, so opening it by name is offered whatever it holds.
        const QString sealed = work.filePath(QString::fromLatin1(c.name) + ".slx");
        if (c.recipient.isEmpty()) {
            ASSERT_TRUE(QFile::copy(c.input, sealed));
        } else {
            QStringList args{"--passphrase", Passphrase, "--trust-model", "always", "-r",
                             c.recipient,    "-o",       sealed};
            if (c.armour)
                args << "--armor";
            if (!c.signer.isEmpty())
                args << "-u" << c.signer + "!"
                     << "-s";
            ASSERT_EQ(Gpg(c.home, args + QStringList{"-e", c.input}), 0);
        }

        f.prompts().clear();
        QString subject;
        QStringList listed;
        QString title;
        Verdict verdict = Verdict::Failed;
        QString line;
        ViewerWatch watch([&](QDialog& viewer) {
            subject = Child<QLabel>(viewer, "subject")->text();
            listed = Items(Child<QListWidget>(viewer, "attachmentList"));
            title = viewer.windowTitle();
            verdict = static_cast<OpenPackageWindow&>(viewer).signatureVerdict();
            line = Child<QLabel>(viewer, "signature")->text();
            Click(viewer, "doneButton");
        });
        if (!c.recipient.isEmpty())
            AnswerPasswordWindow(Passphrase);
        // Opened directly through the package page, not through GO. The password window was
        // answered just before only if the file was encrypted.
        f.page->OpenPackageForViewing(sealed);

        EXPECT_EQ(watch.shown, c.opens ? 1 : 0) << f.prompts().messages().join("|").toStdString();
        // The scratch file tvlview.tmp in the app folder must be gone afterwards, whether the
        // package opened or not.
        EXPECT_FALSE(QFileInfo::exists(f.ctx().AppDir + "tvlview.tmp"));
        if (c.opens) {
            EXPECT_TRUE(f.prompts().messages().isEmpty())
                << f.prompts().messages().join("|").toStdString();
            EXPECT_EQ(subject, "Sealed figures");
            EXPECT_EQ(listed, QStringList{"figures.txt"});
            // The window names the file the user opened, not the scratch file.
            EXPECT_TRUE(title.contains(sealed)) << title.toStdString();
            EXPECT_EQ(verdict, c.verdict);
            if (!c.signer.isEmpty()) {
                EXPECT_TRUE(line.contains(GroupedFingerprint(ann))) << line.toStdString();
            }
        } else {
            // A refusal shows exactly one message.
            EXPECT_EQ(f.prompts().messages().size(), 1);
        }
    }

    {
        // Past the bound the viewer reads only after a yes, as after GO: a package of 67 MB,
        // encrypted without compression (so within what PGP may write for its size).
        SCOPED_TRACE("larger than the bound");
        // 67 × 2^20 = 70,254,592 bytes of 'A', which is past the 64 MB bound that the question
        // names.
        const QString big = work.filePath("big.slx");
        WriteFile(big, package::ComposePackage("Big", "m",
                                               {{"zeros.bin", QByteArray(67 << 20, 'A')}}, ""));
        const QString sealed = work.filePath("big sealed.slx");
        ASSERT_EQ(Gpg(home, {"--passphrase", Passphrase, "--trust-model", "always", "-r", bo,
                             "--compress-algo", "none", "-o", sealed, "-e", big}),
                  0);
        // The package in the clear is removed once sealed, so only the encrypted copy remains on
        // disk.
        QFile::remove(big);
        f.prompts().clear();
        // Answering no to the size question: the viewer must not open and the scratch file must
        // not remain.
        f.prompts().setNextAnswer(false);
        ViewerWatch watch([](QDialog& viewer) { Click(viewer, "doneButton"); });
        AnswerPasswordWindow(Passphrase);
        f.page->OpenPackageForViewing(sealed);
        EXPECT_EQ(watch.shown, 0);
        ASSERT_EQ(f.prompts().records().size(), 1u);
        EXPECT_EQ(f.prompts().records()[0].kind, ScriptedPrompts::Kind::Question);
        // The question names the scratch file's path and the bound, 64, in MB.
        EXPECT_EQ(f.prompts().records()[0].text, f.ctx()
                                                     .LangText(Text::OutputTooLargeQuestion)
                                                     .arg(f.ctx().AppDir + "tvlview.tmp", "64"));
        EXPECT_FALSE(QFileInfo::exists(f.ctx().AppDir + "tvlview.tmp"));
    }

    RemoveGnupgHome(home);
    RemoveGnupgHome(otherHome);
    qputenv("PGPPATH", oldPgpPath);
}

TEST(PackageEndToEnd, ACompressionBombIsNeitherWrittenNorRead)
{
    // A message of a few kilobytes expanding to 256 MB: PGP stops at its bound, the viewer
    // reads nothing, nothing stays on the disk.
    const QString home = MakeShortGnupgHome();
    ASSERT_FALSE(home.isEmpty());
    const QByteArray oldPgpPath = qgetenv("PGPPATH");
    qputenv("PGPPATH", home.toLocal8Bit());
    const QString bo = MakeKeyPair(home, "Bo Receiver <bo@example.org>", Passphrase);
    ASSERT_FALSE(bo.isEmpty());
    QTemporaryDir work;
    const QString bomb = work.filePath("bomb.slx");
    QProcess make;
    // 268,435,456 bytes (256 × 2^20) of zeros, compressed with bzip2 before encryption, so the
    // sealed file stays small.
    make.start("sh", {"-c", "head -c 268435456 /dev/zero | gpg --homedir '" + home +
                                "' --batch --trust-model always --compress-algo bzip2 -e -r " + bo +
                                " -o '" + bomb + "'"});
    ASSERT_TRUE(make.waitForFinished(120000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    // Under 1 << 20 bytes (1 MiB) on disk, against 256 MiB once expanded.
    ASSERT_LT(QFileInfo(bomb).size(), 1 << 20);

    PackageFixture f(true);
    Pgp(f.ctx()).runTimerScale = 1.0;
    ViewerWatch watch([](QDialog& viewer) { Click(viewer, "doneButton"); });
    AnswerPasswordWindow(Passphrase);
    // PGP stops decrypting at its bound. The only message says the data expands past 64 MB, the
    // viewer never opens, and no scratch file remains.
    f.page->OpenPackageForViewing(bomb);
    EXPECT_EQ(watch.shown, 0);
    const QStringList messages = f.prompts().messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("expands to more than 64 MB")) << messages[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(f.ctx().AppDir + "tvlview.tmp"));

    RemoveGnupgHome(home);
    qputenv("PGPPATH", oldPgpPath);
}
