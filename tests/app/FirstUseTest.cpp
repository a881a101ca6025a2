// A new user's first minutes, for real: the first start in an empty home, the wizard makes a
// key, a file is encrypted to one's own key under the proposed name and found beside the
// input, decrypted again, then a text is clear-signed and its signature checked without any
// passphrase. The real PGP program of the build on a throw-away GnuPG home, offscreen.
#include "GpgSupport.h"
#include "TestDoubles.h"
#include "TestSupport.h"
#include "actions/ActionsPage.h"
#include "base/AppContext.h"
#include "pgp/PgpSession.h"
#include "pgp/ResultPanel.h"
#include "platform/HtmlViewer.h"
#include "shell/MainWindow.h"
#include "shell/Startup.h"
#include "wizard/Wizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

const QString kPassphrase = QStringLiteral("a long enough pass phrase");

// Sets an environment variable (or unsets it, for a null value) for the life of this object.
struct Env
{
    Env(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    ~Env() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Counts the password windows that show up, and answers them so that nothing hangs.
struct PasswordWatch
{
    int seen = 0;
    QTimer timer;
    PasswordWatch()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() != QLatin1String("password") || !w->isVisible())
                    continue;
                ++seen;
                w->findChild<QLineEdit*>(QStringLiteral("passphrase"))->setText(kPassphrase);
                w->findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
            }
        });
        timer.start(20);
    }
};

// FIRSTUSE_SHOTS=DIR saves the windows met on the way, to look at them.
void Shot(QWidget* window, const char* name)
{
    const QString dir = qEnvironmentVariable("FIRSTUSE_SHOTS");
    if (dir.isEmpty() || !window)
        return;
    QCoreApplication::processEvents();
    window->grab().save(dir + QLatin1Char('/') + QString::fromLatin1(name) + ".png");
}

template <typename T> T* Child(QWidget& root, const char* name)
{
    T* child = root.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(child) << name;
    return child;
}

} // namespace

TEST(FirstUse, KeyEncryptFindDecryptSignCheck)
{
    QElapsedTimer clock;
    clock.start();
    const QString pgpHome = MakeShortGnupgHome();
    ASSERT_FALSE(pgpHome.isEmpty());
    QTemporaryDir home;
    Env homeEnv("HOME", home.path().toLocal8Bit());
    Env dataEnv("XDG_DATA_HOME", QByteArray());
    Env configEnv("XDG_CONFIG_HOME", QByteArray());
    Env cacheEnv("XDG_CACHE_HOME", QByteArray());
    Env appEnv("TOLVANE_HOME", QByteArray());
    Env pgpEnv("PGPPATH", pgpHome.toLocal8Bit());
    Env terminal("TOLVANE_TERMINAL", "none");
    const QString oldCwd = QDir::currentPath();

    // The first start: the program's folder is made and seeded.
    AppContext ctx;
    ScriptedPrompts prompts;
    RealProcessStarter starter;
    MemoryClipboard clipboard;
    ctx.prompts = &prompts;
    ctx.starter = &starter;
    ctx.clipboard = &clipboard;
    MainWindow window(ctx);
    ASSERT_TRUE(StartupSequence(ctx, window, {})) << prompts.texts().join("|").toStdString();
    window.show();
    ASSERT_TRUE(ctx.AppDir.startsWith(home.path())) << ctx.AppDir.toStdString();
    EXPECT_EQ(ctx.ConfigItem(Setting::EncryptToSelf), ctx.YesText());

    // The wizard makes the key and exports the public key to Setting::PublicKeyFile's file.
    {
        JumpStartWizard wizard(ctx, &window);
        wizard.show();
        auto* next = wizard.findChild<QPushButton*>("continueButton");
        for (int i = 0; i < 3; ++i)
            next->click();
        ASSERT_EQ(wizard.step(), 3) << prompts.texts().join("|").toStdString();
        wizard.findChild<QLineEdit*>("fullName")->setText("Ann Newcomer");
        wizard.findChild<QLineEdit*>("mailAddress")->setText("ann@example.org");
        next->click();
        AnswerPasswordWindow(kPassphrase);
        next->click(); // generates the key
        ASSERT_EQ(wizard.step(), 5) << prompts.texts().join("|").toStdString();
        next->click();
    }
    ASSERT_TRUE(ReadFile(ctx.ConfigItem(Setting::PublicKeyFile))
                    .contains("-----BEGIN PGP PUBLIC KEY BLOCK-----"));
    const qint64 keyMade = clock.elapsed();

    ActionsPage* actions = window.actionsPage();
    auto* encrypt = Child<QCheckBox>(*actions, "encrypt");
    auto* decrypt = Child<QCheckBox>(*actions, "decrypt");
    auto* sign = Child<QCheckBox>(*actions, "sign");
    auto* armour = Child<QCheckBox>(*actions, "asciiarmour");
    auto* outputto = Child<QComboBox>(*actions, "outputto");
    auto* commandline = Child<QLineEdit>(*actions, "commandline");
    auto* go = Child<QPushButton>(*actions, "goButton");
    auto* status = Child<QLabel>(window, "statusline");
    auto* openFolder = Child<QPushButton>(window, "openOutputFolder");
    ASSERT_TRUE(encrypt && decrypt && sign && armour && outputto && commandline && go && status &&
                openFolder);

    // Encrypt to oneself: no recipient chosen, the own key is added; the name is proposed and
    // the file lands beside the input, not in a hidden folder.
    const QString docs = home.path() + "/Documents";
    QDir().mkpath(docs);
    const QByteArray secret = "Meet me at noon.\n";
    WriteFile(docs + "/notes.txt", secret);
    actions->selectInputFile(docs + "/notes.txt", false);
    encrypt->setChecked(true);
    armour->setChecked(true);
    EXPECT_EQ(outputto->currentText(), "notes.txt.asc");
    Shot(&window, "1-encrypt-proposed");
    EXPECT_TRUE(commandline->text().contains(" 0x")) << commandline->text().toStdString();
    prompts.clear();
    go->click();
    const QString encrypted = docs + "/notes.txt.asc";
    ASSERT_TRUE(ReadFile(encrypted).contains("-----BEGIN PGP MESSAGE-----"))
        << prompts.texts().join("|").toStdString();
    EXPECT_TRUE(prompts.records().empty()) << prompts.texts().join("|").toStdString();
    EXPECT_TRUE(status->text().endsWith(encrypted)) << status->text().toStdString();
    EXPECT_TRUE(status->text().startsWith(ctx.LangText(Text::EncryptedWritten)));
    EXPECT_TRUE(openFolder->isVisibleTo(&window));
    // The next run would not replace it: a free name is proposed.
    EXPECT_EQ(outputto->currentText(), "notes (2).txt.asc");
    Shot(&window, "2-encrypted-status");
    const qint64 encryptedAt = clock.elapsed();

    // Decrypt it again, beside it; the original stays.
    PasswordWatch passwords;
    actions->selectInputFile(encrypted, true);
    EXPECT_EQ(outputto->currentText(), "notes (2).txt");
    go->click();
    EXPECT_EQ(ReadFile(docs + "/notes (2).txt"), secret) << prompts.texts().join("|").toStdString();
    EXPECT_EQ(ReadFile(docs + "/notes.txt"), secret);
    EXPECT_EQ(passwords.seen, 1);
    EXPECT_TRUE(status->text().startsWith(ctx.LangText(Text::DecryptedWritten)));
    const qint64 decryptedAt = clock.elapsed();

    // Clear-sign a text: the status line says what was written, and where.
    decrypt->setChecked(false);
    actions->selectInputFile(docs + "/notes.txt", false);
    sign->setChecked(true);
    Child<QRadioButton>(*actions, "clearsign")->setChecked(true);
    EXPECT_EQ(outputto->currentText(), "notes (2).txt.asc");
    go->click();
    const QString signedText = docs + "/notes (2).txt.asc";
    ASSERT_TRUE(ReadFile(signedText).contains("-----BEGIN PGP SIGNED MESSAGE-----"))
        << prompts.texts().join("|").toStdString();
    EXPECT_TRUE(status->text().startsWith(ctx.LangText(Text::SignedWritten)));
    EXPECT_TRUE(status->text().endsWith(signedText));
    EXPECT_EQ(passwords.seen, 2);

    // Check it: no passphrase, and the verdict names the signer.
    prompts.clear();
    actions->selectInputFile(signedText, true);
    go->click();
    EXPECT_EQ(passwords.seen, 2) << "a signature check asked for a passphrase";
    ResultPanel* panel = CurrentResultPanel();
    ASSERT_TRUE(panel) << prompts.texts().join("|").toStdString();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->verdict() == Verdict::Certified || panel->verdict() == Verdict::Uncertified)
        << panel->detailsText().toStdString();
    EXPECT_TRUE(panel->detailsText().contains("Ann Newcomer <ann@example.org>"))
        << panel->detailsText().toStdString();
    EXPECT_TRUE(status->text().startsWith(ctx.LangText(Text::CheckedWritten)))
        << status->text().toStdString();
    EXPECT_TRUE(ReadFile(docs + "/notes (3).txt").startsWith("Meet me at noon."));
    EXPECT_TRUE(prompts.records().empty()) << prompts.texts().join("|").toStdString();
    Shot(panel, "3-check-verdict");
    Shot(&window, "4-checked-status");
    const qint64 checkedAt = clock.elapsed();

    // The key page: the hint names the plain drag and the menu; the own key is in the tree.
    window.ShowPage(MainWindow::Keys);
    Shot(&window, "5-keys");
    // The keyserver tab without a network: said in the page, no message box.
    const QString closed = "http://127.0.0.1:9/"; // nobody listens there
    ctx.SetConfigItem(Setting::KeyserverPage, closed);
    prompts.clear();
    Child<QTabWidget>(window, "keyTabs")->setCurrentIndex(1);
    auto* viewer = window.findChild<HtmlViewer*>("keyserverView");
    ASSERT_TRUE(viewer);
    QTextBrowser* page = viewer->browser();
    EXPECT_TRUE(WaitUntil([&] {
        return page->toPlainText().startsWith(ctx.LangText(Text::KeyserverPageUnreachable));
    })) << page->toPlainText().toStdString();
    EXPECT_TRUE(prompts.records().empty()) << prompts.texts().join("|").toStdString();
    Shot(&window, "6-keyserver-offline");
    window.ShowPage(MainWindow::Configure);
    Child<QListWidget>(window, "settingsList")->setCurrentRow(33);
    Shot(&window, "7-configure-own-key");

    std::printf("first use: key %lld ms, encrypted %lld ms, decrypted %lld ms, checked %lld ms\n",
                keyMade, encryptedAt, decryptedAt, checkedAt);
    delete panel;
    QDir::setCurrent(oldCwd);
    RemoveGnupgHome(pgpHome);
}
