// Files opened with the program and the hand-over from a later start to the running one.
#include "shell/OpenFile.h"
#include "TestSupport.h"
#include "actions/ActionsPage.h"
#include "base/Text.h"
#include "pgp/PgpLaunch.h"
#include "platform/SingleInstance.h"
#include "shell/MainWindow.h"
#include "shell/Startup.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::test;

TEST(OpenFile, KindFromContentThenName)
{
    const struct
    {
        const char* name;
        QByteArray head;
        OpenedFileKind kind;
    } cases[] = {
        {"a.slx", "anything", OpenedFileKind::Package},
        // A package GO encrypted is decrypted first, whatever its armour or packets say.
        {"letter.slx", "-----BEGIN PGP MESSAGE-----\r\n\r\nhQ", OpenedFileKind::EncryptedPackage},
        {"LETTER.SLX", QByteArray("\x85\x01\x0c", 3), OpenedFileKind::EncryptedPackage},
        {"signed.slx", "-----BEGIN PGP SIGNED MESSAGE-----\r\n", OpenedFileKind::EncryptedPackage},
        {"plain.slx", "Sealtrove Encrypted Package\r\n\r\n", OpenedFileKind::Package},
        {"keys.slx", "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n", OpenedFileKind::Package},
        {"no-suffix", "Sealtrove Encrypted Package\r\n\r\n", OpenedFileKind::Package},
        {"key.asc", "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n", OpenedFileKind::Keys},
        {"secret.txt", "Some mail\n\n-----BEGIN PGP PRIVATE KEY BLOCK-----\n",
         OpenedFileKind::Keys},
        {"msg.asc", "-----BEGIN PGP MESSAGE-----\n", OpenedFileKind::PgpData},
        {"note.txt", "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n", OpenedFileKind::PgpData},
        {"x.sig", "-----BEGIN PGP SIGNATURE-----\n", OpenedFileKind::PgpData},
        // Binary packets, old and new header formats.
        {"k.gpg", QByteArray("\x99\x01\x0d", 3), OpenedFileKind::Keys},
        {"k.bin", QByteArray("\xc6\x33\x04", 3), OpenedFileKind::Keys},
        {"m.bin", QByteArray("\x85\x01\x0c", 3), OpenedFileKind::PgpData},
        {"m.bin", QByteArray("\xd2\x4b\x01", 3), OpenedFileKind::PgpData},
        // A PGP name with content that says nothing still goes to Decrypt; anything else not.
        {"empty.gpg", "", OpenedFileKind::PgpData},
        {"plain.txt", "Hello\n", OpenedFileKind::Other},
        {"literal.bin", QByteArray("\xcb\x10", 2), OpenedFileKind::Other},
        {"fake.txt", "-----BEGIN PGP SOMETHING ELSE-----\n", OpenedFileKind::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyOpenedFile(QString::fromLatin1(c.name), c.head), c.kind) << c.name;
}

namespace {

struct OpenRun
{
    std::unique_ptr<FixtureAppDir> app = MakeFixtureAppDir();
    TestContext t;
    std::unique_ptr<MainWindow> window;
    OpenRun()
    {
        t.load(*app);
        window = std::make_unique<MainWindow>(t.ctx);
    }
    template <typename T> T* child(const char* name) const
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
};

} // namespace

TEST(OpenFile, PgpFileIsChosenForDecryptEvenWhenThePatternHidesIt)
{
    OpenRun r;
    // Setting::DecryptPattern lists *.asc;*.pgp;*.sig: a .gpg file is not in the list until the
    // pattern widens.
    const QString files = r.app->path() + "in box/";
    for (const char* name : {"letter.asc", "-letter.gpg", "other.asc"})
        ASSERT_TRUE(WriteFile(files + name, "-----BEGIN PGP MESSAGE-----\r\n"));
    for (const char* name : {"letter.asc", "-letter.gpg"}) {
        SCOPED_TRACE(name);
        const QString path = files + name;
        OpenGivenFile(r.t.ctx, *r.window, path);
        EXPECT_TRUE(r.child<QCheckBox>("decrypt")->isChecked());
        EXPECT_EQ(r.child<QLineEdit>("inputFile")->text(), QuoteIfSpaced(path));
        const QListWidgetItem* current = r.child<QListWidget>("fileList")->currentItem();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->text(), QString::fromLatin1(name));
        // The command line names the absolute path, so a leading '-' is no option.
        EXPECT_TRUE(r.window->actionsPage()->makecommandline().contains(path));
        EXPECT_EQ(r.child<QTabWidget>("inputTabs")->currentIndex(), 0);
    }
    EXPECT_TRUE(r.t.prompts.records().empty());
}

TEST(OpenFile, KeyFileAddsTheKeysOnlyAfterYes)
{
    OpenRun r;
    const QString key = r.app->path() + "friend key.asc";
    ASSERT_TRUE(WriteFile(key, "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n"));
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        r.t.prompts.clear();
        r.t.recorder.requests.clear();
        r.t.prompts.setNextAnswer(yes);
        OpenGivenFile(r.t.ctx, *r.window, key);
        ASSERT_EQ(r.t.prompts.records().size(), 1u);
        EXPECT_EQ(r.t.prompts.records()[0].title, r.t.ctx.LangText(Text::AddKeysTitle));
        EXPECT_TRUE(r.t.prompts.records()[0].text.endsWith(key));
        QStringList addRuns;
        for (const StartRequest& request : r.t.recorder.requests)
            if (request.arguments.contains("-ka"))
                addRuns << request.arguments.join(' ');
        EXPECT_EQ(addRuns.size(), yes ? 1 : 0) << addRuns.join('\n').toStdString();
        if (yes && !addRuns.isEmpty()) {
            EXPECT_TRUE(r.t.recorder.requests.back().arguments.contains(key));
        }
    }
}

TEST(OpenFile, MissingFileIsReported)
{
    OpenRun r;
    const QString missing = r.app->path() + "gone.asc";
    OpenGivenFile(r.t.ctx, *r.window, missing);
    ASSERT_EQ(r.t.prompts.messages().size(), 1);
    EXPECT_EQ(r.t.prompts.messages()[0],
              r.t.ctx.LangText(Text::CannotOpenFile) + "\r\n\r\n" + missing);
}

TEST(SingleInstance, MessageKeepsEveryNameWhole)
{
    const QStringList names = {"/tmp/a b.asc", "/tmp/\"quoted\"\n-newline.gpg",
                               QString::fromUtf8("/tmp/\u202eevil\u00e9.sig")};
    EXPECT_EQ(DecodeInstanceMessage(EncodeInstanceMessage(names)), names);
    EXPECT_EQ(DecodeInstanceMessage(EncodeInstanceMessage({})), QStringList());
    // A message cut short loses only the name it cuts.
    QByteArray cut = EncodeInstanceMessage(names);
    cut.chop(2);
    EXPECT_EQ(DecodeInstanceMessage(cut), names.mid(0, 2));
    // A connection that sent nothing, or something else, asks for nothing.
    EXPECT_EQ(DecodeInstanceMessage(QByteArray()), std::nullopt);
    EXPECT_EQ(DecodeInstanceMessage(QByteArray(kMaxInstanceMessage + 10, 'x')), std::nullopt);
}

TEST(SingleInstance, LaterStartHandsItsFilesToTheRunningOne)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(
        runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString path = InstanceSocketPath("/home/someone/.local/share/tolvane/", nullptr);
    ASSERT_TRUE(path.startsWith(runtime.path() + "/tolvane-")) << path.toStdString();
    EXPECT_NE(path, InstanceSocketPath("/elsewhere/", nullptr)) << "one per program folder";

    SingleInstance later(path);
    EXPECT_FALSE(later.handOff({"/x.asc"}, 200)) << "nobody runs yet";

    // A socket left by a program that was killed is replaced.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, QFile::encodeName(path).constData());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        ASSERT_TRUE(QFileInfo::exists(path));
    }
    SingleInstance running(path);
    ASSERT_TRUE(running.listen());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "only the user may connect";
    SingleInstance second(path);
    EXPECT_FALSE(second.listen()) << "a live program keeps its socket";

    QSignalSpy received(&running, &SingleInstance::filesReceived);
    const QStringList files = {"/home/someone/a b.asc", "/home/someone/-k.gpg"};
    // The receipt comes from the running program's event loop: hand over from a thread.
    bool delivered = false;
    std::thread client([&] { delivered = later.handOff(files, 5000); });
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 1; }, 5000));
    client.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(received.at(0).at(0).toStringList(), files);
    qunsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, RuntimeFolderOthersMayEnterIsNotUsed)
{
    QTemporaryDir open;
    QFile::setPermissions(open.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ExeOther);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
    const QString path = InstanceSocketPath("/a/", nullptr);
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_FALSE(path.startsWith(open.path()));
    EXPECT_TRUE(path.isEmpty() || path.startsWith("/tmp/tolvane-")) << path.toStdString();
}
