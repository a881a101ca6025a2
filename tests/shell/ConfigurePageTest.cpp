// The Configure page's two editors on fixture files.
#include "shell/ConfigurePage.h"
#include "TestSupport.h"
#include "base/Tables.h"
#include "shell/Startup.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// While alive, no file of this process may grow beyond a few bytes: every write of a whole
// file fails the way a full disk makes it fail (also for root, unlike permissions).
class FullDisk
{
public:
    FullDisk()
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_old;
        small.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

struct Page
{
    std::unique_ptr<FixtureAppDir> appDir = MakeFixtureAppDir();
    TestContext t;
    std::unique_ptr<ConfigurePage> page;
    QListWidget* settingsList = nullptr;
    QListWidget* pgpSettingsList = nullptr;
    QLineEdit* settingValue = nullptr;
    QLineEdit* pgpSettingValue = nullptr;
    QPushButton* saveSettingButton = nullptr;
    QPushButton* savePgpSettingButton = nullptr;

    // pgpLines: what start-up read from config.txt into the list.
    explicit Page(const QStringList& pgpLines = {})
    {
        t.load(*appDir);
        t.ctx.PgpConfigPath = appDir->path() + "pgp/config.txt";
        page = std::make_unique<ConfigurePage>(t.ctx);
        settingsList = page->findChild<QListWidget*>("settingsList");
        pgpSettingsList = page->findChild<QListWidget*>("pgpSettingsList");
        settingValue = page->findChild<QLineEdit*>("settingValue");
        pgpSettingValue = page->findChild<QLineEdit*>("pgpSettingValue");
        saveSettingButton = page->findChild<QPushButton*>("saveSettingButton");
        savePgpSettingButton = page->findChild<QPushButton*>("savePgpSettingButton");
        settingsList->addItems(SettingsLabelRows(t.ctx));
        pgpSettingsList->addItems(pgpLines);
    }
    QByteArray settingsFile() const { return ReadFile(t.ctx.ConfigFilePath); }
    QByteArray pgpFile() const { return ReadFile(t.ctx.PgpConfigPath); }
};

QByteArray CrLfLines(const QStringList& lines)
{
    QByteArray out;
    for (const QString& l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

} // namespace

TEST(ConfigSettings, SaveRewritesTheWholeFileFromTheTable)
{
    Page p;
    // A settings file with comment lines and empty values, as shipped.
    const QStringList table = p.t.ctx.settings.entries();
    ASSERT_TRUE(table.contains(QString()));
    const QByteArray before = "; settings\r\n" + SerializeSettings(table) + ";end\r\n";
    WriteFile(p.t.ctx.ConfigFilePath, before);

    // Nothing selected: SAVE does nothing at all.
    p.settingValue->setText("ignored");
    p.saveSettingButton->click();
    EXPECT_EQ(p.settingsFile(), before);
    EXPECT_TRUE(p.t.prompts.records().empty());

    // Selecting a row, also from code, shows the item's value.
    p.settingsList->setCurrentRow(8);
    EXPECT_EQ(p.settingValue->text(), p.t.ctx.ConfigItem(9));
    p.settingsList->setCurrentRow(3);
    EXPECT_EQ(p.settingValue->text(), p.t.ctx.ConfigItem(4));

    // A value with a trailing blank is saved exactly as typed.
    p.settingsList->setCurrentRow(8);
    p.settingValue->setText("Yes ");
    p.saveSettingButton->click();
    QStringList expected = table;
    expected[8] = "Yes ";
    EXPECT_EQ(p.settingsFile(), CrLfLines(expected)); // no comments, CR LF, blanks kept
    EXPECT_EQ(p.t.ctx.ConfigItem(9), "Yes ");
    EXPECT_FALSE(p.t.ctx.IsOn(9));
    EXPECT_TRUE(p.settingsList->isEnabled());
    EXPECT_EQ(p.settingsList->currentRow(), 8);
    EXPECT_TRUE(p.t.prompts.records().empty());

    // What was saved reads back as the same table.
    EXPECT_EQ(ParseSettings(p.settingsFile()), expected);
}

TEST(ConfigSettings, FailedSaveKeepsTheOldFileAndSaysWhy)
{
    Page p;
    const QByteArray before = p.settingsFile();
    p.settingsList->setCurrentRow(3);
    p.settingValue->setText("mail.example.org");
    {
        FullDisk full;
        p.saveSettingButton->click();
    }
    EXPECT_EQ(p.settingsFile(), before);
    ASSERT_EQ(p.t.prompts.messages().size(), 1);
    const QString msg = p.t.prompts.messages().first();
    EXPECT_TRUE(msg.startsWith(p.t.ctx.LangText(Text(134)))) << msg.toStdString();
    EXPECT_TRUE(msg.contains(p.t.ctx.ConfigFilePath));
    EXPECT_TRUE(p.settingsList->isEnabled());
    // The value stays in memory, and the next SAVE writes it.
    EXPECT_EQ(p.t.ctx.ConfigItem(4), "mail.example.org");
    p.saveSettingButton->click();
    EXPECT_EQ(ParseSettings(p.settingsFile()).value(3), "mail.example.org");
}

TEST(ConfigPgp, SaveCases)
{
    const QStringList lines = {"# PGP settings", "Armor = off", "", "MyName = \"Jane\"", ""};
    const QByteArray onDisk = "# PGP settings\nArmor = off\n\nMyName = \"Jane\"\n\n";

    struct Case
    {
        const char* name;
        bool fileExists;
        QStringList listed;
        int select; // -1: none
        QString typed;
        QByteArray expectedFile; // empty with !fileExists: none written
        int expectedMessage;     // 0: none
        int expectedRow;
        QString expectedText2;
    };
    QStringList edited = lines;
    edited[1] = "Armor = on";
    const Case cases[] = {
        {"edit a line", true, lines, 1, "Armor = on", CrLfLines(edited), 0, 1, "Armor = on"},
        {"edit the last, empty line", true, lines, 4, "Verbose = 2",
         CrLfLines(QStringList(lines.mid(0, 4)) << "Verbose = 2"), 0, 4, "Verbose = 2"},
        // Typed without a selection: the file is written unchanged and line 1 is shown.
        {"nothing selected", true, lines, -1, "typed", CrLfLines(lines), 0, 0, "# PGP settings"},
        {"config.txt gone", false, lines, 1, "Armor = on", QByteArray(), 131, 1, "Armor = on"},
        // An empty list would empty the file: refused.
        {"empty list", true, {}, -1, "x", onDisk, 133, -1, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p(c.listed);
        if (c.fileExists) {
            ASSERT_TRUE(WriteFile(p.t.ctx.PgpConfigPath, onDisk));
        }
        if (c.select >= 0)
            p.pgpSettingsList->setCurrentRow(c.select);
        p.pgpSettingValue->setText(c.typed);
        p.savePgpSettingButton->click();

        if (c.fileExists) {
            EXPECT_EQ(p.pgpFile(), c.expectedFile);
        } else {
            EXPECT_FALSE(QFile::exists(p.t.ctx.PgpConfigPath));
        }
        if (c.expectedMessage) {
            EXPECT_EQ(p.t.prompts.messages(),
                      QStringList{p.t.ctx.LangText(Text(c.expectedMessage))});
        } else {
            EXPECT_TRUE(p.t.prompts.records().empty());
        }
        EXPECT_EQ(p.pgpSettingsList->currentRow(), c.expectedRow);
        EXPECT_EQ(p.pgpSettingValue->text(), c.expectedText2);
        EXPECT_TRUE(p.pgpSettingsList->isEnabled());
        EXPECT_TRUE(p.pgpSettingValue->isEnabled());
    }
}

TEST(ConfigPgp, FailedSaveKeepsTheOldFile)
{
    Page p({"Armor = off", "TextMode = on"});
    ASSERT_TRUE(WriteFile(p.t.ctx.PgpConfigPath, "Armor = off\r\nTextMode = on\r\n"));
    p.pgpSettingsList->setCurrentRow(0);
    p.pgpSettingValue->setText("Armor = on");
    {
        FullDisk full;
        p.savePgpSettingButton->click();
    }
    EXPECT_EQ(p.pgpFile(), "Armor = off\r\nTextMode = on\r\n");
    ASSERT_EQ(p.t.prompts.messages().size(), 1);
    EXPECT_TRUE(p.t.prompts.messages().first().startsWith(p.t.ctx.LangText(Text(134))));
    EXPECT_TRUE(p.pgpSettingsList->isEnabled());
    EXPECT_EQ(p.pgpSettingValue->text(), "Armor = on");
}

TEST(ConfigWizardButton, OpensTheWizardModally)
{
    Page p;
    p.page->show();
    QString seen;
    bool wasModal = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        seen = w->objectName();
        wasModal = w->isModal();
        w->findChild<QPushButton*>("stopButton")->click(); // Stop Wizard
    });
    poll.start(20);
    p.page->findChild<QPushButton*>("wizardButton")->click(); // returns when the wizard closes
    poll.stop();
    EXPECT_EQ(seen, "jumpstart");
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ConfigLanguage, SwitchWritesTheNewLanguagesYesAndNoWords)
{
    Page p;
    // A second language beside English: its yes and no words differ.
    QByteArray other = ReadFile(SourceDataDir() + "english.lng");
    other.replace("\r\n051 Yes\r\n", "\r\n051 Ja\r\n")
        .replace("\r\n052 No\r\n", "\r\n052 Nein\r\n");
    ASSERT_TRUE(WriteFile(p.appDir->path() + "other.lng", other));
    p.t.ctx.SetConfigItem(9, "Yes");
    p.t.ctx.SetConfigItem(14, "Yes "); // not a yes word: stays as typed
    p.t.ctx.SetConfigItem(20, "No");
    p.t.ctx.SetConfigItem(Setting::MailKeepPassword, "Yes");

    // A name without its language file is refused: the next start could not load it.
    p.settingsList->setCurrentRow(18);
    p.settingValue->setText("klingon");
    const QByteArray before = p.settingsFile();
    p.saveSettingButton->click();
    EXPECT_EQ(p.t.ctx.ConfigItem(19), "english");
    EXPECT_EQ(p.settingsFile(), before);
    ASSERT_EQ(p.t.prompts.messages().size(), 1);
    EXPECT_TRUE(p.t.prompts.messages()[0].endsWith(p.appDir->path() + "klingon.lng"));

    p.settingValue->setText("other");
    p.saveSettingButton->click();
    EXPECT_EQ(p.t.prompts.messages().size(), 2) << "the language takes effect at the next start";
    QStringList written = ParseSettings(p.settingsFile());
    EXPECT_EQ(written[18], "other");
    EXPECT_EQ(written[8], "Ja");
    EXPECT_EQ(written[13], "Yes ");
    EXPECT_EQ(written[19], "Nein");
    EXPECT_EQ(written[int(Setting::MailKeepPassword) - 1], "Ja");
    // Until the program ends it still compares with the loaded language's words.
    EXPECT_TRUE(p.t.ctx.IsOn(9));

    // A later SAVE of another item keeps writing the new language's words.
    p.settingsList->setCurrentRow(3);
    p.settingValue->setText("mail.example.org");
    p.saveSettingButton->click();
    written = ParseSettings(p.settingsFile());
    EXPECT_EQ(written[3], "mail.example.org");
    EXPECT_EQ(written[8], "Ja");
    EXPECT_EQ(p.t.prompts.messages().size(), 2);

    // Switching back writes English words again.
    p.settingsList->setCurrentRow(18);
    p.settingValue->setText("english");
    p.saveSettingButton->click();
    written = ParseSettings(p.settingsFile());
    EXPECT_EQ(written[8], "Yes");
    EXPECT_EQ(written[19], "No");
    EXPECT_EQ(written[int(Setting::MailKeepPassword) - 1], "Yes");
}
