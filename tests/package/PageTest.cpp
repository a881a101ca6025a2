// The Package tab and the viewer window, driven through their controls on offscreen windows.
#include "GpgSupport.h"
#include "PackageTestSupport.h"
#include "PacketWriter.h"
#include "base/FileEncoder.h"
#include "base/KeyData.h"
#include "base/PackageFormat.h"
#include "base/ResultFacts.h"
#include "base/Text.h"
#include "pgp/PgpSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Armoured text written to the key file; the first test expects the saved package to carry these
// bytes unchanged as its key part.
const QByteArray KeyBlock = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmDMEZsender\n=abcd\n"
                            "-----END PGP PUBLIC KEY BLOCK-----\n";

// Gives the same bytes for the same size and seed, so a test can compare what it wrote with what
// comes back. A size of zero gives an empty array.
QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    // Left uninitialised because the loop below overwrites every byte; char() keeps only the low
    // eight bits of each 32-bit value from generate().
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(rng.generate());
    return bytes;
}

// Writes a package straight from the writer, for viewer tests on hand-made packages.
QString WritePackage(const QString& path, const QList<package::Attachment>& attachments,
                     const QByteArray& key = QByteArray(), const QByteArray& message = "msg")
{
    // Goes straight through ComposePackage with the subject fixed to "Subject", bypassing the
    // page. The path is returned so a call can be used where the package path is needed.
    WriteFile(path, package::ComposePackage("Subject", message, attachments, key));
    return path;
}

} // namespace

// Saves through the page's controls and compares the file byte for byte with what ComposePackage
// makes from the file names, the CRLF message and the key file. It then clears the page and loads
// the file back.
TEST(PackagePage, SavesComposedPackageThatReadsBack)
{
    QTemporaryDir files;
    const QString keyPath = files.path() + "/pubkey.asc";
    WriteFile(keyPath, KeyBlock);
    // The fixture sets this path as the key file before the context loads, so saving reads
    // KeyBlock from it.
    PackageFixture f(false, keyPath);
    const QString a = files.path() + "/a.txt", b = files.path() + "/b.bin";
    WriteFile(a, "hello");
    // 300 seeded random bytes make the second attachment binary, so the encoded body differs from
    // the raw file.
    WriteFile(b, RandomBytes(300, 1));
    // The subject is left empty and the message uses a bare LF; the expected package below has
    // CRLF in its place.
    f.compose("", "first line\nsecond line");
    f.attach(a);
    f.attach(b);
    f.attach(a); // duplicates are allowed and give two blocks

    // The page appends ".slx" to whatever name the dialog returns, even one already ending in
    // ".slx". ReadFile below reads that doubled name, so the write really landed there.
    const QString saved = f.save(f.ctx().PackageDir + "trip.slx");
    EXPECT_TRUE(saved.endsWith("trip.slx.slx"));
    // A successful save reports exactly one message, text 143, and nothing else.
    EXPECT_EQ(f.prompts().messages(), QStringList{f.ctx().LangText(Text(143))});
    // Masks the group-read and other-read bits; both must be clear on the saved package.
    EXPECT_EQ(QFileInfo(saved).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    // Each attachment is stored under its file's name only: no user or folder names.
    const QByteArray text = ReadFile(saved);
    // Only the last path component, UTF-8 encoded, is expected in the package; the folder part is
    // checked below to be absent.
    const QByteArray aName = QFileInfo(a).fileName().toUtf8();
    const QByteArray bName = QFileInfo(b).fileName().toUtf8();
    // Attachments keep their order and the duplicate; the message's LF has become CRLF; the
    // subject stays empty exactly as composed.
    const QByteArray expected =
        package::ComposePackage("", "first line\r\nsecond line",
                                {{aName, FileEncoder::EncodeBytes("hello")},
                                 {bName, FileEncoder::EncodeBytes(ReadFile(b))},
                                 {aName, FileEncoder::EncodeBytes("hello")}},
                                KeyBlock);
    // The temporary folder's path must appear nowhere in the saved bytes.
    EXPECT_FALSE(text.contains(QFileInfo(a).path().toUtf8()));
    EXPECT_EQ(text, expected);
    // The selection rests on the last attachment written.
    EXPECT_EQ(Child<QListWidget>(*f.page, "attachmentList")->currentRow(), 2);

    // Clear, then load it back for editing.
    Click(*f.page, "clearButton");
    // Clear empties both the attachment list and the subject field.
    EXPECT_EQ(Child<QListWidget>(*f.page, "attachmentList")->count(), 0);
    EXPECT_TRUE(Child<QLineEdit>(*f.page, "packageSubject")->text().isEmpty());
    f.prompts().setNextFile(saved);
    Click(*f.page, "loadButton");
    // The package was saved with an empty subject, yet loading shows "SLX Package" in the subject
    // field.
    EXPECT_EQ(Child<QLineEdit>(*f.page, "packageSubject")->text(), "SLX Package");
    // After loading, the list shows the stored names, not the original full paths that were
    // attached.
    EXPECT_EQ(Items(Child<QListWidget>(*f.page, "attachmentList")),
              (QStringList{aName, bName, aName}));
    // The CRLF stored in the package comes back as LF in the editor.
    EXPECT_EQ(Child<QPlainTextEdit>(*f.page, "compose")->toPlainText(), "first line\nsecond line");
}

// A missing attachment and a missing key file each give a message in attachment-then-key order,
// and the save still writes the package and reports success.
TEST(PackagePage, MissingAttachmentAndKeyFileAreReportedAndSavingGoesOn)
{
    // A key file path that cannot exist, passed to the fixture.
    PackageFixture f(false, "/nonexistent/key.asc");
    const QString gone = f.dir() + "gone.txt";
    f.attach(gone);
    // Saves as "p.slx" in the fixture directory.
    const QString saved = f.save(f.dir() + "p");
    const QStringList messages = f.prompts().messages();
    ASSERT_EQ(messages.size(), 3);
    // The first message carries the system's reason text and ends with the full path that was
    // attached.
    EXPECT_TRUE(messages[0].contains("No such file")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith(gone));
    // The key file problem is text 58 followed by a space and the path exactly as configured.
    EXPECT_EQ(messages[1], f.ctx().LangText(Text(58)) + " /nonexistent/key.asc");
    EXPECT_EQ(messages[2], f.ctx().LangText(Text(143)));
    const QByteArray text = ReadFile(saved);
    // The missing file still gets its own block: after the name marker comes an ERROR FINDING FILE
    // line naming only the file, then a blank line and block 1's end marker.
    EXPECT_TRUE(text.contains("END NAME\r\nERROR FINDING FILE gone.txt\r\n\r\n----END ATT 1----"));
}

// A target folder that does not exist gives one message starting with text 56, and the success
// text 143 never appears.
TEST(PackagePage, UnwritableTargetIsReportedNotClaimedAsSaved)
{
    PackageFixture f;
    f.save(f.dir() + "no/such/dir/p");
    const QStringList messages = f.prompts().messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(f.ctx().LangText(Text(56))));
    EXPECT_FALSE(messages.contains(f.ctx().LangText(Text(143))));
}

TEST(PackagePage, RemoveAndCancelledDialogs)
{
    PackageFixture f;
    auto* list = Child<QListWidget>(*f.page, "attachmentList");
    f.attach("/x/one");
    f.attach("/x/two");
    f.attach("/x/three");
    // An empty name from the scripted file dialog stands for a cancelled dialog; the count below
    // shows it added no row.
    f.attach(QString()); // a cancelled dialog adds nothing
    EXPECT_EQ(list->count(), 3);

    // With nothing selected a double-click removes nothing.
    list->setCurrentRow(-1);
    // With no current row, a double-click must remove nothing wherever it lands in the viewport.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(2, 300));
    EXPECT_EQ(list->count(), 3);

    // The click first makes row 1 current; the double-click at the same point then removes that
    // row, leaving rows one and three.
    const QRect second = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    // The list holds the paths exactly as attached; these names are never checked on disk here.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(Items(list), (QStringList{"/x/one", "/x/three"}));

    list->setCurrentRow(0);
    // Delete removes the current row, here row 0.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Items(list), QStringList{"/x/three"});

    // Cancelled save and load dialogs do nothing.
    Click(*f.page, "saveButton");
    Click(*f.page, "loadButton");
    EXPECT_TRUE(f.prompts().messages().isEmpty());
    EXPECT_EQ(list->count(), 1);
}

// A file that is not a package, and a package whose count promises more blocks than it holds, each
// stop the load with one message.
TEST(PackagePage, LoadingForEditingStopsOnBadPackages)
{
    PackageFixture f;
    auto* list = Child<QListWidget>(*f.page, "attachmentList");
    auto* compose = Child<QPlainTextEdit>(*f.page, "compose");
    const QString notPackage = f.dir() + "notes.slx";
    // Starts with a SUB: line but carries no package markers.
    WriteFile(notPackage, "SUB:looks like one\r\nbut has no markers\r\n");
    f.attach("/kept/by/nobody");
    compose->setPlainText("unchanged");
    f.prompts().setNextFile(notPackage);
    Click(*f.page, "loadButton");
    // The first message must match this text word for word.
    EXPECT_EQ(f.prompts().messages().value(0),
              "This is not a proper SLX package, or it is a SLX with the identifying information "
              "removed. Please try this operation again with an intact SLX package.");
    // The list is already empty, so the earlier attachment is gone even though the load fails.
    EXPECT_EQ(list->count(), 0);
    // The subject is still taken from the SUB: line before the load stops.
    EXPECT_EQ(Child<QLineEdit>(*f.page, "packageSubject")->text(), "looks like one");
    // The message editor keeps its text when the load stops.
    EXPECT_EQ(compose->toPlainText(), "unchanged");

    // A count larger than the blocks present: the blocks found stay listed, then "Error".
    f.prompts().clear();
    // A valid one-block package whose attachment count is raised from 1 to 3, so the reader runs
    // out of blocks.
    QByteArray text = package::ComposePackage("S", "m", {{"/a/first", "QQ=="}}, "");
    text.replace("ATT: 1", "ATT: 3");
    WriteFile(f.dir() + "short.slx", text);
    f.prompts().setNextFile(f.dir() + "short.slx");
    Click(*f.page, "loadButton");
    // A short count gives the bare message "Error" and nothing else.
    EXPECT_EQ(f.prompts().messages(), QStringList{"Error"});
    // The one block that was read stays listed, and the message text is not replaced.
    EXPECT_EQ(Items(list), QStringList{"/a/first"});
    EXPECT_EQ(compose->toPlainText(), "unchanged");
}

// --- the viewer ---

TEST(PackageViewer, BinaryAttachmentsRoundTripThroughSaveViewAndExtract)
{
    // Source files live in a temporary folder; extraction writes into the context's PackageDir
    // instead.
    QTemporaryDir files;
    PackageFixture f;
    // Sizes 0, 1 and 1 MiB cover an empty body, a single byte and a large body.
    const std::pair<const char*, qsizetype> sizes[] = {
        {"empty.bin", 0}, {"one.bin", 1}, {"mega.bin", 1024 * 1024}};
    QList<QByteArray> contents;
    for (const auto& [name, size] : sizes) {
        // Seeds are size + 3, so 3, 4 and 1048579, giving each file different bytes.
        contents << RandomBytes(size, quint32(size) + 3);
        WriteFile(files.path() + "/" + name, contents.last());
        f.attach(files.path() + "/" + name);
    }
    f.compose("Three files", "See attached.");
    const QString saved = f.save(f.dir() + "bin");
    // Cleared so that only the viewer's messages are counted below.
    f.prompts().clear();

    QString caption, subject, message;
    QStringList listed;
    // Runs from the watch's timer while the modal viewer's event loop runs; clicking Done closes
    // the viewer and lets the View click below return.
    ViewerWatch watch([&](QDialog& viewer) {
        caption = viewer.windowTitle();
        subject = Child<QLabel>(viewer, "subject")->text();
        message = Child<QPlainTextEdit>(viewer, "message")->toPlainText();
        listed = Items(Child<QListWidget>(viewer, "attachmentList"));
        Click(viewer, "extractAllButton");
        Click(viewer, "doneButton");
    });
    f.prompts().setNextFile(saved);
    // The View button takes its path from the scripted file dialog, here the package just saved.
    Click(*f.page, "viewButton");
    ASSERT_EQ(watch.shown, 1);
    // The viewer's caption is text 123 followed by the package path in square brackets.
    EXPECT_EQ(caption, f.ctx().LangText(Text(123)) + " [" + saved + "]");
    EXPECT_EQ(subject, "Three files");
    EXPECT_EQ(message, "See attached.");
    EXPECT_EQ(listed, (QStringList{"empty.bin", "one.bin", "mega.bin"}));
    // Extract All reports one message: text 116, a space and the directory written to.
    EXPECT_EQ(f.prompts().messages(),
              QStringList{f.ctx().LangText(Text(116)) + " " + f.ctx().PackageDir});
    // Each attachment is written under its stored name in PackageDir, and its bytes must equal the
    // original.
    for (int i = 0; i < 3; ++i) {
        const QString out = f.ctx().PackageDir + sizes[i].first;
        ASSERT_TRUE(QFileInfo::exists(out)) << out.toStdString();
        EXPECT_EQ(ReadFile(out), contents[i]) << sizes[i].first;
    }
}

// Stored names are cut to their last component, with '/' or '\\' as separators. Names that come
// out as ".", ".." or empty are listed but refused, and nothing is written outside PackageDir.
TEST(PackageViewer, HostileNamesStayInsideThePackageDirectory)
{
    PackageFixture f;
    const QString pkgDir = f.ctx().PackageDir;
    const QByteArray body = FileEncoder::EncodeBytes("payload");
    struct Case
    {
        QByteArray stored;
        QString listed;  // what the list shows
        QString written; // file expected in the package directory, empty when refused
    };
    // Cases: a relative path with "..", an absolute path inside the fixture, a backslash path, and
    // names ending in "..", ending in ".", ending in a separator, and a bare "..".
    const QList<Case> cases{
        {"../../escape.txt", "escape.txt", "escape.txt"},
        {(f.dir() + "abs/job").toUtf8(), "job", "job"},
        {"..\\..\\Windows\\evil.dll", "evil.dll", "evil.dll"},
        {"C:\\docs\\..", "..", ""},
        {"dir/.", ".", ""},
        {"folder\\", "", ""},
        {"..", "..", ""},
    };
    QList<package::Attachment> attachments;
    for (const Case& c : cases)
        attachments.append({c.stored, body});
    // The package lies in the program directory, so the snapshot below includes it before and
    // after extraction.
    const QString pkg = WritePackage(f.dir() + "hostile.slx", attachments);
    // The package directory lies two levels below the fixture's program directory.
    const QString outside = f.dir();
    // Snapshot of every entry under the program directory, so a file written anywhere inside it
    // shows up in the difference.
    const QStringList before = FilesBelow(outside);

    QStringList listed;
    ViewerWatch watch([&](QDialog& viewer) {
        listed = Items(Child<QListWidget>(viewer, "attachmentList"));
        Click(viewer, "extractAllButton");
        Click(viewer, "doneButton");
    });
    // Opens the viewer directly with a path, bypassing the file dialog.
    f.page->OpenPackageForViewing(pkg);
    ASSERT_EQ(watch.shown, 1);

    // Builds the expectations from the cases: one refusal message per refused name, in case order,
    // and one new absolute path per written name.
    QStringList expectedListed, expectedNew, refusedMessages;
    for (const Case& c : cases) {
        expectedListed << c.listed;
        // A refusal is text 113, a blank line in CRLF and the name as listed, e.g. "..\\" for the
        // bare "..".
        if (c.written.isEmpty())
            refusedMessages << f.ctx().LangText(Text(113)) + "\r\n\r\n" + c.listed;
        else
            expectedNew << QFileInfo(pkgDir + c.written).absoluteFilePath();
    }
    EXPECT_EQ(listed, expectedListed);
    // Removing every earlier entry leaves only what extraction created, which must be exactly the
    // three expected files.
    QStringList after = FilesBelow(outside);
    for (const QString& file : before)
        after.removeOne(file);
    expectedNew.sort();
    EXPECT_EQ(after, expectedNew);
    QStringList messages = f.prompts().messages();
    // The last message is Extract All's summary; the refusals come before it.
    EXPECT_EQ(messages.takeLast(), f.ctx().LangText(Text(116)) + " " + pkgDir);
    EXPECT_EQ(messages, refusedMessages);
}

// Extraction is refused whenever the target folder is PGP's home or looks like a GnuPG home or key
// folder. Both Extract All and Extract Selected are refused; only the ordinary folder receives the
// file.
TEST(PackageViewer, NothingIsExtractedIntoPgpsOrGnupgsFolders)
{
    // The sender chose the names (gpg.conf-2 is read before gpg.conf): in a folder that PGP or
    // GnuPG reads, no name is safe, whichever way the packages folder was set.
    PackageFixture f;
    // The temporary root holds every case's folder, so one snapshot of it catches writes in any of
    // them.
    QTemporaryDir root;
    const QString base = root.path() + "/";
    // Creates the folder and, if a marker name is given, a file with that name inside it, then
    // returns the path with a trailing slash.
    const auto folder = [&](const QString& name, const QString& mark = QString()) {
        QDir().mkpath(base + name);
        if (!mark.isEmpty())
            WriteFile(base + name + "/" + mark, "mine");
        return base + name + "/";
    };
    // The old value is kept so it can be restored after the loop; PGPPATH then points at the
    // pgphome folder.
    const QByteArray oldPgpPath = qgetenv("PGPPATH");
    qputenv("PGPPATH", QFile::encodeName(folder("pgphome")));
    struct Case
    {
        const char* name;
        QString dir;
        bool extracted;
    };
    // Cases: PGPPATH itself, the same folder reached through "..", a folder holding pubring.kbx,
    // one holding only gpg.conf-2, the private-keys-v1.d folder, and an ordinary folder.
    const Case cases[] = {
        {"PGP's home", base + "pgphome/", false},
        {"PGP's home through ..", folder("other") + "../pgphome/", false},
        {"a GnuPG home", folder("gnupg", "pubring.kbx"), false},
        {"a versioned configuration only", folder("versioned", "gpg.conf-2"), false},
        {"the agent's key folder", folder("gnupg/private-keys-v1.d"), false},
        {"an ordinary folder", folder("packages"), true},
    };
    // The single attachment's name, gpg.conf-2.2, is the same in every case; only the target
    // folder changes.
    const QString pkg =
        WritePackage(f.dir() + "planted.slx", {{"gpg.conf-2.2", FileEncoder::EncodeBytes("x")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // PackageDir is switched per case before the viewer opens, so each case tests a different
        // target.
        f.ctx().PackageDir = c.dir;
        f.prompts().clear();
        const QStringList before = FilesBelow(root.path());
        // Tries both extraction buttons; in a refused folder each gives its own refusal.
        ViewerWatch watch([&](QDialog& viewer) {
            Click(viewer, "extractAllButton");
            viewer.findChild<QListWidget*>("attachmentList")->setCurrentRow(0);
            Click(viewer, "extractSelectedButton");
            Click(viewer, "doneButton");
        });
        f.page->OpenPackageForViewing(pkg);
        ASSERT_EQ(watch.shown, 1);
        QStringList after = FilesBelow(root.path());
        // The ordinary folder gets the file with its content; removing it afterwards leaves the
        // root tree as it was.
        if (c.extracted) {
            EXPECT_EQ(ReadFile(c.dir + "gpg.conf-2.2"), "x");
            QFile::remove(c.dir + "gpg.conf-2.2");
            continue;
        }
        // A refused case must leave the tree under the root exactly as before.
        EXPECT_EQ(after, before);
        // The refusal names the folder as configured, e.g. ".../other/../pgphome/" without the
        // ".." resolved.
        const QString refused = f.ctx().LangText(Text::ExtractInPgpHome) + "\r\n\r\n" + c.dir;
        // Two identical messages: one from Extract All and one from Extract Selected.
        EXPECT_EQ(f.prompts().messages(), (QStringList{refused, refused}));
    }
    // Puts back the PGPPATH value saved before the loop.
    qputenv("PGPPATH", oldPgpPath);
}

// An existing file is replaced only when the question gets Yes, and a symbolic link at the target
// is replaced by a file rather than written through.
TEST(PackageViewer, ExistingFilesAreReplacedOnlyAfterYes)
{
    PackageFixture f;
    const QString pkgDir = f.ctx().PackageDir;
    // Two attachments with the same name from different folders land on the same path.
    const QString pkg = WritePackage(f.dir() + "twice.slx",
                                     {{"/one/same.txt", FileEncoder::EncodeBytes("first")},
                                      {"C:\\two\\same.txt", FileEncoder::EncodeBytes("second")},
                                      {"/three/link.txt", FileEncoder::EncodeBytes("through")}});
    // A symbolic link at the target is replaced, never written through.
    const QString victim = f.dir() + "victim.txt";
    // The link's target lies outside PackageDir; its content must stay "untouched".
    WriteFile(victim, "untouched");
    // Creates PackageDir/link.txt as a symbolic link to the victim file.
    ASSERT_TRUE(QFile::link(victim, pkgDir + "link.txt"));

    // Answers are used in order. The first question comes when the second same.txt meets the file
    // just written; No keeps "first".
    f.prompts().setNextAnswer(false); // keep the first same.txt
    // The second question is about link.txt, which already exists as the link; Yes replaces it.
    f.prompts().setNextAnswer(true);  // replace the link
    ViewerWatch watch([&](QDialog& viewer) {
        Click(viewer, "extractAllButton");
        Click(viewer, "doneButton");
    });
    f.page->OpenPackageForViewing(pkg);
    ASSERT_EQ(watch.shown, 1);
    // The first same.txt was written without a question, and the No kept it.
    EXPECT_EQ(ReadFile(pkgDir + "same.txt"), "first");
    EXPECT_EQ(ReadFile(victim), "untouched");
    // link.txt is now a regular file holding the attachment's content.
    EXPECT_FALSE(QFileInfo(pkgDir + "link.txt").isSymLink());
    EXPECT_EQ(ReadFile(pkgDir + "link.txt"), "through");
    const auto& records = f.prompts().records();
    // Counts only question records; exactly two are expected, each starting with text 114.
    int questions = 0;
    for (const auto& r : records) {
        if (r.kind == ScriptedPrompts::Kind::Question) {
            ++questions;
            EXPECT_TRUE(r.text.startsWith(f.ctx().LangText(Text(114))));
        }
    }
    EXPECT_EQ(questions, 2);
}

// Names that read as another name are listed inert and never become files.
TEST(PackageViewer, NamesWithControlOrDirectionCharactersAreInertAndRefused)
{
    // Names carrying control characters or Unicode direction marks are shown with the characters
    // escaped and are refused on extraction, while an ordinary name in the same package still
    // extracts.
    PackageFixture f;
    const QString pkgDir = f.ctx().PackageDir;
    // U+202E is the right-to-left override, so the name displays with its trailing part reversed.
    const QString rlo = QStringLiteral("Rechnung_") + QChar(0x202E) + QStringLiteral("fdp.sh");
    const QString crlf = QStringLiteral("report.pdf\r\nrun.sh");
    // U+2067 is the right-to-left isolate, a second direction mark the viewer must catch.
    const QString isolate = QStringLiteral("a") + QChar(0x2067) + QStringLiteral("b.txt");
    const QString pkg = WritePackage(f.dir() + "names.slx",
                                     {{"/home/eve/" + rlo.toUtf8(), FileEncoder::EncodeBytes("1")},
                                      {crlf.toUtf8(), FileEncoder::EncodeBytes("2")},
                                      {isolate.toUtf8(), FileEncoder::EncodeBytes("3")},
                                      {"/home/eve/fine.txt", FileEncoder::EncodeBytes("4")}});
    // Snapshot of PackageDir, hidden entries included, to show that only fine.txt is added.
    const QStringList before = QDir(pkgDir).entryList(QDir::AllEntries | QDir::Hidden);
    QStringList listed;
    ViewerWatch watch([&](QDialog& viewer) {
        listed = Items(Child<QListWidget>(viewer, "attachmentList"));
        // Saves a picture of the viewer only when this environment variable is set; nothing here
        // checks it.
        if (const QByteArray shots = qgetenv("TOLVANE_SCREENSHOT_DIR"); !shots.isEmpty()) {
            if (auto* tabs = viewer.findChild<QTabWidget*>())
                tabs->setCurrentIndex(1);
            viewer.grab().save(QString::fromLocal8Bit(shots) + "/viewer-inert-names.png");
        }
        Click(viewer, "extractAllButton"); // Extract All
        Click(viewer, "doneButton");
    });
    f.page->OpenPackageForViewing(pkg);
    ASSERT_EQ(watch.shown, 1);
    EXPECT_EQ(listed, (QStringList{"Rechnung_\\u{202E}fdp.sh", "report.pdf\\r\\nrun.sh",
                                   "a\\u{2067}b.txt", "fine.txt"}));
    // Each refusal is AttachmentNameUnsafe, a CRLF blank line and the name as listed; the three
    // come first, in package order, before the summary.
    const QString refused = f.ctx().LangText(Text::AttachmentNameUnsafe) + "\r\n\r\n";
    EXPECT_EQ(f.prompts().messages(),
              (QStringList{refused + listed[0], refused + listed[1], refused + listed[2],
                           f.ctx().LangText(Text(116)) + " " + pkgDir}));
    // After removing fine.txt, the directory must match the earlier snapshot.
    QStringList after = QDir(pkgDir).entryList(QDir::AllEntries | QDir::Hidden);
    after.removeAll("fine.txt");
    EXPECT_EQ(after, before);
    EXPECT_EQ(ReadFile(pkgDir + "fine.txt"), "4");
}

// A body that cannot be decoded, and one standing for a file missing at save time, are both
// reported as damaged, and the existing file stays unchanged.
TEST(PackageViewer, DamagedBodyIsReportedAndNothingIsWritten)
{
    PackageFixture f;
    const QString pkgDir = f.ctx().PackageDir;
    // An existing keep.txt makes extracting the first attachment ask before replacing.
    WriteFile(pkgDir + "keep.txt", "old content");
    // The first body is one the decoder must reject; the second is the text a package carries for
    // a file missing when it was saved.
    const QString pkg = WritePackage(
        f.dir() + "damaged.slx", {{"/a/keep.txt", "aGVs*G8="},
                                  {"/a/missing.txt", package::MissingFileText("/a/missing.txt")},
                                  {"/a/fine.txt", FileEncoder::EncodeBytes("fine")}});
    // Yes is given for keep.txt, yet the old content must survive because the body fails after the
    // answer.
    f.prompts().setNextAnswer(true); // replace keep.txt: then the body turns out damaged
    // The second Yes is used when Extract Selected writes fine.txt again over the copy from
    // Extract All.
    f.prompts().setNextAnswer(true); // extracting fine.txt a second time replaces it
    ViewerWatch watch([&](QDialog& viewer) {
        auto* list = Child<QListWidget>(viewer, "attachmentList");
        // Extract Selected with nothing selected does nothing.
        list->clearSelection();
        // Nothing is selected, so this click must add no message; the list below starts with the
        // damage reports.
        Click(viewer, "extractSelectedButton");
        Click(viewer, "extractAllButton");
        // Extract Selected names the file written.
        list->setCurrentRow(2);
        // Row 2 is fine.txt; Extract Selected's summary ends with the file's name, unlike Extract
        // All's.
        Click(viewer, "extractSelectedButton");
        Click(viewer, "doneButton");
    });
    f.page->OpenPackageForViewing(pkg);
    ASSERT_EQ(watch.shown, 1);
    // The Yes answer did not lead to a write, because the body turned out damaged.
    EXPECT_EQ(ReadFile(pkgDir + "keep.txt"), "old content");
    EXPECT_FALSE(QFileInfo::exists(pkgDir + "missing.txt"));
    EXPECT_EQ(ReadFile(pkgDir + "fine.txt"), "fine");
    const QString damaged = f.ctx().LangText(Text(115)) + "\r\n\r\n";
    // The damage reports come first, then Extract All's summary, then Extract Selected's summary
    // naming fine.txt. Exactly two files, keep.txt and fine.txt, remain afterwards, so no scratch
    // file is left.
    EXPECT_EQ(f.prompts().messages(),
              (QStringList{damaged + "keep.txt", damaged + "missing.txt",
                           f.ctx().LangText(Text(116)) + " " + pkgDir,
                           f.ctx().LangText(Text(116)) + " " + pkgDir + "fine.txt"}));
    // No scratch files are left in the package directory.
    EXPECT_EQ(QDir(pkgDir).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// A write that fails is told from a damaged attachment: the message names the target and the
// system's own reason, and nothing half-written is left behind.
TEST(PackageViewer, WriteFailuresNameTheTrueCause)
{
    // Covers a path through a regular file, a full file system and a read-only one. Each failed
    // write must be reported with the target path and the system's reason, and leave no file.
    PackageFixture f;
    // A 256 KiB body cannot fit in a 32k mount; the small one fits in a buffer, so both sizes of
    // write are tested.
    const QString pkg = WritePackage(
        f.dir() + "big.slx", {{"/a/big.bin", FileEncoder::EncodeBytes(RandomBytes(256 * 1024, 7))},
                              {"/a/small.bin", FileEncoder::EncodeBytes("fits in a buffer")}});
    // A regular file used as the target folder makes every write fail with "Not a directory".
    WriteFile(f.dir() + "plain.txt", "a file, not a folder");
    // Each mount's mounted flag decides whether its case runs; the first case always runs.
    ScratchMount full("size=32k"); // mounting needs root: those cases run only then
    ScratchMount readOnly("ro,size=32k");
    // The 64 KiB filler is larger than the 32k mount, so writing it leaves the file system full.
    if (full.mounted)
        WriteFile(full.dir.path() + "/filler", QByteArray(64 * 1024, 'x'));
    const struct
    {
        QString dir;
        const char* reason;
        bool run;
    } cases[] = {
        {f.dir() + "plain.txt/", "Not a directory", true},
        {full.dir.path() + "/", "No space left on device", full.mounted},
        {readOnly.dir.path() + "/", "Read-only file system", readOnly.mounted},
    };
    // Cases whose mount failed are skipped.
    for (const auto& c : cases) {
        if (!c.run)
            continue;
        SCOPED_TRACE(c.reason);
        f.prompts().clear();
        f.ctx().PackageDir = c.dir;
        ViewerWatch watch([&](QDialog& viewer) {
            Click(viewer, "extractAllButton");
            Click(viewer, "doneButton");
        });
        f.page->OpenPackageForViewing(pkg);
        ASSERT_EQ(watch.shown, 1);
        const QStringList messages = f.prompts().messages();
        // Exactly two messages, one per attachment, with no Extract All summary after them.
        ASSERT_EQ(messages.size(), 2) << messages.join("|").toStdString();
        const char* names[] = {"big.bin", "small.bin"};
        for (int i = 0; i < 2; ++i) {
            // The first line of each message is CannotWriteFile; the rest must name the full
            // target and the system's reason.
            EXPECT_EQ(messages[i].section("\r\n", 0, 0), f.ctx().LangText(Text::CannotWriteFile));
            EXPECT_TRUE(messages[i].contains(c.dir + names[i])) << messages[i].toStdString();
            EXPECT_TRUE(messages[i].contains(c.reason)) << messages[i].toStdString();
            EXPECT_FALSE(messages[i].contains(f.ctx().LangText(Text(115))));
            // The damaged-body text must not appear, and no partial target may remain.
            EXPECT_FALSE(QFileInfo::exists(c.dir + names[i]));
        }
    }
    // On the full mount only the filler remains, so no scratch or partial file was left.
    if (full.mounted) {
        EXPECT_EQ(QDir(full.dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"filler"});
    }
}

// Each bad path either fails silently or gives exactly one message, and no viewer window ever
// opens.
TEST(PackageViewer, BadPackagesOpenNoWindow)
{
    PackageFixture f;
    const QString notPackage = f.dir() + "plain.txt";
    WriteFile(notPackage, "just text");
    // A valid one-block package, from which the two bad variants below are derived.
    QByteArray text = package::ComposePackage("S", "m", {{"/a/b", "QQ=="}}, "");
    const QString missingBlock = f.dir() + "missing.slx";
    // The count is raised to 2 while only one block exists.
    WriteFile(missingBlock, QByteArray(text).replace("ATT: 1", "ATT: 2"));
    const QString noEnd = f.dir() + "noend.slx";
    // Block 1's end marker is removed, so the block never ends.
    WriteFile(noEnd, QByteArray(text).replace("----END ATT 1----", ""));

    const QString empty = f.dir() + "empty.slx";
    WriteFile(empty, QByteArray());
    const QString binary = f.dir() + "binary.slx";
    // The NUL bytes are part of the content; the explicit length below keeps them, and the minus
    // one drops the literal's terminating NUL.
    static const char binaryBytes[] = "\0\xff\x01SUB:\0ATT: 9\r\n\x80----BEGIN SLX PACK";
    WriteFile(binary, QByteArray(binaryBytes, sizeof binaryBytes - 1));

    // Only closes the viewer if one appears; the final check expects none.
    ViewerWatch watch([](QDialog& viewer) { Click(viewer, "doneButton"); });
    // A missing file or a directory gives no message; non-package content gives text 132; a bad
    // block count or a missing end marker gives "Error".
    const std::pair<QString, QString> cases[] = {
        {f.dir() + "does-not-exist.slx", QString()},
        {f.dir(), QString()}, // a directory
        {notPackage, f.ctx().LangText(Text(132))},
        {empty, f.ctx().LangText(Text(132))},
        {binary, f.ctx().LangText(Text(132))},
        {missingBlock, "Error"},
        {noEnd, "Error"},
    };
    for (const auto& [path, expected] : cases) {
        f.prompts().clear();
        f.page->OpenPackageForViewing(path);
        EXPECT_EQ(f.prompts().messages(),
                  expected.isEmpty() ? QStringList() : QStringList{expected})
            << path.toStdString();
    }
    // No viewer appeared for any case, and no override cursor is left set after the failures.
    EXPECT_EQ(watch.shown, 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The viewer shows the sender key, and Add passes PGP only the exact key shown, re-armoured,
// limited by its fingerprint. A key block with anything unreadable after it offers nothing and
// does not start PGP.
TEST(PackageViewer, SenderKeyGoesToPgpForAdding)
{
    PackageFixture f;
    // A real key as a package carries it, and the same key with a secret key zipped behind it
    // (which gpg would unpack and import).
    const QString home = MakeShortGnupgHome();
    // Two key pairs with the same address are made in a throwaway GnuPG home.
    ASSERT_FALSE(MakeKeyPair(home, "Sam Sender <sam@example.org>", "pw").isEmpty());
    ASSERT_FALSE(MakeKeyPair(home, "Mallory <sam@example.org>", "pw").isEmpty());
    QByteArray sam, secret, listing;
    // Exports the first key's public part, the second key's secret part, and a colon listing of
    // the first key.
    ASSERT_EQ(RunGpg(home, {"--export", "Sam Sender"}, &sam), 0);
    ASSERT_EQ(RunGpg(home, {"--passphrase", "pw", "--export-secret-keys", "Mallory"}, &secret), 0);
    ASSERT_EQ(RunGpg(home, {"--with-colons", "--list-keys", "Sam Sender"}, &listing), 0);
    // The home is removed once the material is held in memory.
    RemoveGnupgHome(home);
    // Takes the first fpr record of the colon listing; field 10 (index 9) holds the fingerprint.
    const QString fpr = QString::fromLatin1(
        listing.mid(listing.indexOf("\nfpr:") + 1).split('\n').first().split(':').value(9));
    // A fingerprint of 40 hex characters.
    ASSERT_EQ(fpr.size(), 40);
    // Turns LF into CRLF, matching the line endings the package uses.
    const auto crlf = [](const std::string& text) {
        return QByteArray::fromStdString(text).replace("\n", "\r\n");
    };
    using namespace packetwriter;
    // One package carries the public key alone; the next adds a compressed packet holding a secret
    // key after it; the third carries no key.
    const QString pkg = WritePackage(f.dir() + "key.slx", {}, crlf(Armor(sam.toStdString())));
    const QString hidden =
        WritePackage(f.dir() + "hidden.slx", {},
                     crlf(Armor(sam.toStdString() + Compressed(secret.toStdString()))));
    const QString noKey = WritePackage(f.dir() + "nokey.slx", {});
    QString shownKey;
    ViewerWatch watch([&](QDialog& viewer) {
        shownKey = Child<QPlainTextEdit>(viewer, "key")->toPlainText();
        // Answers Yes to the question Add asks before anything is passed to PGP.
        f.prompts().setNextAnswer(true);
        Click(viewer, "addKeyButton");
        // Extract All on an empty list still reports the directory.
        Click(viewer, "extractAllButton");
        // The empty attachment list still gives Extract All's summary, checked below.
        Click(viewer, "doneButton");
    });
    f.page->OpenPackageForViewing(pkg);
    ASSERT_EQ(watch.shown, 1);
    // The key pane shows the armoured block with LF line ends.
    EXPECT_TRUE(shownKey.startsWith("-----BEGIN PGP PUBLIC KEY BLOCK-----\n"));
    // The user is shown which key it is; PGP gets the packets read, armoured anew, and adds
    // that key only.
    const QStringList texts = f.prompts().texts();
    // The first prompt names the key to the user: AddSendersKeys, the grouped fingerprint and the
    // key's user ID.
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts[0].startsWith(f.ctx().LangText(Text::AddSendersKeys)))
        << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains(GroupedFingerprint(fpr)));
    EXPECT_TRUE(texts[0].contains("Sam Sender <sam@example.org>"));
    // The scratch file holds the re-armoured key followed by CRLF, compared as Latin-1 bytes.
    EXPECT_EQ(ReadFile(f.ctx().OutputTempFile), (ArmoredKeyBlock(sam) + "\r\n").toLatin1());
    // Exactly one PGP start for the Add.
    ASSERT_EQ(f.t.recorder.requests.size(), 1u);
    const StartRequest& run = f.t.recorder.requests[0];
    // The first arguments are the -ka option, the scratch file and an +onlykeys= limit to this
    // fingerprint.
    EXPECT_EQ(run.arguments.mid(0, 3),
              (QStringList{"-ka", f.ctx().OutputTempFile, "+onlykeys=" + fpr}));
    // No passphrase is passed for adding a key.
    EXPECT_FALSE(run.environment.contains("PGPPASS"));
    // Apart from the prompts, the only message is Extract All's summary.
    EXPECT_EQ(f.prompts().messages(),
              QStringList{f.ctx().LangText(Text(116)) + " " + f.ctx().PackageDir});

    // Anything hidden in the block: nothing is offered and PGP is not started.
    f.prompts().clear();
    // Cleared so that a PGP start from the hidden package would show here.
    f.t.recorder.requests.clear();
    ViewerWatch hiddenWatch([&](QDialog& viewer) {
        Click(viewer, "addKeyButton");
        Click(viewer, "doneButton");
    });
    f.page->OpenPackageForViewing(hidden);
    ASSERT_EQ(hiddenWatch.shown, 1);
    // No PGP start for the block with the hidden secret packet.
    EXPECT_TRUE(f.t.recorder.requests.empty());
    ASSERT_FALSE(f.prompts().messages().isEmpty());
    // The first message is NoShownKey, a CRLF blank line, then UnreadableBlocksLeftOut with the
    // count of blocks left out, here 1.
    EXPECT_EQ(f.prompts().messages()[0], f.ctx().LangText(Text::NoShownKey) + "\r\n\r\n" +
                                             f.ctx().LangText(Text::UnreadableBlocksLeftOut) +
                                             " 1");

    // Reads the key pane of a package that carries no key.
    ViewerWatch again([&](QDialog& viewer) {
        shownKey = Child<QPlainTextEdit>(viewer, "key")->toPlainText();
        Click(viewer, "doneButton");
    });
    f.page->OpenPackageForViewing(noKey);
    // With no key, the pane shows package::NoKey.
    EXPECT_EQ(shownKey, package::NoKey);

    // A scratch file that cannot be written is reported with the reason, and PGP is not started
    // on the key an earlier add left there.
    const QString blocker = f.dir() + "a file";
    // A regular file placed where a folder is needed, so the scratch file below cannot be created.
    ASSERT_TRUE(WriteFile(blocker, "not a folder"));
    // The scratch path now runs through a regular file.
    f.ctx().OutputTempFile = blocker + "/slx.out";
    f.prompts().clear();
    f.prompts().setNextAnswer(true);
    f.t.recorder.requests.clear();
    ViewerWatch blocked([](QDialog& viewer) {
        Click(viewer, "addKeyButton");
        Click(viewer, "doneButton");
    });
    f.page->OpenPackageForViewing(pkg);
    ASSERT_EQ(blocked.shown, 1);
    // The message starts with text 56, a CRLF blank line, the scratch path and CRLF; a reason must
    // follow.
    const QString head = f.ctx().LangText(Text(56)) + "\r\n\r\n" + f.ctx().OutputTempFile + "\r\n";
    ASSERT_EQ(f.prompts().messages().size(), 1);
    EXPECT_TRUE(f.prompts().messages()[0].startsWith(head))
        << f.prompts().messages()[0].toStdString();
    // Longer than the head, so some reason text follows the path.
    EXPECT_GT(f.prompts().messages()[0].size(), head.size());
    // No PGP start after the failed write.
    EXPECT_TRUE(f.t.recorder.requests.empty());
}

// --- GO's package branches ---

TEST(PackageGo, PackageInputBuildsItsOwnParameters)
{
    // The packaging step reads the sign choice from radio buttons beside the page, writes the
    // package to WorkFile with private permissions, and starts PGP with the right options. The
    // passphrase is passed only when signing.
    QTemporaryDir files;
    // The page is given this window as parent; the two radio buttons are placed beside it there.
    QWidget window;
    PackageFixture f;
    f.page->setParent(&window);
    // The object names signpackage and donotsignpackage select which call signs.
    auto* sign = new QRadioButton(&window);
    sign->setObjectName("signpackage");
    auto* noSign = new QRadioButton(&window);
    noSign->setObjectName("donotsignpackage");
    WriteFile(files.path() + "/a", "x");
    f.attach(files.path() + "/a");
    // The cached passphrase should reach only the signed run, through PGPPASS.
    Pgp(f.ctx()).CachedPassphrase = "secret words";
    const QString wait = f.dir() + "out dir/result.asc";

    sign->setChecked(true);
    // Recipient IDs arrive as one string with a leading space and become separate arguments.
    f.page->PackageInput(" 0x1234ABCD 0x9876FEDC", wait);
    noSign->setChecked(true);
    f.page->PackageInput(" 0x1234ABCD", wait);

    ASSERT_EQ(f.t.recorder.requests.size(), 2u);
    const StartRequest& signed_ = f.t.recorder.requests[0];
    // The signed run's first six arguments: -esaw, the work file, both IDs, -o and the wait path.
    EXPECT_EQ(signed_.arguments.mid(0, 6),
              (QStringList{"-esaw", f.ctx().WorkFile, "0x1234ABCD", "0x9876FEDC", "-o", wait}));
    // The signed run carries the cached passphrase in PGPPASS.
    EXPECT_EQ(signed_.environment.value("PGPPASS"), "secret words");
    const StartRequest& plain = f.t.recorder.requests[1];
    // The unsigned run uses -eaw and one recipient.
    EXPECT_EQ(plain.arguments.mid(0, 5),
              (QStringList{"-eaw", f.ctx().WorkFile, "0x1234ABCD", "-o", wait}));
    // No PGPPASS for the unsigned run.
    EXPECT_FALSE(plain.environment.contains("PGPPASS"));
    // The work file must hold a package, readable by neither group nor others.
    EXPECT_TRUE(package::IsPackage(ReadFile(f.ctx().WorkFile)));
    EXPECT_EQ(QFileInfo(f.ctx().WorkFile).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    // Detaches the page from the local window, leaving its deletion to the fixture's unique_ptr.
    f.page->setParent(nullptr);
}

// When the package cannot be written, PGP must not start, even though an older work file exists
// elsewhere.
TEST(PackageGo, FailedWriteDoesNotSendAnOlderWorkFile)
{
    PackageFixture f;
    // Leaves content at the original work file path before it is changed.
    WriteFile(f.ctx().WorkFile, "clipboard text from an earlier run\r\n");
    // The new work file path lies in a folder that does not exist.
    f.ctx().WorkFile = f.dir() + "no/such/dir/slx.tmp";
    f.page->PackageInput(" 0x1234ABCD", f.ctx().OutputTempFile);
    // No PGP start after the failed write.
    EXPECT_TRUE(f.t.recorder.requests.empty());
}

// Every GO's output passes the package check: a gigabyte (a small message can expand to that)
// is looked at in bounded pieces, and opened only when the user says so.
TEST(PackageGo, PackageCheckReadsAHugeOutputInBoundedPieces)
{
    // A 1 GiB output is examined without being read whole; output that looks like a package start
    // but does not end within reach gives a question.
    PackageFixture f;
    const QString out = f.ctx().OutputTempFile;
    // Reads VmHWM, the peak resident size in kB, from /proc/self/status; returns -1 when the line
    // is not found.
    const auto peakKb = [] {
        QFile status("/proc/self/status");
        status.open(QIODevice::ReadOnly);
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return qint64(-1);
    };
    // Writes the head, then extends the file to 1 GiB; the extension is sparse, so the disk does
    // not fill.
    const auto writeHuge = [&](const QByteArray& head) {
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(head);
        file.resize(qint64(1) << 30); // sparse: the disk does not fill
    };
    // Would close a viewer, but none may open in this test.
    ViewerWatch watch([](QDialog& viewer) { Click(viewer, "doneButton"); });
    // The peak is taken before the checks; afterwards it must not grow by 200 MiB or more, far
    // less than the 1 GiB file.
    [[maybe_unused]] const qint64 before = peakKb();

    // A head without package markers gives no prompt at all.
    writeHuge("an ordinary text, then zeros");
    f.page->PackageCheck(out, ResultFacts{});
    EXPECT_TRUE(f.prompts().records().empty());

    const QByteArray whole = package::ComposePackage("S", "m", {{"a", "QQ=="}}, "");
    // The package head plus 40 bytes, then zeros up to 1 GiB, so no end marker is found.
    writeHuge(whole.left(whole.indexOf(package::BeginPackageBare) + 40)); // its end lies beyond
    // No is answered, so the viewer must stay closed.
    f.prompts().setNextAnswer(false);
    f.page->PackageCheck(out, ResultFacts{});
    ASSERT_EQ(f.prompts().records().size(), 1u);
    EXPECT_EQ(f.prompts().records()[0].kind, ScriptedPrompts::Kind::Question);
    // The question is OutputTooLargeQuestion filled with the output path and "64".
    EXPECT_EQ(f.prompts().records()[0].text,
              f.ctx().LangText(Text::OutputTooLargeQuestion).arg(out, "64"));
    EXPECT_EQ(watch.shown, 0);
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's redzones and quarantine make the heap larger than the program's.
    EXPECT_LT(peakKb() - before, 200 * 1024);
#endif
    // Removes the 1 GiB file.
    QFile::remove(out);
}

// Plain text or a missing file gives no prompt; a package in the output gives one question, and
// only Yes opens the viewer.
TEST(PackageGo, PackageCheckOffersTheViewer)
{
    PackageFixture f;
    const QString out = f.ctx().OutputTempFile;
    ViewerWatch watch([](QDialog& viewer) { Click(viewer, "doneButton"); });

    // Ordinary decrypted text gives no prompt.
    WriteFile(out, "an ordinary decrypted text\r\n");
    f.page->PackageCheck(out, ResultFacts{});
    EXPECT_TRUE(f.prompts().records().empty());

    // A missing output file gives no prompt either.
    f.page->PackageCheck(f.dir() + "missing.asc", ResultFacts{});
    EXPECT_TRUE(f.prompts().records().empty());

    // Writes a real package as the output.
    WritePackage(out, {{"/a/b", "QQ=="}});
    f.prompts().setNextAnswer(false);
    f.page->PackageCheck(out, ResultFacts{});
    ASSERT_EQ(f.prompts().records().size(), 1u);
    EXPECT_EQ(f.prompts().records()[0].kind, ScriptedPrompts::Kind::Question);
    // Question text 127 with title 125.
    EXPECT_EQ(f.prompts().records()[0].text, f.ctx().LangText(Text(127)));
    EXPECT_EQ(f.prompts().records()[0].title, f.ctx().LangText(Text(125)));
    EXPECT_EQ(watch.shown, 0);

    // Yes opens the viewer once.
    f.prompts().setNextAnswer(true);
    f.page->PackageCheck(out, ResultFacts{});
    EXPECT_EQ(watch.shown, 1);
    // No override cursor is left set after the viewer closes.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Attaching a secret key sends it to everyone who gets the package: asked first, with GnuPG's
// own exports and the agent's key file as the material. The dialog never opens in PGP's home.
TEST(PackagePage, SecretKeysAreAttachedOnlyAfterYes)
{
    // Secret key files need a second Yes before they are attached; public ones are attached at
    // once. The file dialog always opens in the home folder.
    const QString gnupg = MakeShortGnupgHome();
    ASSERT_FALSE(gnupg.isEmpty());
    ASSERT_FALSE(MakeKeyPair(gnupg, "Jane Doe <jane@example.org>", "pw").isEmpty());
    QTemporaryDir out;
    // Exports with the given gpg arguments into a named file in the output folder and returns its
    // path.
    const auto exported = [&](const QString& name, const QStringList& args) {
        QByteArray bytes;
        EXPECT_EQ(RunGpg(gnupg, QStringList{"--passphrase", "pw"} + args, &bytes), 0)
            << name.toStdString();
        const QString path = out.filePath(name);
        WriteFile(path, bytes);
        return path;
    };
    // The agent's *.key files under private-keys-v1.d; one serves as a secret key file below.
    QStringList agentKeys = QDir(gnupg + "/private-keys-v1.d").entryList({"*.key"}, QDir::Files);
    ASSERT_FALSE(agentKeys.isEmpty());
    // Secret cases: armoured, binary and subkey exports, and an agent key file. Public cases:
    // armoured and binary exports, and the keybox.
    const struct
    {
        QString path;
        bool secret;
    } files[] = {
        {exported("secret.asc", {"--armor", "--export-secret-keys"}), true},
        {exported("secret.gpg", {"--export-secret-keys"}), true},
        {exported("subkeys.gpg", {"--export-secret-subkeys"}), true},
        {gnupg + "/private-keys-v1.d/" + agentKeys.first(), true},
        {exported("public.asc", {"--armor", "--export"}), false},
        {exported("public.gpg", {"--export"}), false},
        {gnupg + "/pubring.kbx", false},
    };

    // PGPPATH points at the GnuPG home for this test's scope.
    ScopedEnv pgpPath("PGPPATH", gnupg.toLocal8Bit());
    PackageFixture f;
    // The browser's start folder is PGP's home: the dialog opens in the home folder instead.
    f.t.ctx.SetConfigItem(Setting::BrowserStartDir, gnupg + "/");
    // Each file is tried first with No, then with Yes, on an emptied list.
    auto* list = Child<QListWidget>(*f.page, "attachmentList");
    for (const auto& file : files) {
        for (const bool yes : {false, true}) {
            f.t.prompts.clear();
            list->clear();
            f.t.prompts.setNextAnswer(yes);
            f.attach(file.path);
            const auto& records = f.t.prompts.records();
            ASSERT_FALSE(records.empty());
            // The first record is the file dialog, whose start folder is the home path.
            EXPECT_EQ(records.front().text, QDir::homePath());
            if (file.secret) {
                ASSERT_EQ(records.size(), 2u) << file.path.toStdString();
                EXPECT_EQ(records[1].kind, ScriptedPrompts::Kind::Question);
                // The question is SecretKeyAttach, a CRLF blank line and the file's full path.
                EXPECT_EQ(records[1].text,
                          f.t.ctx.LangText(Text::SecretKeyAttach) + "\r\n\r\n" + file.path);
                // A secret file is listed only after Yes.
                EXPECT_EQ(list->count(), yes ? 1 : 0) << file.path.toStdString();
            } else {
                // A public file gives no question and is listed at once, whatever answer was
                // queued.
                EXPECT_EQ(records.size(), 1u) << file.path.toStdString();
                EXPECT_EQ(list->count(), 1) << file.path.toStdString();
            }
        }
    }
    // Removes the GnuPG home made at the start.
    RemoveGnupgHome(gnupg);
}
