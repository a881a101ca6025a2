// The key page: the listing run, the tree, the subset box and the drops, on real PGP runs.

#include "keys/KeysPage.h"
#include "../mail/SecureSmtpServer.h"
#include "KeyTestSupport.h"
#include "TestSupport.h"
#include "base/Text.h"
#include "keys/KeyDragDrop.h"
#include "keys/KeyTreeModel.h"
#include "mail/MailAccountSend.h"
#include "pgp/PgpSession.h"
#include <QJsonArray>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

using namespace tolvane;
using namespace tolvane::test;

namespace {

const QByteArray TwoKeys = "Type bits/keyID    Date       User ID\r\n"
                           "pub  1024/ABCD1234 1996/11/20 Example User\r\n"
                           "sig       ABCD1234             Example User\r\n"
                           "pub  1024/0000FFFF 1997/01/02 \r\n"
                           "pub   255/1234ABCD 2026/12/13 Third <third@example.org>\r\n"
                           "sig       ABCD1234             Example User\r\n"
                           "3 matching keys found.\r\n";

struct PageFixture
{
    std::unique_ptr<FixtureAppDir> dir = MakeFixtureAppDir();
    TestContext t;
    std::unique_ptr<KeysPage> page;

    explicit PageFixture(bool realProcesses = false)
    {
        t.load(*dir, realProcesses);
        Pgp(t.ctx).Timer1.setInterval(20000);
        page = std::make_unique<KeysPage>(t.ctx);
        page->resize(900, 600);
        page->show();
        QCoreApplication::processEvents();
    }
    template <typename T = QWidget> T* child(const char* name)
    {
        return page->findChild<T*>(QString::fromLatin1(name));
    }
    QTreeView* tree() { return child<QTreeView>("keyTree"); }
    KeyTreeModel* model() { return page->treeModel(); }
    void writeKeys(const QByteArray& text) { WriteFile(t.ctx.KeysFile, text); }
    // Clicks a node as the user does: the root is expanded first so that keys can be seen.
    void click(const QString& nodeKey)
    {
        const QModelIndex index = model()->findNode(nodeKey);
        ASSERT_TRUE(index.isValid()) << nodeKey.toStdString();
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            tree()->expand(p);
        tree()->scrollTo(index);
        QCoreApplication::processEvents();
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {},
                          tree()->visualRect(index).center());
    }
    QStringList listTexts(const char* name)
    {
        QStringList texts;
        auto* list = child<QListWidget>(name);
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    // The argument vectors of the PGP runs started so far (terminal prefix and program dropped).
    std::vector<QStringList> pgpRuns()
    {
        std::vector<QStringList> runs;
        for (const StartRequest& r : t.recorder.requests) {
            QStringList all = QStringList{r.program} + r.arguments;
            const int at = all.indexOf(t.ctx.ConfigItem(1));
            if (at >= 0)
                runs.push_back(all.mid(at + 1));
        }
        return runs;
    }
};

} // namespace

TEST(KeysPage, BuildsTheTreeFromKeysFileOnceUntilARefresh)
{
    PageFixture f;
    f.writeKeys(TwoKeys);
    ASSERT_TRUE(f.page->readkeys());
    f.page->ReadKeyring();
    EXPECT_FALSE(f.page->readkeys());
    EXPECT_TRUE(f.t.recorder.requests.empty()); // an existing listing is read without PGP

    ASSERT_EQ(f.model()->rowCount(), 1);
    const QModelIndex root = f.model()->rootIndex();
    EXPECT_EQ(f.model()->nodeText(root), f.t.ctx.LangText(Text(35)));
    EXPECT_FALSE(f.tree()->isExpanded(root)); // only the root shows after a build
    ASSERT_EQ(f.model()->rowCount(root), 3);
    EXPECT_EQ(f.model()->nodeText(f.model()->findNode("a 1a")),
              "Example User  1996/11/20   1024/ABCD1234");
    EXPECT_EQ(f.model()->rowCount(f.model()->findNode("a 1a")), 1);
    EXPECT_EQ(f.model()->rowCount(f.model()->findNode("a 3a")), 1);
    EXPECT_EQ(f.page->keyTable().size(), 3u);
    EXPECT_EQ(f.page->signatureTable().size(), 2u);

    // A second selection of the page reads nothing until a refresh marks the tree again.
    f.writeKeys("pub  1024/EEEEEEEE 1999/09/09 Other\r\n");
    f.page->ReadKeyring();
    EXPECT_EQ(f.page->keyTable().size(), 3u);
}

TEST(KeysPage, ClickedNodeChoosesTheKeyAndSurvivesARebuild)
{
    PageFixture f;
    f.writeKeys(TwoKeys);
    f.page->ReadKeyring();
    auto* selectedKeyIndex = f.child<QLineEdit>("selectedKeyIndex");
    EXPECT_EQ(f.page->SelectedKeyIndex(), -1);
    f.click("a 3a");
    EXPECT_EQ(f.page->SelectedKeyIndex(), 2);
    EXPECT_EQ(selectedKeyIndex->text(), "2");
    f.click("r");
    EXPECT_EQ(f.page->SelectedKeyIndex(), -1);
    f.click("a 1a");
    EXPECT_EQ(f.page->SelectedKeyIndex(), 0);
    f.click("sig 0Example User   ABCD1234");
    EXPECT_EQ(f.page->SelectedKeyIndex(), -1);

    // After a rebuild the index still names the same row, whatever key is there now.
    f.click("a 3a");
    f.writeKeys("pub  1024/EEEEEEEE 1999/09/09 Only\r\n");
    f.child<QCheckBox>("readkeys")->setChecked(true);
    f.page->ReadKeyring();
    EXPECT_EQ(f.page->SelectedKeyIndex(), 2);
    f.page->DropOnSubset("keyTree"); // the row is gone: nothing happens
    EXPECT_EQ(f.t.ctx.keySubset.size(), 0);
}

TEST(KeysPage, HostileKeysFilesGiveWhatCanBeRead)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        int keys;
    };
    QByteArray big;
    big.reserve(52 * 1024 * 1024);
    for (int i = 0; big.size() < 50 * 1024 * 1024; ++i) {
        if (i % 4 == 0)
            big += "pub  1024/" + QByteArray::number(i % 100000000).rightJustified(8, '0') +
                   " 1996/11/20 Key " + QByteArray::number(i) + "\n";
        else if (i % 4 == 1)
            big += QByteArray(300, char(i % 256)) + "\n";
        else if (i % 4 == 2)
            big += "sig       ABCD1234             Signer\n";
        else
            big += QByteArray("\0\0binary\xff\r\n", 11);
    }
    const int bigKeys = int(big.count("\npub ")) + (big.startsWith("pub ") ? 1 : 0);
    const Case cases[] = {
        {"empty file: the root alone", "", 0},
        {"a sig line before any key", "sig       ABCD1234             Orphan\n", 0},
        {"a line of 100,000 characters", "pub  1024/ABCD1234 1996/11/20 " + QByteArray(100000, 'u'),
         1},
        {"50 MB of keys, signatures and binary lines", big, bigKeys},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageFixture f;
        f.writeKeys(c.text);
        f.page->ReadKeyring();
        ASSERT_TRUE(f.model()->hasRoot());
        EXPECT_EQ(f.model()->rowCount(f.model()->rootIndex()), c.keys);
        EXPECT_FALSE(f.page->readkeys());
    }
}

TEST(KeysPage, MissingListingRunsTheCheckedListingAndReportsAnUnreadableResult)
{
    qputenv("PGPPATH", "/nonexistent/pgp home");
    PageFixture f; // recording starter: the listing never runs
    Pgp(f.t.ctx).Timer1.setInterval(300);
    f.page->ReadKeyring();
    // The stand-in runs with -kc, its output captured into WorkFile.
    ASSERT_EQ(f.t.recorder.requests.size(), 1u);
    EXPECT_EQ(f.t.recorder.requests[0].program, f.t.ctx.ConfigItem(1));
    EXPECT_EQ(f.t.recorder.requests[0].arguments, QStringList({"-kc"}));
    EXPECT_EQ(f.t.recorder.requests[0].stdoutPath, f.t.ctx.WorkFile);
    // The listing never ended: it is given up, and the page says the keyring could not be read.
    const QStringList messages = f.t.prompts.messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], f.t.ctx.LangText(Text(61)));
    EXPECT_EQ(messages[1], f.t.ctx.LangText(Text(173)) + " pubring.pgp in /nonexistent/pgp home");
    EXPECT_FALSE(f.model()->hasRoot());
    EXPECT_TRUE(f.page->readkeys());
    qunsetenv("PGPPATH");
}

// A program folder the listing cannot be written to is named as the cause, with the system's
// reason, instead of blaming the keyring.
TEST(KeysPage, UnwritableProgramFolderIsNamedAsTheCause)
{
    PageFixture f;
    Pgp(f.t.ctx).Timer1.setInterval(300);
    WriteFile(f.t.ctx.AppDir + "plain.txt", "a file, not a folder");
    ScratchMount readOnly("ro,size=32k"); // mounting needs root: that case runs only then
    const struct
    {
        QString folder;
        const char* reason;
        bool run;
    } cases[] = {
        {f.t.ctx.AppDir + "plain.txt", "Not a directory", true},
        {readOnly.dir.path(), "Read-only file system", readOnly.mounted},
    };
    for (const auto& c : cases) {
        if (!c.run)
            continue;
        SCOPED_TRACE(c.reason);
        f.t.prompts.clear();
        f.t.ctx.AppDir = c.folder + "/";
        f.t.ctx.KeysFile = f.t.ctx.AppDir + "keys.tvl";
        f.t.ctx.WorkFile = f.t.ctx.AppDir + "slx.tmp";
        f.page->ReadKeyring();
        const QStringList messages = f.t.prompts.messages();
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.last(), f.t.ctx.LangText(Text::CannotWriteKeyListing) + "\r\n\r\n" +
                                       c.folder + "\r\n" + QString::fromLatin1(c.reason));
        for (const QString& m : messages)
            EXPECT_FALSE(m.startsWith(f.t.ctx.LangText(Text(173)))) << m.toStdString();
        EXPECT_FALSE(f.model()->hasRoot());
    }
}

TEST(KeysPage, OneListingRunsAtATimeAndShowsItsProgress)
{
    PageFixture f; // recording starter: the listing never ends by itself
    Pgp(f.t.ctx).Timer1.setInterval(1500);
    auto* status = f.child<QLabel>("listingStatus");
    auto* quick = f.child<QPushButton>("refreshButton");
    bool sawRunning = false;
    QTimer::singleShot(300, [&] {
        sawRunning = status->isVisible() && !quick->isEnabled();
        // PGP writes its first keys meanwhile; a second refresh starts nothing.
        WriteFile(f.t.ctx.WorkFile, TwoKeys);
        f.page->CreateKeyFile("kv");
    });
    f.page->CreateKeyFile("kc");
    EXPECT_TRUE(sawRunning);
    EXPECT_EQ(f.t.recorder.requests.size(), 1u);
    EXPECT_TRUE(status->text().contains("3 keys")) << status->text().toStdString();
    EXPECT_FALSE(status->isVisible());
    EXPECT_TRUE(quick->isEnabled());
    EXPECT_TRUE(f.page->readkeys());
}

TEST(KeysPage, ARefreshCountsAgainstTheShownKeysWhichStayUsable)
{
    PageFixture f; // recording starter: the listing never ends by itself
    f.writeKeys(TwoKeys);
    f.page->ReadKeyring();
    Pgp(f.t.ctx).Timer1.setInterval(1500);
    auto* status = f.child<QLabel>("listingStatus");
    QString seen;
    int rowsMeanwhile = -1;
    QTimer::singleShot(
        400, [&] { WriteFile(f.t.ctx.WorkFile, TwoKeys.left(TwoKeys.indexOf("pub   255"))); });
    QTimer::singleShot(900, [&] {
        seen = status->text();
        rowsMeanwhile = f.model()->rowCount(f.model()->rootIndex());
    });
    f.page->CreateKeyFile("kc");
    EXPECT_EQ(seen, "Listing the keyring: 2 of 3 keys, 0:00 elapsed");
    EXPECT_EQ(rowsMeanwhile, 3) << "the last listing's tree stays while the new one runs";
}

TEST(KeysPage, ACancelledListingKeepsTheLastTree)
{
    // Esc on the page, and the waits' own stop flag that another operation sets.
    const std::vector<std::pair<const char*, std::function<void(PageFixture&)>>> cancels = {
        {"Esc", [](PageFixture& f) { QTest::keyClick(f.tree(), Qt::Key_Escape); }},
        {"stop flag", [](PageFixture& f) { Pgp(f.t.ctx).quit = true; }},
    };
    for (const auto& [name, cancel] : cancels) {
        SCOPED_TRACE(name);
        PageFixture f; // recording starter: the listing never ends by itself
        f.writeKeys(TwoKeys);
        f.page->ReadKeyring();
        f.tree()->setFocus();
        // PGP has listed one key of three when the run is cancelled.
        QTimer::singleShot(300, [&] {
            WriteFile(f.t.ctx.WorkFile, TwoKeys.left(TwoKeys.indexOf("pub  1024/0000FFFF")));
        });
        QTimer::singleShot(600, [&] { cancel(f); });
        QElapsedTimer clock;
        clock.start();
        f.page->CreateKeyFile("kvv");
        EXPECT_LT(clock.elapsed(), 10000) << "the run timer, not the cancel, ended the wait";
        EXPECT_FALSE(f.page->listingRunning());
        EXPECT_FALSE(f.child<QLabel>("listingStatus")->isVisible());
        EXPECT_TRUE(f.child<QPushButton>("refreshButton")->isEnabled());
        EXPECT_EQ(f.model()->rowCount(f.model()->rootIndex()), 3);
        EXPECT_FALSE(QFileInfo::exists(f.t.ctx.WorkFile));
        EXPECT_EQ(ReadFile(f.t.ctx.KeysFile), TwoKeys);
        EXPECT_FALSE(f.page->readkeys()) << "no rebuild is due";
        // Building the tree again (as a page switch does) finds the last whole listing.
        f.child<QCheckBox>("readkeys")->setChecked(true);
        f.page->ReadKeyring();
        EXPECT_EQ(f.page->keyTable().size(), 3u);
        EXPECT_EQ(f.t.recorder.requests.size(), 1u) << "nothing started another listing";
    }
}

TEST(KeysPage, DetailsAreReadForTheListingTheTreeShows)
{
    // The details file is read when first needed: after each new tree it must be the file of
    // that listing, paired with that tree's rows, both for the details box and for the find box.
    PageFixture f;
    const QString details = f.t.ctx.AppDir + "keys.dtl";
    const auto detailsOf = [](const char* fingerprint, const char* uid) {
        return QByteArray("key:") + fingerprint + ":rsa2048:880000000:0::-:\nuid:-::" + uid + "\n";
    };
    f.writeKeys(TwoKeys);
    WriteFile(details, detailsOf("1111222233334444555566667777888899990000ABCD1234", "Old Holder"));
    f.page->ReadKeyring();
    f.click(KeyNodeKey(0));
    auto* box = f.child<QTextBrowser>("keyDetails");
    EXPECT_TRUE(box->toPlainText().contains("Old Holder"));
    // A screen reader reads the same text, under the box's name.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->text(QAccessible::Name), f.t.ctx.LangText(Text::KeyDetails));
    EXPECT_TRUE(reader->text(QAccessible::Value).contains("Old Holder"))
        << reader->text(QAccessible::Value).toStdString();
    QAccessibleTextInterface* text = reader->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text(0, text->characterCount()).contains("Old Holder"));

    // A new listing in which the key moved to the second row, with new details.
    f.writeKeys("Type bits/keyID    Date       User ID\r\n"
                "pub  1024/0000FFFF 1997/01/02 \r\n"
                "pub  1024/ABCD1234 1996/11/20 Example User\r\n"
                "2 matching keys found.\r\n");
    WriteFile(details, detailsOf("AAAABBBBCCCCDDDDEEEEFFFF00001111AAAAABCD1234", "New Holder"));
    f.child<QCheckBox>("readkeys")->setChecked(true);
    f.page->ReadKeyring();
    f.click(KeyNodeKey(0));
    EXPECT_FALSE(box->toPlainText().contains("Holder")) << "row 0 is now the key without details";
    f.click(KeyNodeKey(1));
    EXPECT_TRUE(box->toPlainText().contains("New Holder")) << box->toPlainText().toStdString();
    f.page->setFilterText("eeee ffff");
    ASSERT_EQ(f.model()->rowCount(f.model()->rootIndex()), 1);
    EXPECT_EQ(f.model()->nodeKey(f.model()->index(0, 0, f.model()->rootIndex())), KeyNodeKey(1));
    f.page->setFilterText("1111 2222");
    EXPECT_EQ(f.model()->rowCount(f.model()->rootIndex()), 0) << "the old fingerprint is gone";
}

TEST(KeysPage, SubsetBoxTakesKeysFromTheTreeOnly)
{
    PageFixture f;
    f.writeKeys(TwoKeys);
    f.page->ReadKeyring();
    auto* subsetList = f.child<QListWidget>("subsetList");

    // Nothing chosen, the root chosen, a signature chosen: the drop does nothing.
    EXPECT_TRUE(DropOn(subsetList, "keyTree"));
    f.click("r");
    DropOn(subsetList, "keyTree");
    f.click("sig 0Example User   ABCD1234");
    DropOn(subsetList, "keyTree");
    // A key without a user id is not added.
    f.click("a 2a");
    DropOn(subsetList, "keyTree");
    EXPECT_EQ(f.t.ctx.keySubset.size(), 0);

    // Other sources are refused.
    f.click("a 1a");
    EXPECT_FALSE(DropOn(subsetList, "clipboardIcon"));
    EXPECT_FALSE(DropOn(subsetList, "fileIcon"));
    EXPECT_EQ(f.t.ctx.keySubset.size(), 0);

    // The same key twice stands twice; a drop ends the tree's drag mode.
    auto* tree = f.page->findChild<KeyTreeView*>("keyTree");
    tree->setDragMode(true);
    DropOn(subsetList, "keyTree");
    EXPECT_FALSE(tree->dragMode());
    f.click("a 3a");
    DropOn(subsetList, "keyTree");
    f.click("a 1a");
    DropOn(subsetList, "keyTree");
    // Each entry shows its key id beside the user ID: two keys named alike look different.
    EXPECT_EQ(f.listTexts("subsetList"),
              QStringList({"Example User  (0xABCD1234)", "Third <third@example.org>  (0x1234ABCD)",
                           "Example User  (0xABCD1234)"}));
    EXPECT_EQ(f.listTexts("subsetKeyIds"), QStringList({"ABCD1234", "1234ABCD", "ABCD1234"}));

    // A double-click with nothing selected does nothing; with an entry selected removes it.
    subsetList->clearSelection();
    QTest::mouseDClick(subsetList->viewport(), Qt::LeftButton, {}, QPoint(5, 5000));
    EXPECT_EQ(f.t.ctx.keySubset.size(), 3);
    QTest::mouseDClick(subsetList->viewport(), Qt::LeftButton, {},
                       subsetList->visualItemRect(subsetList->item(1)).center());
    EXPECT_EQ(f.listTexts("subsetList"),
              QStringList({"Example User  (0xABCD1234)", "Example User  (0xABCD1234)"}));
    EXPECT_EQ(f.listTexts("subsetKeyIds"), QStringList({"ABCD1234", "ABCD1234"}));
}

TEST(KeysPage, ShiftPressOnTheTreeTogglesDragModeAndReleaseEndsIt)
{
    PageFixture f;
    f.writeKeys(TwoKeys);
    f.page->ReadKeyring();
    auto* tree = f.page->findChild<KeyTreeView*>("keyTree");
    const QPoint at = tree->visualRect(f.model()->rootIndex()).center();
    QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier,
                      at);
    EXPECT_FALSE(tree->dragMode());
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
    EXPECT_TRUE(tree->dragMode());
    EXPECT_EQ(f.page->SelectedKeyIndex(), -1); // a Shift-press chooses no node
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
    EXPECT_FALSE(tree->dragMode());
}

// A plain press on a key and a move drag that key (no Shift needed); a press and move on the
// empty area drags nothing.
TEST(KeysPage, PlainDragFromTheTreeDragsThePressedKey)
{
    PageFixture f;
    f.writeKeys(TwoKeys);
    f.page->ReadKeyring();
    auto* tree = f.page->findChild<KeyTreeView*>("keyTree");
    tree->expand(f.model()->rootIndex());
    QCoreApplication::processEvents();
    const QModelIndex third = f.model()->findNode("a 3a");
    ASSERT_TRUE(third.isValid());
    const auto drags = [&] { return tree->findChildren<QDrag*>().size(); };
    const auto pressAndMove = [&](QPoint at) {
        // A drag that runs its own loop is ended by Esc.
        QTimer::singleShot(100, tree, [tree] { QTest::keyClick(tree, Qt::Key_Escape); });
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
        QMouseEvent move(QEvent::MouseMove, at + QPoint(0, 3 * QApplication::startDragDistance()),
                         tree->viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &move);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    };
    const qsizetype before = drags();
    pressAndMove(tree->viewport()->rect().bottomRight() - QPoint(3, 3));
    EXPECT_EQ(drags(), before);
    pressAndMove(tree->visualRect(third).center());
    EXPECT_EQ(drags(), before + 1);
    ASSERT_GE(f.page->SelectedKeyIndex(), 0);
    EXPECT_EQ(f.page->keyTable()[size_t(f.page->SelectedKeyIndex())].userId(),
              "Third <third@example.org>");
}

// What each drop starts, checked on the recorded program starts.
TEST(KeysPage, DropsStartPgpWithTheirArguments)
{
    struct Case
    {
        const char* name;
        const char* target; // a control name
        const char* source;
        QStringList inputs;   // answers to input boxes, in order
        bool yes;             // answer to the question
        QStringList expected; // empty: no PGP run
    };
    const QString tmp = QStringLiteral("{TMP}");
    const Case cases[] = {
        {"sign", "signIcon", "keyTree", {}, false, {"-ks", "0x1234ABCD"}},
        {"remove, Yes", "trashIcon", "keyTree", {}, true, {"-kr", "0x1234ABCD"}},
        {"remove, No", "trashIcon", "keyTree", {}, false, {}},
        {"to a file, default answer",
         "fileIcon",
         "keyTree",
         {"{DEFAULT}"},
         false,
         {"-kxa", "0x1234ABCD", "{TMP}key.asc"}},
        {"to a file, typed name with blanks: still one name",
         "fileIcon",
         "keyTree",
         {"/tmp/my key.asc"},
         false,
         {"-kxa", "0x1234ABCD", "/tmp/my key.asc"}},
        {"to a file, typed name with quotes and a leading dash",
         "fileIcon",
         "keyTree",
         {"-o \"x\" +force"},
         false,
         {"-kxa", "0x1234ABCD", "./-o \"x\" +force"}},
        {"to a file, cancelled", "fileIcon", "keyTree", {""}, false, {}},
        {"mail, cancelled", "mailIcon", "keyTree", {""}, false, {}},
        {"add from a file",
         "keyTree",
         "fileIcon",
         {"/tmp/keys of mine.asc"},
         false,
         {"-ka", "/tmp/keys of mine.asc"}},
        {"add from a file, cancelled", "keyTree", "fileIcon", {""}, false, {}},
        {"add from the clipboard", "keyTree", "clipboardIcon", {}, false, {"-ka", "{WORKFILE}"}},
        {"tree on itself", "keyTree", "keyTree", {}, false, {}},
        {"clipboard icon on the sign icon", "signIcon", "clipboardIcon", {}, false, {}},
        {"file icon on the trash", "trashIcon", "fileIcon", {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageFixture f;
        f.writeKeys(TwoKeys);
        f.page->ReadKeyring();
        f.click("a 3a");
        f.t.clipboard.setText("-----BEGIN PGP PUBLIC KEY BLOCK-----\nabc\n");
        const QString tmpDir = f.t.ctx.ConfigItem(15);
        for (QString answer : c.inputs) {
            if (answer == "{DEFAULT}")
                answer = tmpDir + "key.asc";
            f.t.prompts.setNextInput(answer);
        }
        f.t.prompts.setNextAnswer(c.yes);
        DropOn(f.child(c.target), c.source);
        const auto runs = f.pgpRuns();
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(runs.empty());
            continue;
        }
        ASSERT_EQ(runs.size(), 1u);
        QStringList expected;
        for (QString e : c.expected)
            expected << e.replace(tmp, tmpDir).replace("{WORKFILE}", f.t.ctx.WorkFile);
        EXPECT_EQ(runs[0], expected);
    }
}

TEST(KeysPage, DropTextsAndScratchFiles)
{
    PageFixture f;
    f.writeKeys(TwoKeys);
    f.page->ReadKeyring();
    f.click("a 3a");

    // The trash asks with the user id between the two texts.
    DropOn(f.child("trashIcon"), "keyTree");
    ASSERT_EQ(f.t.prompts.records().size(), 1u);
    EXPECT_EQ(f.t.prompts.records()[0].kind, ScriptedPrompts::Kind::Question);
    EXPECT_EQ(f.t.prompts.records()[0].text, f.t.ctx.LangText(Text(53)) +
                                                 "\r\n\r\nThird <third@example.org>\r\n\r\n" +
                                                 f.t.ctx.LangText(Text(54)));

    // The file target offers the temporary directory's key.asc, quoted when it holds a blank.
    f.t.prompts.clear();
    f.t.ctx.SetConfigItem(15, f.t.ctx.AppDir + "tmp dir");
    DropOn(f.child("fileIcon"), "keyTree");
    ASSERT_EQ(f.t.prompts.records().size(), 1u);
    EXPECT_EQ(f.t.prompts.records()[0].title, f.t.ctx.LangText(Text(101)));
    EXPECT_EQ(f.t.prompts.records()[0].defaultValue, "\"" + f.t.ctx.AppDir + "tmp dir/key.asc\"");

    // The mailbox deletes the old export before it asks.
    WriteFile(f.t.ctx.AppDir + "tvl40.asc", "old");
    DropOn(f.child("mailIcon"), "keyTree");
    EXPECT_FALSE(QFileInfo::exists(f.t.ctx.AppDir + "tvl40.asc"));

    // Keys added from the clipboard go through WorkFile, readable by the owner only.
    f.t.clipboard.setText("key text");
    DropOn(f.tree(), "clipboardIcon");
    EXPECT_EQ(ReadFile(f.t.ctx.WorkFile), "key text\r\n");
    EXPECT_EQ(QFileInfo(f.t.ctx.WorkFile).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                   QFileDevice::WriteOther),
              QFileDevice::Permissions());

    // A WorkFile that cannot be written is reported with the reason, and PGP is not started on
    // what an earlier drop left there.
    const QString blocker = f.t.ctx.AppDir + "a file";
    ASSERT_TRUE(WriteFile(blocker, "not a folder"));
    f.t.ctx.WorkFile = blocker + "/slx.tmp";
    f.t.prompts.clear();
    f.t.recorder.requests.clear();
    DropOn(f.tree(), "clipboardIcon");
    const QString head = f.t.ctx.LangText(Text(56)) + "\r\n\r\n" + f.t.ctx.WorkFile + "\r\n";
    ASSERT_EQ(f.t.prompts.messages().size(), 1);
    EXPECT_TRUE(f.t.prompts.messages()[0].startsWith(head))
        << f.t.prompts.messages()[0].toStdString();
    EXPECT_GT(f.t.prompts.messages()[0].size(), head.size());
    EXPECT_TRUE(f.pgpRuns().empty());
}

namespace {

// The subkey ids a message is encrypted to, as gpg reports them.
QStringList EncryptedTo(const GnuPgHome& home, const QString& file)
{
    QStringList ids;
    const QByteArray packets = home.gpg({"--list-packets", "--pinentry-mode", "cancel", file});
    for (const QByteArray& line : packets.split('\n')) {
        const int at = line.indexOf("keyid ");
        if (line.contains("pubkey enc packet") && at >= 0)
            ids << QString::fromLatin1(line.mid(at + 6, 16)).toUpper();
    }
    ids.sort();
    return ids;
}

QStringList SubkeyIds(const GnuPgHome& home, const QStringList& fprs)
{
    QStringList ids;
    for (const QString& fpr : fprs) {
        const QByteArray colons = home.gpg({"--with-colons", "--list-keys", fpr});
        for (const QByteArray& line : colons.split('\n'))
            if (line.startsWith("sub:"))
                ids << QString::fromLatin1(line.split(':').value(4)).toUpper();
    }
    ids.sort();
    return ids;
}

bool HasSignatureBy(const GnuPgHome& home, const QString& keyFpr, const QString& signerFpr)
{
    const QByteArray colons = home.gpg({"--with-colons", "--list-sigs", keyFpr});
    for (const QByteArray& line : colons.split('\n'))
        if (line.startsWith("sig:") &&
            QString::fromLatin1(line.split(':').value(4)) == signerFpr.right(16))
            return true;
    return false;
}

} // namespace

// A user's session on a real keyring: refresh, certify, export, remove, add back, build the
// subset and encrypt to it.
TEST(KeysPageWithPgp, KeyOperationsOnARealKeyring)
{
    GnuPgHome home;
    const QString alice = home.makeKey("Alice Example <alice@example.org>");
    QString bob;
    {
        // Bob's key comes from elsewhere: this keyring holds only its public part.
        GnuPgHome other;
        bob = other.makeKey("Bob Example <bob@example.org>");
        home.gpg({"--import"}, other.armoredKey(bob).toLatin1());
    }
    qputenv("PGPPATH", home.path().toLocal8Bit());
    qputenv("PGPPASS", GnuPgHome::Passphrase);
    PageFixture f(true);
    f.t.ctx.SetConfigItem(14, f.t.ctx.YesText()); // +force: no question without a terminal

    // Quick refresh: keys only.
    QTest::mouseClick(f.child<QPushButton>("refreshButton"), Qt::LeftButton);
    ASSERT_TRUE(f.model()->hasRoot());
    ASSERT_EQ(f.page->keyTable().size(), 2u);
    EXPECT_TRUE(f.page->signatureTable().empty());
    EXPECT_TRUE(QFileInfo::exists(f.t.ctx.KeysFile));
    EXPECT_FALSE(QFileInfo::exists(f.t.ctx.WorkFile));
    const qsizetype bobRow = KeyIdOf(f.page->keyTable()[0]) == bob.right(8) ? 0 : 1;
    ASSERT_EQ(KeyIdOf(f.page->keyTable()[size_t(bobRow)]), bob.right(8));
    const QString bobNode = KeyNodeKey(bobRow);

    // Certify Bob's key with Alice's.
    f.click(bobNode);
    DropOn(f.child("signIcon"), "keyTree");
    ASSERT_TRUE(WaitUntil([&] { return HasSignatureBy(home, bob, alice); }, 120000));

    // Refresh with signatures: Alice's certification shows under Bob's key.
    QTest::mouseClick(f.child<QPushButton>("refreshWithSigsButton"), Qt::LeftButton);
    const QModelIndex bobIndex = f.model()->findNode(bobNode);
    QStringList signers;
    for (int i = 0; i < f.model()->rowCount(bobIndex); ++i)
        signers << f.model()->nodeText(f.model()->index(i, 0, bobIndex)).right(8);
    EXPECT_TRUE(signers.contains(alice.right(8))) << signers.join(",").toStdString();

    // Export to the clipboard and to a file.
    f.click(bobNode);
    DropOn(f.child("clipboardIcon"), "keyTree");
    const QString exported = f.t.clipboard.text();
    EXPECT_TRUE(exported.contains("-----BEGIN PGP PUBLIC KEY BLOCK-----"));
    EXPECT_TRUE(exported.contains("-----END PGP PUBLIC KEY BLOCK-----"));
    const QString keyFile = f.t.ctx.AppDir + "bob.asc";
    f.t.prompts.setNextInput(keyFile);
    DropOn(f.child("fileIcon"), "keyTree");
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFile(keyFile).contains("-----END PGP PUBLIC KEY BLOCK-----"); }, 120000));

    // Remove Bob's key, then add it back from the clipboard.
    f.t.prompts.setNextAnswer(true);
    DropOn(f.child("trashIcon"), "keyTree");
    ASSERT_TRUE(WaitUntil([&] { return !home.shortIds().contains(bob.right(8)); }, 120000));
    DropOn(f.tree(), "clipboardIcon");
    ASSERT_TRUE(WaitUntil([&] { return home.shortIds().contains(bob.right(8)); }, 120000));
    EXPECT_TRUE(HasSignatureBy(home, bob, alice)); // the certification came back with it

    // The subset of both keys, as GO's recipient list, gets a message for exactly these keys.
    QTest::mouseClick(f.child<QPushButton>("refreshButton"), Qt::LeftButton);
    for (qsizetype row = 0; row < 2; ++row) {
        f.click(KeyNodeKey(row));
        DropOn(f.child("subsetList"), "keyTree");
    }
    QString recipients;
    for (const KeySubset::Entry& e : f.t.ctx.keySubset.entries())
        recipients += " 0x" + e.keyId;
    const QString plain = f.t.ctx.AppDir + "note.txt";
    const QString cipher = f.t.ctx.AppDir + "note.asc";
    WriteFile(plain, "hello\n");
    int status = -1;
    home.pgp(QStringList{"-ea", plain} + recipients.split(' ', Qt::SkipEmptyParts) +
                 QStringList{"-o", cipher, "+force"},
             &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(EncryptedTo(home, cipher), SubkeyIds(home, {alice, bob}));
    qunsetenv("PGPPASS");
    qunsetenv("PGPPATH");
}

// The mailbox sends with the mail account, as GO does: STARTTLS, the login, the password asked
// again when refused, and failures under message 56.
TEST(KeysPageWithPgp, MailboxSendsTheKeyThroughTheMailAccount)
{
    GnuPgHome home;
    const QString alice = home.makeKey("Alice Example <alice@example.org>");
    qputenv("PGPPATH", home.path().toLocal8Bit());
    TestCertificates certs;
    ASSERT_TRUE(certs.ok);
    SecureSmtpServer smtp(certs, "starttls");
    ASSERT_TRUE(smtp.listening);
    ForgetMailPasswords();
    PageFixture f(true);
    f.t.ctx.SetConfigItem(4, smtp.server());
    f.t.ctx.SetConfigItem(5, "me@example.org");
    f.t.ctx.SetConfigItem(Setting::MailSecurity, "STARTTLS");
    f.t.ctx.SetConfigItem(Setting::MailLogin, "ann");
    f.t.ctx.SetConfigItem(Setting::MailCaFile, certs.ca());
    f.t.ctx.SetConfigItem(Setting::MailKeepPassword, "No");
    f.writeKeys(home.pgp({"-kv"}));
    f.page->ReadKeyring();
    f.click("a 1a");

    f.t.prompts.setNextInput("friend@example.org");
    f.t.prompts.setNextInput("wrong");
    f.t.prompts.setNextInput("s3cret pass");
    DropOn(f.child("mailIcon"), "keyTree");
    QStringList messages = f.t.prompts.messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].startsWith(f.t.ctx.LangText(Text(56)) + "\r\n\r\n" +
                                       f.t.ctx.LangText(Text::MailLoginRefused)))
        << messages[0].toStdString();
    EXPECT_EQ(messages[1], f.t.ctx.LangText(Text(57)) + " friend@example.org");
    ASSERT_TRUE(WaitUntil([&] { return smtp.count() == 1; }));
    const QJsonObject mail = smtp.message(1);
    EXPECT_EQ(mail["login"].toString(), "ann");
    EXPECT_EQ(mail["subject"].toString(), "Alice Example <alice@example.org>");
    EXPECT_EQ(mail["rcpt_tos"].toArray().toVariantList(), QVariantList{"friend@example.org"});
    EXPECT_TRUE(mail["data"].toString().contains("END PGP PUBLIC KEY BLOCK"));

    // A server that is gone: the failure comes under message 56, the retry is declined, and no
    // success follows.
    f.t.prompts.clear();
    f.t.ctx.SetConfigItem(4, "127.0.0.1:1");
    f.t.prompts.setNextInput("friend@example.org");
    f.t.prompts.setNextInput("s3cret pass");
    DropOn(f.child("mailIcon"), "keyTree");
    messages = f.t.prompts.messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(f.t.ctx.LangText(Text(56)) + "\r\n\r\n"));
    EXPECT_TRUE(messages[0].contains("127.0.0.1:1")) << messages[0].toStdString();
    EXPECT_EQ(f.t.prompts.records().back().kind, ScriptedPrompts::Kind::Question);
    EXPECT_EQ(smtp.count(), 1);
    ForgetMailPasswords();
    qunsetenv("PGPPATH");
}

TEST(KeysPageWithPgp, FindAKeyAndSeeWhatItReallyIs)
{
    GnuPgHome home;
    const QString alice =
        home.makeKey("Alice Example <alice@example.org>", {"Alice at Work <alice@work.example>"});
    QString bob;
    {
        GnuPgHome other;
        bob = other.makeKey("Bob Example <bob@example.org>");
        home.gpg({"--import"}, other.armoredKey(bob).toLatin1());
    }
    qputenv("PGPPATH", home.path().toLocal8Bit());
    PageFixture f(true);
    QTest::mouseClick(f.child<QPushButton>("refreshButton"), Qt::LeftButton);
    ASSERT_EQ(f.page->keyTable().size(), 2u);
    // The details come from a second listing in the background; the tree is usable meanwhile.
    ASSERT_TRUE(WaitUntil([&] { return f.page->keyDetails().size() == 2; }, 120000));
    const QFileInfo detailsFile(f.t.ctx.AppDir + "keys.dtl");
    EXPECT_EQ(detailsFile.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    const qsizetype aliceRow = KeyIdOf(f.page->keyTable()[0]) == alice.right(8) ? 0 : 1;

    // Ctrl+F reaches the find box; an address on Alice's second user id finds her key alone.
    auto* find = f.child<QLineEdit>("keyFilter");
    f.tree()->setFocus();
    QTest::keyClick(f.tree(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(find->hasFocus());
    QTest::keyClicks(find, "WORK.example");
    ASSERT_EQ(f.model()->rowCount(f.model()->rootIndex()), 1);
    EXPECT_TRUE(f.child<QLabel>("keyFilterCount")->text().startsWith("1 "));

    // Her details: the whole fingerprint in groups, GnuPG's algorithm names, her secret key.
    f.click(KeyNodeKey(aliceRow));
    const QString details = f.child<QTextBrowser>("keyDetails")->toPlainText();
    QString grouped;
    for (int i = 0; i < 40; i += 4)
        grouped += (i == 0 ? "" : i == 20 ? "  " : " ") + alice.mid(i, 4);
    EXPECT_TRUE(details.contains(grouped)) << details.toStdString();
    EXPECT_TRUE(details.contains("ed25519")) << details.toStdString();
    EXPECT_TRUE(details.contains("cv25519 (encrypt)")) << details.toStdString();
    EXPECT_TRUE(details.contains("alice@work.example"));
    EXPECT_TRUE(details.contains("your own key"));

    // The key chosen in the filtered tree is the one the subset takes.
    DropOn(f.child("subsetList"), "keyTree");
    ASSERT_EQ(f.t.ctx.keySubset.entries().size(), 1);
    EXPECT_EQ(f.t.ctx.keySubset.entries()[0].keyId, alice.right(8));

    // Bob's key, found by part of its fingerprint typed in groups, is not certified.
    find->setText(bob.mid(20, 4) + " " + bob.mid(24, 4).toLower());
    ASSERT_EQ(f.model()->rowCount(f.model()->rootIndex()), 1);
    f.click(KeyNodeKey(1 - aliceRow));
    EXPECT_TRUE(f.child<QTextBrowser>("keyDetails")->toPlainText().contains("not certified"));
    if (const QByteArray dir = qgetenv("TOLVANE_SCREENSHOT_DIR"); !dir.isEmpty())
        f.page->grab().save(QString::fromLocal8Bit(dir) + "/keys-find-details.png");

    // Esc empties the box and shows every key again, the chosen one still chosen.
    QTest::keyClick(find, Qt::Key_Escape);
    EXPECT_TRUE(find->text().isEmpty());
    EXPECT_EQ(f.model()->rowCount(f.model()->rootIndex()), 2);
    EXPECT_EQ(f.model()->nodeKey(f.tree()->currentIndex()), KeyNodeKey(1 - aliceRow));
    qunsetenv("PGPPATH");
}

// An own key that expires in ten days, lost its revocation certificate and was never backed up:
// its details list each with its fix, and the fixes run through PGP and clear their findings.
TEST(KeysPageWithPgp, OwnKeyHealthListsWhatNeedsCareAndFixesIt)
{
    GnuPgHome home;
    const QString dora = home.makeKey("Dora Care <dora@example.org>");
    int status = -1;
    home.gpg({"--quick-set-expire", dora, "10d"}, {}, &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(QFile::remove(home.path() + "/openpgp-revocs.d/" + dora + ".rev"));
    qputenv("PGPPATH", home.path().toLocal8Bit());
    qputenv("PGPPASS", GnuPgHome::Passphrase);
    PageFixture f(true);
    QTest::mouseClick(f.child<QPushButton>("refreshButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return f.page->keyDetails().size() == 1; }, 120000));
    f.click(KeyNodeKey(0));
    auto* box = f.child<QTextBrowser>("keyDetails");
    const auto shows = [&](Text t) { return box->toPlainText().contains(f.t.ctx.LangText(t)); };
    EXPECT_TRUE(shows(Text::HealthExpiresSoon)) << box->toPlainText().toStdString();
    EXPECT_TRUE(shows(Text::HealthNoRevocation));
    EXPECT_TRUE(shows(Text::HealthNeverBackedUp));
    for (Text t : {Text::HealthWeakSelfSignature, Text::HealthNoSigningSubkey,
                   Text::HealthNoEncryptionSubkey, Text::HealthExpired})
        EXPECT_FALSE(shows(t)) << int(t);
    EXPECT_TRUE(box->toHtml().contains("fix:keep-revocation"));
    // What is missing is said once, in the health list; what is kept is said above it.
    EXPECT_FALSE(shows(Text::RevocationNoneKept));
    EXPECT_FALSE(shows(Text::BackupNeverMade));
    if (const QByteArray dir = qgetenv("TOLVANE_SCREENSHOT_DIR"); !dir.isEmpty())
        f.page->grab().save(QString::fromLocal8Bit(dir) + "/keys-health.png");

    // A link that is no fix runs nothing.
    emit box->anchorClicked(QUrl("fix:revoke"));
    emit box->anchorClicked(QUrl("https://example.org/"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.t.prompts.messages().isEmpty());

    // The certificate is made and kept, the key not revoked; the details are listed again.
    emit box->anchorClicked(QUrl("fix:keep-revocation"));
    ASSERT_TRUE(WaitUntil([&] { return !f.t.prompts.messages().isEmpty(); }, 120000));
    EXPECT_EQ(f.t.prompts.messages().constFirst(), f.t.ctx.LangText(Text::FixDone));
    EXPECT_TRUE(QFileInfo::exists(home.path() + "/openpgp-revocs.d/" + dora + ".rev"));
    EXPECT_FALSE(home.gpg({"--with-colons", "-k", dora}).contains("pub:r:"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            f.click(KeyNodeKey(0));
            return !shows(Text::HealthNoRevocation) && shows(Text::HealthNeverBackedUp);
        },
        120000));
    EXPECT_TRUE(shows(Text::RevocationKept));

    // Extended by a year through the one extension of the program, which runs without a
    // terminal and takes the passphrase the program holds.
    f.t.prompts.clear();
    Pgp(f.t.ctx).CachedPassphrase = GnuPgHome::Passphrase;
    f.t.ctx.SetConfigItem(Setting::KeyserverPage, "http://127.0.0.1:1/");
    f.t.prompts.setNextAnswer(false);
    emit box->anchorClicked(QUrl("fix:extend"));
    // The new date heads the offer to publish (declined here), then mailing is offered.
    ASSERT_FALSE(f.t.prompts.records().empty());
    EXPECT_EQ(f.t.prompts.records()[0].kind, ScriptedPrompts::Kind::Question);
    EXPECT_TRUE(f.t.prompts.records()[0].text.startsWith(f.t.ctx.LangText(Text::Extended)))
        << f.t.prompts.records()[0].text.toStdString();
    ASSERT_TRUE(WaitUntil(
        [&] {
            f.click(KeyNodeKey(0));
            return !shows(Text::HealthExpiresSoon) && shows(Text::HealthNeverBackedUp);
        },
        120000));
    qunsetenv("PGPPASS");
    qunsetenv("PGPPATH");
}

TEST(KeysPage, KeyboardStandsInForDraggingTheChosenKey)
{
    PageFixture f;
    f.writeKeys(TwoKeys);
    f.page->ReadKeyring();
    auto* tree = f.child<QTreeView>("keyTree");
    f.click("a 1a");
    // Insert: onto the subset box.
    QTest::keyClick(tree, Qt::Key_Insert);
    ASSERT_EQ(f.t.ctx.keySubset.size(), 1);
    // With a modifier the key is the tree's own.
    QTest::keyClick(tree, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(f.t.ctx.keySubset.size(), 1);
    // Delete: onto the trash can, which asks first; No leaves the keyring alone.
    f.t.prompts.setNextAnswer(false);
    QTest::keyClick(tree, Qt::Key_Delete);
    ASSERT_FALSE(f.t.prompts.records().empty());
    EXPECT_EQ(f.t.prompts.records().back().kind, ScriptedPrompts::Kind::Question);
    EXPECT_TRUE(f.t.recorder.requests.empty() ||
                !f.t.recorder.requests.back().arguments.contains("-kr"));
}

namespace {

// The processes that carry this environment entry, leaving out GnuPG's daemons (which gpg
// starts for the whole home and which outlive any one run) and this test.
QStringList ProcessesMarked(const QByteArray& mark)
{
    QStringList found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid())
            continue;
        QFile environ("/proc/" + entry + "/environ");
        if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(mark))
            continue;
        const QString name = QString::fromLocal8Bit(ReadFile("/proc/" + entry + "/comm")).trimmed();
        if (name != "gpg-agent" && name != "keyboxd" && name != "dirmngr")
            found << entry + " " + name;
    }
    return found;
}

} // namespace

// A PGP 2.6 user's pubring.pgp without GnuPG 1.4: the tree shows today's keys, and the line
// under it says what PGP could not list and why; once everything is listed it says nothing.
TEST(KeysPageWithPgp, KeysPgpCouldNotListAreToldUnderTheTree)
{
    GnuPgHome home;
    home.makeKey("Alice Example <alice@example.org>");
    const QString why = home.addPgp26PublicRing();
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    qputenv("PGPPATH", home.path().toLocal8Bit());
    qputenv("PGPCOMPAT_GPG1", "/nonexistent/gpg1");
    PageFixture f(true);
    f.page->CreateKeyFile("kv");
    qunsetenv("PGPCOMPAT_GPG1");
    auto* status = f.child<QLabel>("listingStatus");
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(status->text().startsWith(f.t.ctx.LangText(Text::KeyListingIncomplete)))
        << status->text().toStdString();
    EXPECT_TRUE(status->text().contains("install the gnupg1 package"))
        << status->text().toStdString();
    f.page->ReadKeyring();
    EXPECT_EQ(f.model()->keys().size(), 1u);
    if (const QString shots = qEnvironmentVariable("TOLVANE_SHOTS"); !shots.isEmpty()) {
        f.tree()->expandAll();
        QCoreApplication::processEvents();
        f.page->grab().save(shots + "/keys-not-listed.png");
    }

    f.page->CreateKeyFile("kv");
    f.page->ReadKeyring();
    EXPECT_FALSE(status->isVisible()) << status->text().toStdString();
    EXPECT_EQ(f.model()->keys().size(), 3u);
    qunsetenv("PGPPATH");
}

TEST(KeysPageWithPgp, CancelledListingEndsThePgpRun)
{
    // gpg that takes a minute to start: the listing is under way when Esc comes.
    GnuPgHome home;
    home.makeKey("Alice Example <alice@example.org>");
    QTemporaryDir bin;
    WriteFile(bin.path() + "/gpg", "#!/usr/bin/python3\nimport os, sys, time\ntime.sleep(60)\n"
                                   "os.execv('/usr/bin/gpg', ['gpg'] + sys.argv[1:])\n");
    QFile::setPermissions(bin.path() + "/gpg", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    const QByteArray mark = "TOLVANE_TEST_RUN=" + QFileInfo(bin.path()).fileName().toUtf8();
    qputenv("PATH", bin.path().toLocal8Bit() + ":" + path);
    qputenv("TOLVANE_TEST_RUN", mark.mid(mark.indexOf('=') + 1));
    qputenv("PGPPATH", home.path().toLocal8Bit());
    PageFixture f(true);
    f.tree()->setFocus();
    QStringList runningAtCancel;
    QTimer::singleShot(2500, [&] {
        runningAtCancel = ProcessesMarked(mark);
        QTest::keyClick(f.tree(), Qt::Key_Escape);
    });
    QElapsedTimer clock;
    clock.start();
    f.page->CreateKeyFile("kv");
    qputenv("PATH", path);
    qunsetenv("TOLVANE_TEST_RUN");
    qunsetenv("PGPPATH");
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_GE(runningAtCancel.size(), 2)
        << "PGP was not running yet: " << runningAtCancel.join(", ").toStdString();
    // The run's shell (marked too) has ended with PGP: it noted how PGP ended, so the next
    // listing need not wait for it.
    EXPECT_TRUE(WaitUntil([&] { return ProcessesMarked(mark).isEmpty(); }, 5000))
        << ProcessesMarked(mark).join(", ").toStdString();
}
