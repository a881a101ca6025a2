// The Actions page as a user meets it, in a real offscreen window: the enabling rules and the
// command line after click sequences, the destination history, the input name, the file
// browser, and GO's refusals and waits (PGP stood in for by a recording starter).
#include "actions/ActionsPage.h"
#include "RecordingPageServices.h"
#include "TestSupport.h"
#include "actions/ClipboardViewer.h"
#include "actions/InputBrowser.h"
#include "base/ResultFacts.h"
#include "base/Text.h"
#include "pgp/PgpSession.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace tolvane;

namespace {

struct PageFixture
{
    std::unique_ptr<test::FixtureAppDir> dir = test::MakeFixtureAppDir();
    test::TestContext t;
    std::unique_ptr<ActionsPage> page;

    PageFixture()
    {
        t.load(*dir);
        page = std::make_unique<ActionsPage>(t.ctx);
        // As start-up does: the default comment, which builds the line once.
        lineEdit("commenttext")->setText(t.ctx.ConfigItem(21));
    }
    template <typename T> T* find(const char* name) const
    {
        T* w = page->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QAbstractButton* button(const char* name) const { return find<QAbstractButton>(name); }
    QLineEdit* lineEdit(const char* name) const { return find<QLineEdit>(name); }
    QTabWidget* tabs(const char* name) const { return find<QTabWidget>(name); }
    QComboBox* outputto() const { return find<QComboBox>("outputto"); }
    QString line() const { return lineEdit("commandline")->text(); }

    // Steps: "name" clicks a button as the user would (nothing happens when it is disabled),
    // "tab2:N" / "tab3:N" pick a tab, "keys:TEXT" types into whichkeys, "out:TEXT" into the
    // output box.
    void apply(const std::string& step)
    {
        if (step.rfind("tab2:", 0) == 0)
            tabs("inputTabs")->setCurrentIndex(step[5] - '0');
        else if (step.rfind("tab3:", 0) == 0)
            tabs("outputTabs")->setCurrentIndex(step[5] - '0');
        else if (step.rfind("keys:", 0) == 0)
            lineEdit("whichkeys")->setText(QString::fromStdString(step.substr(5)));
        else if (step.rfind("out:", 0) == 0)
            outputto()->setEditText(QString::fromStdString(step.substr(4)));
        else
            button(step.c_str())->click();
    }

    // "name=E|D" enabled, "name=C|U" checked, "name=V|H" shown or hidden, "pattern=TEXT".
    void expect(const std::string& spec, const std::string& context)
    {
        const auto eq = spec.find('=');
        const std::string name = spec.substr(0, eq);
        const std::string want = spec.substr(eq + 1);
        if (name == "pattern") {
            EXPECT_EQ(lineEdit("pattern")->text().toStdString(), want) << context;
            return;
        }
        QWidget* w = find<QWidget>(name.c_str());
        if (!w)
            return;
        if (want == "E" || want == "D")
            EXPECT_EQ(w->isEnabled(), want == "E") << context << ": " << spec;
        else if (want == "V" || want == "H")
            EXPECT_EQ(!w->isHidden(), want == "V") << context << ": " << spec;
        else
            EXPECT_EQ(qobject_cast<QAbstractButton*>(w)->isChecked(), want == "C")
                << context << ": " << spec;
    }
};

const std::vector<std::string> kRecipientsOn = {"selectedkeys=E", "thesekeys=E", "whichkeys=E",
                                                "encryptForLabel=E"};
const std::vector<std::string> kRecipientsOff = {"selectedkeys=D", "thesekeys=D", "whichkeys=D",
                                                 "encryptForLabel=D"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(ActionsPage, EnablingRulesAfterClickSequences)
{
    struct Case
    {
        std::vector<std::string> steps;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{},
         std::vector<std::string>{"pgp=D",
                                  "pgp=C",
                                  "conventional=D",
                                  "keepname=D",
                                  "regular=D",
                                  "regular=C",
                                  "clearsign=D",
                                  "detached=D",
                                  "nocomment=C",
                                  "nocomment=D",
                                  "comment=D",
                                  "commenttext=D",
                                  "onlyforscreenviewing=D",
                                  "selectedkeys=C",
                                  "fromfile=V",
                                  "fromclipboard=H",
                                  "fromcomposition=H",
                                  "mainoptions=V",
                                  "packageoptions=H",
                                  "signpackage=C",
                                  "pattern=*.*"} +
             kRecipientsOn},
        {{"encrypt"},
         std::vector<std::string>{"pgp=E", "conventional=E", "onlyforscreenviewing=E",
                                  "pattern=*"} +
             kRecipientsOn},
        {{"encrypt", "encrypt"},
         std::vector<std::string>{"pgp=D", "conventional=D", "onlyforscreenviewing=D"} +
             kRecipientsOff},
        // Ticking Decrypt unticks Encrypt, and Encrypt's untick row runs inside it.
        {{"encrypt", "decrypt"},
         std::vector<std::string>{"encrypt=U", "decrypt=C", "pgp=D", "conventional=D",
                                  "onlyforscreenviewing=D", "sign=D", "asciiarmour=D", "keepname=E",
                                  "inputfileistext=D", "wipeinputfile=D",
                                  "pattern=*.asc;*.pgp;*.sig"} +
             kRecipientsOff},
        // And back: Decrypt's untick row runs inside Encrypt's tick.
        {{"decrypt", "encrypt"},
         std::vector<std::string>{"decrypt=U", "sign=E", "keepname=D", "asciiarmour=E",
                                  "inputfileistext=E", "wipeinputfile=E", "onlyforscreenviewing=E",
                                  "pattern=*"} +
             kRecipientsOn},
        {{"sign"}, {"regular=E", "clearsign=E", "detached=E"}},
        {{"sign", "decrypt"}, {"sign=C", "sign=D", "regular=D", "clearsign=D", "detached=D"}},
        {{"sign", "decrypt", "decrypt"}, {"sign=E", "regular=E", "clearsign=E", "detached=E"}},
        {{"decrypt", "decrypt"}, {"sign=E", "regular=D", "comment=D", "onlyforscreenviewing=D"}},
        {{"asciiarmour"}, {"comment=E", "nocomment=E", "commenttext=E"}},
        {{"asciiarmour", "decrypt"}, {"asciiarmour=C", "comment=D", "commenttext=D"}},
        {{"asciiarmour", "decrypt", "decrypt"}, {"comment=E", "nocomment=E", "commenttext=E"}},
        // To Clipboard ticks ASCII Armor, which enables the comment even while decrypting.
        {{"decrypt", "tab3:1"},
         {"asciiarmour=C", "asciiarmour=D", "comment=E", "commenttext=E", "outputto=D",
          "outputNameLabel=D"}},
        {{"tab3:1", "tab3:0"}, {"asciiarmour=C", "outputto=E", "outputNameLabel=E"}},
        {{"tab3:2"}, {"asciiarmour=C", "outputto=E", "outputNameLabel=E"}},
        {{"tab2:1"},
         std::vector<std::string>{"fromclipboard=V", "fromfile=H", "mainoptions=V"} +
             kRecipientsOff},
        {{"encrypt", "tab2:1"}, kRecipientsOn},
        {{"tab2:2"},
         std::vector<std::string>{"fromcomposition=V", "fromfile=H", "fromclipboard=H",
                                  "mainoptions=H", "packageoptions=V"} +
             kRecipientsOn},
        {{"tab2:2", "tab2:0"},
         std::vector<std::string>{"fromfile=V", "mainoptions=V", "packageoptions=H"} +
             kRecipientsOff},
        // Values survive while their controls are disabled.
        {{"encrypt", "conventional", "encrypt"}, {"conventional=C", "conventional=D"}},
        {{"asciiarmour", "comment", "asciiarmour"}, {"comment=C", "comment=D"}},
        {{"keys:0x1234ABCD"}, {"thesekeys=C", "selectedkeys=U"}},
        {{"keys:0x1234ABCD", "keys:"}, {"thesekeys=C"}},
    };
    for (const Case& c : cases) {
        PageFixture f;
        std::string context;
        for (const std::string& step : c.steps) {
            f.apply(step);
            context += step + " ";
        }
        for (const std::string& e : c.expected)
            f.expect(e, "after [" + context + "]");
    }
}

TEST(ActionsPage, CommandLineFollowsTheControls)
{
    PageFixture f;
    f.t.ctx.keySubset.append("Alice", "1234ABCD");
    f.t.ctx.keySubset.append("Bob", "89EF0123");
    const QString temp = f.t.ctx.ConfigItem(15);

    // Start-up's comment text built the line once from the start values.
    EXPECT_EQ(f.line(), "-   -o " + temp + " ");

    f.lineEdit("inputFile")->setText("/docs/letter.txt");
    f.outputto()->setEditText("letter.asc");
    for (const char* box : {"encrypt", "sign", "asciiarmour", "inputfileistext"})
        f.button(box)->click();
    // A name without a folder goes beside the input.
    EXPECT_EQ(f.line(), "-esat /docs/letter.txt  0x1234ABCD 0x89EF0123 -o /docs/letter.asc ");

    // The user may edit the line; the next change rebuilds it.
    f.lineEdit("commandline")->setText("-esat hand-edited");
    f.button("comment")->click();
    EXPECT_EQ(f.line(), "-esat /docs/letter.txt  0x1234ABCD 0x89EF0123 -o /docs/letter.asc  "
                        "+comment=\"Tolvane for PGP\"");

    // Decrypt with Keep Name: the nested handlers leave the decrypt form.
    f.button("decrypt")->click();
    f.button("keepname")->click();
    EXPECT_EQ(f.line(), "-p /docs/letter.txt");

    // Asked again (the window asks on each visit), the page rebuilds the line and returns it.
    f.lineEdit("commandline")->clear();
    EXPECT_EQ(f.page->makecommandline(), "-p /docs/letter.txt");
    EXPECT_EQ(f.line(), "-p /docs/letter.txt");
}

TEST(ActionsPage, OutputBoxKeepsAHistory)
{
    PageFixture f;
    QComboBox* box = f.outputto();
    f.apply("out:a.asc");
    f.apply("tab3:1");
    EXPECT_EQ(box->currentText(), "");
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(box->itemText(0), "a.asc");

    f.apply("tab3:0"); // an empty box adds nothing
    EXPECT_EQ(box->count(), 1);
    f.apply("out:a.asc");
    f.apply("tab3:2");
    f.apply("out:b.asc");
    f.apply("tab3:0");
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), "b.asc");
    EXPECT_EQ(box->itemText(1), "a.asc");
    EXPECT_EQ(box->itemText(2), "a.asc"); // duplicates stay
    EXPECT_EQ(f.find<QLabel>("outputNameLabel")->text(), f.t.ctx.LangText(Text(28)));

    // Choosing an entry puts it back in the box and into the line.
    box->setCurrentIndex(0);
    EXPECT_EQ(box->currentText(), "b.asc");
    // No input file: a bare name goes to the folder the browser shows.
    EXPECT_TRUE(f.line().contains(" -o " + f.page->browser()->directory() + "/b.asc "))
        << f.line().toStdString();

    f.apply("tab3:2");
    EXPECT_EQ(f.find<QLabel>("outputNameLabel")->text(), f.t.ctx.LangText(Text(105)));
}

TEST(ActionsPage, InputNameIsQuotedAsTyped)
{
    PageFixture f;
    QLineEdit* text1 = f.lineEdit("inputFile");
    text1->setFocus();
    QTest::keyClicks(text1, "/docs/my letter.txt");
    EXPECT_EQ(text1->text(), "\"/docs/my letter.txt\"");
    EXPECT_TRUE(f.line().startsWith("- \"/docs/my letter.txt\" ")) << f.line().toStdString();

    text1->clear();
    QTest::keyClicks(text1, "/docs/plain.txt");
    EXPECT_EQ(text1->text(), "/docs/plain.txt");
    EXPECT_TRUE(f.line().startsWith("- /docs/plain.txt ")) << f.line().toStdString();
}

TEST(ActionsPage, ClearButtonShowsWithTextAndEmptiesTheInput)
{
    PageFixture f;
    f.page->show();
    QLineEdit* text1 = f.lineEdit("inputFile");
    QList<QAction*> actions = text1->actions();
    ASSERT_EQ(actions.size(), 1);
    QAction* clear = actions.first();
    EXPECT_FALSE(clear->isVisible());
    EXPECT_FALSE(clear->icon().isNull());
    text1->setText("/docs/plain.txt");
    EXPECT_TRUE(clear->isVisible());
    clear->trigger();
    EXPECT_TRUE(text1->text().isEmpty());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_TRUE(f.line().startsWith("-  ")) << f.line().toStdString();
}

TEST(ActionsPage, SelectedCharacterIsShownAndTheSelectionCleared)
{
    PageFixture f;
    QLineEdit* text1 = f.lineEdit("inputFile");
    text1->setText("abcdef");
    text1->setSelection(2, 3); // "cde"
    QTest::keyRelease(text1, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(f.t.prompts.messages(), QStringList{" 99"});
    EXPECT_FALSE(text1->hasSelectedText());
    EXPECT_EQ(text1->cursorPosition(), 2);

    QTest::keyRelease(text1, Qt::Key_Right); // nothing selected: nothing shown
    EXPECT_EQ(f.t.prompts.messages().size(), 1);
}

TEST(ActionsPage, BrowserFillsTheInputAndFollowsThePattern)
{
    PageFixture f;
    QTemporaryDir dir;
    for (const char* name : {"my letter.txt", "b.asc", "README", ".hidden"})
        ASSERT_TRUE(test::WriteFile(dir.filePath(name), "x"));
    QDir().mkpath(dir.filePath("sub"));
    f.page->browser()->setStartDirectory(dir.path());

    auto* files = f.find<QListWidget>("fileList");
    auto names = [&] {
        QStringList list;
        for (int i = 0; i < files->count(); ++i)
            list << files->item(i)->text();
        return list;
    };
    EXPECT_EQ(names(), (QStringList{"b.asc", "my letter.txt", "README"}));
    auto* dirs = f.find<QTreeWidget>("folderTree");
    ASSERT_NE(dirs->currentItem(), nullptr);
    EXPECT_EQ(dirs->currentItem()->text(0), QFileInfo(dir.path()).fileName());
    EXPECT_EQ(dirs->currentItem()->child(0)->text(0), "sub");

    // A click on a file puts its full path, quoted for its blank, into the input box.
    f.page->show();
    QApplication::processEvents();
    const QRect rect = files->visualItemRect(files->item(1));
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(f.lineEdit("inputFile")->text(), "\"" + dir.path() + "/my letter.txt\"");
    EXPECT_EQ(f.page->browser()->selectedFileName(), "my letter.txt");

    // Decrypt narrows the list to Setting::DecryptPattern's patterns at once.
    f.button("decrypt")->click();
    EXPECT_EQ(names(), QStringList{"b.asc"});
    // A pattern being typed that is not valid yet leaves the list as it was.
    f.lineEdit("pattern")->setText("*.[ch");
    EXPECT_EQ(names(), QStringList{"b.asc"});
    f.lineEdit("pattern")->setText("*.txt *.asc");
    EXPECT_EQ(names(), (QStringList{"b.asc", "my letter.txt"}));

    // Files written meanwhile show after a double-click.
    ASSERT_TRUE(test::WriteFile(dir.filePath("new.txt"), "x"));
    EXPECT_EQ(names().size(), 2);
    const QRect first = files->visualItemRect(files->item(0));
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(names(), (QStringList{"b.asc", "my letter.txt", "new.txt"}));

    // Moving into a subfolder through the tree shows its files.
    ASSERT_TRUE(test::WriteFile(dir.filePath("sub/inner.txt"), "x"));
    dirs->setCurrentItem(dirs->currentItem()->child(0));
    EXPECT_EQ(names(), QStringList{"inner.txt"});
    EXPECT_EQ(f.page->browser()->directory(), dir.filePath("sub"));
}

// The browser follows the file system: files made, renamed or removed after it was filled, and
// new subfolders, show without choosing the drive or folder again; a folder that goes away gives
// way to the nearest one still there.
// A folder or file typed into the input box is shown in the browser, hidden folders too; the
// output name proposed follows the input until the user types one of their own.
TEST(ActionsPage, BrowserGoesWhereTheUserTypesAndTheOutputNameIsProposed)
{
    PageFixture f;
    QTemporaryDir dir;
    ASSERT_TRUE(test::WriteFile(dir.filePath(".hidden/letter.txt"), "x"));
    QLineEdit* text1 = f.lineEdit("inputFile");
    text1->setFocus();
    QTest::keyClicks(text1, dir.filePath(".hidden"));
    EXPECT_EQ(f.page->browser()->directory(), dir.filePath(".hidden"));
    f.page->browser()->setDirectory(dir.path());
    text1->clear();
    QTest::keyClicks(text1, dir.filePath(".hidden/letter.txt"));
    EXPECT_EQ(f.page->browser()->directory(), dir.filePath(".hidden"));
    text1->clear();
    QTest::keyClicks(text1, "letter.txt"); // PGP's to find: the browser stays
    EXPECT_EQ(f.page->browser()->directory(), dir.filePath(".hidden"));

    text1->setText(dir.filePath(".hidden/letter.txt"));
    f.button("encrypt")->click();
    EXPECT_EQ(f.outputto()->currentText(), "letter.txt.pgp");
    f.button("asciiarmour")->click();
    EXPECT_EQ(f.outputto()->currentText(), "letter.txt.asc");
    EXPECT_TRUE(f.line().endsWith(" -o " + dir.filePath(".hidden/letter.txt.asc") + " "))
        << f.line().toStdString();
    // Another destination does not inherit the proposal, nor does the history keep it.
    f.apply("tab3:2");
    EXPECT_EQ(f.outputto()->currentText(), "");
    EXPECT_EQ(f.outputto()->count(), 0);
    f.apply("tab3:0");
    EXPECT_EQ(f.outputto()->currentText(), "letter.txt.asc");
    f.apply("out:mine.asc");
    f.button("asciiarmour")->click();
    EXPECT_EQ(f.outputto()->currentText(), "mine.asc"); // the user's own name stays
}

TEST(ActionsPage, BrowserFollowsTheShownFolderByItself)
{
    PageFixture f;
    QTemporaryDir dir;
    ASSERT_TRUE(test::WriteFile(dir.filePath("sub/old.txt"), "x"));
    f.page->browser()->setStartDirectory(dir.filePath("sub"));
    auto* files = f.find<QListWidget>("fileList");
    auto* dirs = f.find<QTreeWidget>("folderTree");
    auto names = [&] {
        QStringList list;
        for (int i = 0; i < files->count(); ++i)
            list << files->item(i)->text();
        return list;
    };
    auto subfolders = [&] {
        QStringList list;
        for (int i = 0; dirs->currentItem() && i < dirs->currentItem()->childCount(); ++i)
            list << dirs->currentItem()->child(i)->text(0);
        return list;
    };
    ASSERT_EQ(names(), QStringList{"old.txt"});

    const struct
    {
        const char* step;
        std::function<bool()> act;
        QStringList files;
        QStringList folders;
    } steps[] = {
        {"a file appears",
         [&] { return test::WriteFile(dir.filePath("sub/new.txt"), "x"); },
         {"new.txt", "old.txt"},
         {}},
        {"a file is renamed",
         [&] {
             return QFile::rename(dir.filePath("sub/old.txt"), dir.filePath("sub/renamed.txt"));
         },
         {"new.txt", "renamed.txt"},
         {}},
        {"a file is removed",
         [&] { return QFile::remove(dir.filePath("sub/new.txt")); },
         {"renamed.txt"},
         {}},
        {"a folder appears",
         [&] { return QDir().mkpath(dir.filePath("sub/inner")); },
         {"renamed.txt"},
         {"inner"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        ASSERT_TRUE(s.act());
        EXPECT_TRUE(
            test::WaitUntil([&] { return names() == s.files && subfolders() == s.folders; }, 5000))
            << names().join(",").toStdString() << " / " << subfolders().join(",").toStdString();
    }

    // The shown folder itself goes: its parent is shown.
    ASSERT_TRUE(QDir(dir.filePath("sub")).removeRecursively());
    EXPECT_TRUE(test::WaitUntil([&] { return f.page->browser()->directory() == dir.path(); }, 5000))
        << f.page->browser()->directory().toStdString();
    EXPECT_TRUE(names().isEmpty());
}

// --- GO, with PGP stood in for by the recording starter ---

namespace {

// Writes a file shortly after, while GO waits; renames into place as PGP does.
void WriteSoon(const QString& path, const QByteArray& bytes, int ms = 150)
{
    QTimer::singleShot(ms, [path, bytes] {
        test::WriteFile(path + ".part", bytes);
        QFile::remove(path);
        QFile::rename(path + ".part", path);
    });
}

} // namespace

TEST(ActionsGo, RefusalsStopBeforePgpStarts)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> steps;
        int message;
        bool scratchDeleted;
    };
    const Case cases[] = {
        {"To File without a name", {}, 569, false},
        {"To File without a name or Keep Name when decrypting", {"decrypt"}, 130, false},
        {"Encrypting for keys with none chosen", {"encrypt", "out:x.pgp"}, 556, true},
        {"To Clipboard without ASCII Armor", {"tab3:1", "asciiarmour"}, 59, true},
        {"To Email without ASCII Armor, even without an address",
         {"tab3:2", "asciiarmour"},
         59,
         true},
        {"To Email without an address", {"tab3:2"}, 60, true},
    };
    for (const Case& c : cases) {
        PageFixture f;
        for (const std::string& step : c.steps)
            f.apply(step);
        ASSERT_TRUE(test::WriteFile(f.t.ctx.OutputTempFile, "last result"));
        Pgp(f.t.ctx).Timer1.start();
        Pgp(f.t.ctx).quit = false;
        f.button("goButton")->click();
        EXPECT_EQ(f.t.prompts.messages(), QStringList{f.t.ctx.LangText(Text(c.message))}) << c.name;
        EXPECT_TRUE(f.t.recorder.requests.empty()) << c.name;
        // A refused GO still stops waits elsewhere.
        EXPECT_TRUE(Pgp(f.t.ctx).quit) << c.name;
        EXPECT_FALSE(Pgp(f.t.ctx).Timer1.isActive()) << c.name;
        EXPECT_EQ(QFile::exists(f.t.ctx.OutputTempFile), !c.scratchDeleted) << c.name;
    }
}

TEST(ActionsGo, ToFileWaitsForThisRunsOutput)
{
    PageFixture f;
    Pgp(f.t.ctx).runTimerScale = 0.02; // 64 s become 1.3 s
    test::RecordingPageServices pages(f.t.ctx);
    const auto checked = [&] { return pages.calls.filter("PackageCheck|"); };
    QTemporaryDir dir;
    const QString out = dir.filePath("out.asc");
    f.lineEdit("inputFile")->setText("/docs/in.txt");
    f.button("encrypt")->click();
    f.button("asciiarmour")->click();
    f.apply("keys:0x1234ABCD");
    f.apply("out:" + out.toStdString());

    // An earlier run's file at the output path is not taken for this run's.
    ASSERT_TRUE(test::WriteFile(out, "earlier result"));
    f.button("goButton")->click();
    EXPECT_EQ(f.t.prompts.messages(), QStringList{f.t.ctx.LangText(Text(61))});
    EXPECT_TRUE(checked().isEmpty());
    ASSERT_EQ(f.t.recorder.requests.size(), 1u);
    const StartRequest& r = f.t.recorder.requests.front();
    EXPECT_EQ(r.program, f.t.ctx.ConfigItem(1));
    EXPECT_EQ(r.arguments, (QStringList{"-ea", "/docs/in.txt", "0x1234ABCD", "-o", out}));
    EXPECT_FALSE(r.environment.contains("PGPPASS")) << "encrypting alone needs no passphrase";
    EXPECT_EQ(Pgp(f.t.ctx).Timer1.interval(), Pgp(f.t.ctx).ScaledInterval(64000));

    // PGP's new file ends the wait; the package check looks at it.
    f.t.prompts.clear();
    WriteSoon(out, "-----BEGIN PGP MESSAGE-----\n");
    f.button("goButton")->click();
    EXPECT_TRUE(f.t.prompts.messages().isEmpty()) << f.t.prompts.messages().join("|").toStdString();
    EXPECT_EQ(checked(), QStringList{"PackageCheck|" + out});
}

TEST(ActionsGo, ClipboardDeliveryAddsTheTaglineOnlyWhenEncrypting)
{
    PageFixture f;
    Pgp(f.t.ctx).runTimerScale = 0.05;
    const QString tagline = test::ReadFile(f.t.ctx.ConfigItem(3));
    ASSERT_FALSE(tagline.isEmpty());
    f.lineEdit("inputFile")->setText("/docs/in.txt");
    f.button("encrypt")->click();
    f.apply("keys:0x1234ABCD");
    f.apply("tab3:1");
    f.button("addtagline")->click();

    const QByteArray armoured = "-----BEGIN PGP MESSAGE-----\nabc\n-----END PGP MESSAGE-----\n";
    WriteSoon(f.t.ctx.OutputTempFile, armoured);
    f.button("goButton")->click();
    EXPECT_EQ(f.t.clipboard.text(), QString(armoured) + "\n" + tagline);
    EXPECT_TRUE(f.t.prompts.texts().isEmpty()) << f.t.prompts.texts().join("|").toStdString();

    // Decrypted text goes to the clipboard as it is, and the viewer is offered.
    f.button("decrypt")->click();
    Pgp(f.t.ctx).CachedPassphrase = "secret";
    f.t.prompts.setNextAnswer(true);
    WriteSoon(f.t.ctx.OutputTempFile, "plain text\n");
    f.button("goButton")->click();
    EXPECT_EQ(f.t.clipboard.text(), "plain text\n");
    EXPECT_EQ(f.t.prompts.texts(), QStringList{f.t.ctx.LangText(Text(62))});
    ASSERT_NE(f.page->clipboardViewer(), nullptr);
    EXPECT_TRUE(f.page->clipboardViewer()->isVisible());
    EXPECT_EQ(f.page->clipboardViewer()->findChild<QPlainTextEdit*>("clipboardText")->toPlainText(),
              "plain text\n");
    EXPECT_EQ(f.t.recorder.requests.back().environment.value("PGPPASS"), "secret");
}

TEST(ActionsGo, ClipboardInputIsSavedForPgp)
{
    PageFixture f;
    Pgp(f.t.ctx).runTimerScale = 0.02;
    f.t.clipboard.setText("clipboard text");
    f.apply("tab2:1");
    f.button("encrypt")->click();
    f.apply("keys:0x1234ABCD");
    f.apply("tab3:1");
    // What PGP finds while it runs; once GO has ended, the plaintext copy is gone.
    QByteArray whilePgpRuns;
    QTimer::singleShot(50, [&] { whilePgpRuns = test::ReadFile(f.t.ctx.WorkFile); });
    f.button("goButton")->click(); // PGP writes nothing: message 61, nothing delivered
    EXPECT_EQ(whilePgpRuns, QByteArray("clipboard text\r\n"));
    EXPECT_FALSE(QFile::exists(f.t.ctx.WorkFile));
    ASSERT_EQ(f.t.recorder.requests.size(), 1u);
    EXPECT_EQ(f.t.recorder.requests[0].arguments,
              (QStringList{"-ea", f.t.ctx.WorkFile, "0x1234ABCD", "-o", f.t.ctx.OutputTempFile}));
    EXPECT_EQ(f.t.prompts.messages(), QStringList{f.t.ctx.LangText(Text(61))});
    EXPECT_EQ(f.t.clipboard.text(), "clipboard text");
}

TEST(ActionsGo, ARefusedSecondGoEndsTheFirstSilently)
{
    PageFixture f;
    Pgp(f.t.ctx).runTimerScale = 0.1; // 6.4 s: the second GO comes long before
    f.lineEdit("inputFile")->setText("/docs/in.txt");
    f.apply("out:out.asc");
    bool secondDone = false;
    QTimer::singleShot(200, [&] {
        f.outputto()->setEditText(QString());
        f.button("goButton")->click(); // refused: 130, quit stays set
        secondDone = true;
    });
    QElapsedTimer clock;
    clock.start();
    f.button("goButton")->click();
    EXPECT_TRUE(secondDone);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(f.t.prompts.messages(), QStringList{f.t.ctx.LangText(Text(569))});
}

namespace {

// The most memory this process has held so far, in kB.
qint64 PeakMemoryKb()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// An output of a gigabyte (a few kilobytes of message can expand to that), written while GO
// waits; sparse, so the disk does not fill.
void WriteHugeSoon(const QString& path, const QByteArray& head)
{
    QTimer::singleShot(150, [path, head] {
        QFile file(path + ".part");
        if (file.open(QIODevice::WriteOnly) && file.write(head) == head.size())
            file.resize(qint64(1) << 30);
        file.close();
        QFile::remove(path);
        QFile::rename(path + ".part", path);
    });
}

} // namespace

// What GO reads of PGP's output is bounded: past the bound the delivery is refused with a
// message, and memory stays small.
TEST(ActionsGo, AHugeOutputIsRefusedNotRead)
{
    const struct
    {
        const char* name;
        std::vector<std::string> steps;
    } cases[] = {
        {"to the clipboard, decrypted", {"decrypt", "tab3:1"}},
        {"to the clipboard, encrypted", {"encrypt", "keys:0x1234ABCD", "tab3:1"}},
        {"by mail", {"decrypt", "tab3:2", "out:bob@example.org"}},
    };
    const qint64 before = PeakMemoryKb();
    ASSERT_GT(before, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageFixture f;
        Pgp(f.t.ctx).runTimerScale = 0.05;
        Pgp(f.t.ctx).CachedPassphrase = "secret";
        f.t.clipboard.setText("before");
        f.t.ctx.SetConfigItem(Setting::MailServer, "127.0.0.1:1");
        f.t.ctx.SetConfigItem(Setting::SenderAddress, "me@example.org");
        f.lineEdit("inputFile")->setText("/docs/in.asc");
        for (const std::string& step : c.steps)
            f.apply(step);
        WriteHugeSoon(f.t.ctx.OutputTempFile, "-----BEGIN PGP MESSAGE-----\n");
        f.t.prompts.setNextAnswer(false);
        f.button("goButton")->click();
        ASSERT_EQ(f.t.recorder.requests.size(), 1u);
        const QString refused =
            f.t.ctx.LangText(Text::OutputTooLarge).arg(f.t.ctx.OutputTempFile, "64");
        EXPECT_EQ(f.t.prompts.messages().value(0), refused)
            << f.t.prompts.messages().join("|").toStdString();
        EXPECT_EQ(f.t.clipboard.text(), "before");
        QFile::remove(f.t.ctx.OutputTempFile);
    }
    // The bound (64 MB) and what reading takes besides; a gigabyte read whole would be far more.
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's redzones and quarantine make the heap larger than the program's.
    EXPECT_LT(PeakMemoryKb() - before, 200 * 1024);
#endif
}

// The tagline file is read as the settings tables are: a pipe or a device never blocks GO or
// fills memory.
TEST(ActionsGo, ATaglineThatIsNoFileIsRefused)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("tagline.fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = dir.filePath("big.txt");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.resize(5 * 1024 * 1024);
    }
    const struct
    {
        const char* name;
        QString tagline;
        const char* why;
    } cases[] = {
        {"a pipe nobody writes to", fifo, "not a regular file"},
        {"an endless device", "/dev/zero", "not a regular file"},
        {"a file of 5 MB", big, "larger than 4 MB"},
    };
    const qint64 before = PeakMemoryKb();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageFixture f;
        Pgp(f.t.ctx).runTimerScale = 0.05;
        f.t.ctx.SetConfigItem(3, c.tagline);
        f.lineEdit("inputFile")->setText("/docs/in.txt");
        f.button("encrypt")->click();
        f.apply("keys:0x1234ABCD");
        f.apply("tab3:1");
        f.button("addtagline")->click();
        const QByteArray armoured = "-----BEGIN PGP MESSAGE-----\nabc\n-----END PGP MESSAGE-----\n";
        WriteSoon(f.t.ctx.OutputTempFile, armoured);
        f.button("goButton")->click();
        // The output still goes to the clipboard, without the tagline; the message says why.
        EXPECT_EQ(f.t.clipboard.text(), QString(armoured));
        const QStringList messages = f.t.prompts.messages();
        ASSERT_EQ(messages.size(), 1) << messages.join("|").toStdString();
        EXPECT_TRUE(messages[0].contains(c.tagline)) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(c.why)) << messages[0].toStdString();
    }
    EXPECT_LT(PeakMemoryKb() - before, 64 * 1024);
}
