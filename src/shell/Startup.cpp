#include "Startup.h"
#include "base/Text.h"

#include "AccessibleNames.h"
#include "LanguageSwitch.h"
#include "MainWindow.h"
#include "OpenFile.h"
#include "SplashWindow.h"
#include "base/AppContext.h"
#include "base/Files.h"
#include "base/ProgramFolders.h"
#include "base/ProgramTexts.h"
#include "base/SettingRows.h"
#include "base/SubsetStore.h"
#include "base/Tables.h"
#include "pgp/PgpLaunch.h"
#include "pgp/RunRecord.h"
#include "platform/Prompts.h"
#include "platform/WindowHelpers.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace tolvane {

QString WithTrailingSlash(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString PgpConfigPathFor(const QString& pgpPath)
{
    return WithTrailingSlash(pgpPath) + QStringLiteral("config.txt");
}

QString ShippedDataDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../share/tolvane")) +
           QLatin1Char('/');
}

QByteArray ExpandSeedSettings(QByteArray content, const ProgramFolders& folders,
                              const QString& home, const QString& binDir)
{
    content.replace("{CONFIGDIR}", WithTrailingSlash(folders.settings).toUtf8());
    content.replace("{SCRATCHDIR}", WithTrailingSlash(folders.scratch).toUtf8());
    content.replace("{DATADIR}", WithTrailingSlash(folders.data).toUtf8());
    content.replace("{APPDIR}", WithTrailingSlash(folders.scratch).toUtf8());
    content.replace("{HOME}", home.toUtf8());
    content.replace("{BINDIR}", WithTrailingSlash(binDir).toUtf8());
    return content;
}

QByteArray ExpandSeedSettings(QByteArray content, const QString& appDir, const QString& home,
                              const QString& binDir)
{
    ProgramFolders one;
    one.settings = one.scratch = one.data = WithTrailingSlash(appDir);
    one.single = true;
    return ExpandSeedSettings(std::move(content), one, home, binDir);
}

namespace {

bool Failed(QString* error, const QString& path, const QString& reason)
{
    if (error)
        *error = path + QStringLiteral("\r\n") + reason;
    return false;
}

} // namespace

bool SeedFolders(const ProgramFolders& folders, const QString& dataDir, bool* firstStart,
                 QString* error)
{
    if (firstStart)
        *firstStart = false;
    // The scratch folder may live in the runtime folder, which a new login starts empty: it and
    // its tmp/ are made at every start. The packages folder waits for its first use.
    for (const QString& folder :
         {folders.settings, folders.data, folders.scratch, folders.scratch + QStringLiteral("tmp")})
        if (!MakePrivateFolder(folder, error))
            return false;
    QString why;
    const QString settings = folders.settings + QStringLiteral("slx.ini");
    if (!QFileInfo::exists(settings)) {
        QByteArray seed;
        if (!ReadWholeFile(dataDir + QStringLiteral("slx.ini"), &seed, &why))
            return Failed(error, dataDir + QStringLiteral("slx.ini"), why);
        QByteArray content = ExpandSeedSettings(seed, folders, QDir::homePath(),
                                                QCoreApplication::applicationDirPath());
        // The first start speaks the desktop's language, when it is shipped.
        QStringList languages =
            QDir(dataDir).entryList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name);
        for (QString& name : languages)
            name.chop(4);
        const QString language = LanguageForLocale(MessagesLocale(), languages);
        QStringList entries = ParseSettings(content);
        if (language != entries.value(int(Setting::Language) - 1)) {
            const auto from = ReadYesNoWords(dataDir + entries.value(int(Setting::Language) - 1) +
                                             QStringLiteral(".lng"));
            const auto to = ReadYesNoWords(dataDir + language + QStringLiteral(".lng"));
            if (from && to) {
                entries = TranslateYesNoItems(entries, *from, *to);
                entries[int(Setting::Language) - 1] = language;
                content = SerializeSettings(entries);
            }
        }
        if (!SaveFileAtomically(settings, content, &why, true))
            return Failed(error, settings, why);
        QFile::setPermissions(settings, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (firstStart)
            *firstStart = true;
    }
    const QStringList extras = QDir(dataDir).entryList(
        {QStringLiteral("*.lng"), QStringLiteral("tagline.txt")}, QDir::Files);
    for (const QString& name : extras) {
        QFile from(dataDir + name);
        if (QFileInfo::exists(folders.settings + name))
            continue;
        if (!from.copy(folders.settings + name))
            return Failed(error, folders.settings + name, from.errorString());
        QFile::setPermissions(folders.settings + name,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return true;
}

namespace {

struct Caption
{
    const char* control;
    Text string;
};

void SetCaption(QWidget* root, const QString& name, const QString& text)
{
    const QList<QWidget*> found = root->findChildren<QWidget*>(name);
    for (QWidget* w : found) {
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(text);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            g->setTitle(text);
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setText(text);
        else
            w->setWindowTitle(text);
    }
}

// A tab control's captions are `count` texts in a run, from `firstString` on.
void SetTabCaptions(QWidget* root, const QString& name, Text firstString, int count,
                    const AppContext& ctx)
{
    const QList<QWidget*> found = root->findChildren<QWidget*>(name);
    QList<QWidget*> all = found;
    if (root->objectName() == name)
        all.prepend(root);
    for (QWidget* w : all) {
        for (int i = 0; i < count; ++i) {
            if (auto* t = qobject_cast<QTabWidget*>(w); t && i < t->count())
                t->setTabText(i, ctx.LangText(firstString + i));
            else if (auto* b = qobject_cast<QTabBar*>(w); b && i < b->count())
                b->setTabText(i, ctx.LangText(firstString + i));
        }
    }
}

} // namespace

void LabelFirstGroup(QWidget* root, const AppContext& ctx)
{
    SetTabCaptions(root, QStringLiteral("pageTabs"), Text::TabActions, 5, ctx);
    SetTabCaptions(root, QStringLiteral("inputTabs"), Text::TabFromFile, 3, ctx);
    SetTabCaptions(root, QStringLiteral("outputTabs"), Text::TabToFile, 3, ctx);
    SetTabCaptions(root, QStringLiteral("keyTabs"), Text::TabMyKeyring, 2, ctx);
    static const Caption captions[] = {
        {"fromfile", Text::ChooseFile},
        {"mainoptions", Text::ChooseOptions},
        {"encrypt", Text::Encrypt},
        {"pgp", Text::Pgp},
        {"conventional", Text::Conventional},
        {"decrypt", Text::Decrypt},
        {"keepname", Text::KeepName},
        {"sign", Text::Sign},
        {"regular", Text::Regular},
        {"clearsign", Text::Clearsign},
        {"detached", Text::Detached},
        {"asciiarmour", Text::AsciiArmour},
        {"comment", Text::Comment},
        {"nocomment", Text::NoComment},
        {"inputfileistext", Text::InputIsText},
        {"onlyforscreenviewing", Text::ScreenViewingOnly},
        {"wipeinputfile", Text::WipeInput},
        {"commandLineLabel", Text::CommandLineLabel},
        {"tofile", Text::ChooseDestinations},
        {"outputNameLabel", Text::EnterOutputName},
        {"encryptForLabel", Text::EncryptFor},
        {"selectedkeys", Text::SelectedKeys},
        {"goButton", Text::Go},
        {"addShownKeyButton", Text::AddShownKey},
        {"subjectLabel", Text::PackageSubjectLabel},
        {"messageLabel", Text::PackageMessageLabel},
        {"addFileButton", Text::AddFileToPackage},
        {"loadButton", Text::LoadPackage},
        {"saveButton", Text::SavePackage},
        {"clearButton", Text::ClearPackage},
        {"settingsListLabel", Text::SelectConfigItem},
        {"pgpListLabel", Text::SelectConfigItem},
        {"wizardButton", Text::WizardTitle},
        {"resetPageButton", Text::ResetPage},
        {"refreshButton", Text::RefreshQuick},
        {"refreshWithSigsButton", Text::RefreshWithSigs},
        {"viewButton", Text::ViewPackage},
        {"addtagline", Text::AddTagline},
    };
    for (const Caption& c : captions)
        SetCaption(root, QString::fromLatin1(c.control), ctx.LangText(c.string));
}

void LabelSecondGroup(QWidget* root, const AppContext& ctx)
{
    static const Caption captions[] = {
        {"settingValueLabel", Text::EnterConfigValue},
        {"pgpValueLabel", Text::EnterConfigValue},
        {"saveSettingButton", Text::Save},
        {"savePgpSettingButton", Text::Save},
        {"clipboardNote", Text::InputFromClipboardNote},
        {"packageNote", Text::InputFromPackageNote},
        {"fromclipboard", Text::InputFromClipboard},
        {"fromcomposition", Text::InputFromPackage},
        {"packageoptions", Text::PackageOptions},
        {"packageOptionsNote", Text::PackageOptionsNote},
        {"signpackage", Text::SignPackage},
        {"donotsignpackage", Text::DoNotSignPackage},
        {"subsetLabel", Text::KeyringSubset},
        {"dragHint", Text::DragHintPlain},
    };
    for (const Caption& c : captions)
        SetCaption(root, QString::fromLatin1(c.control), ctx.LangText(c.string));
}

namespace {

void FillPgpConfigList(QWidget* root, const QStringList& lines)
{
    if (auto* pgpSettingsList = root->findChild<QListWidget*>(QStringLiteral("pgpSettingsList")))
        pgpSettingsList->addItems(lines);
}

void FillSettingsLabelList(QWidget* root, const AppContext& ctx)
{
    if (auto* settingsList = root->findChild<QListWidget*>(QStringLiteral("settingsList"))) {
        settingsList->clear();
        settingsList->addItems(SettingsLabelRows(ctx));
    }
}

// 0: the file exists; 1: it does not; 2: looking for it failed with another error.
int LookUp(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return 0;
    return (errno == ENOENT || errno == ENOTDIR) ? 1 : 2;
}

} // namespace

QString GnupgHome()
{
    const QString variable = qEnvironmentVariable("GNUPGHOME");
    return QDir::cleanPath(variable.isEmpty() ? QDir::homePath() + QStringLiteral("/.gnupg")
                                              : variable);
}

void OfferGnupgHome(AppContext& ctx)
{
    // Only where nothing was chosen yet: no PgpHome setting, no PGPPATH, no keys of PGP's own.
    const QString ownHome = ResolvePgpHome(QString(), QString(), QDir::homePath());
    const QString gnupg = GnupgHome();
    if (!ctx.ConfigItem(Setting::PgpHome).isEmpty() || !qEnvironmentVariable("PGPPATH").isEmpty() ||
        GnupgHomeHoldsKeys(ownHome) || !GnupgHomeHoldsKeys(gnupg))
        return;
    const QString paragraph = QStringLiteral("\r\n\r\n");
    const QString question = ctx.LangText(Text::UseGnupgHome).arg(gnupg) + paragraph +
                             ctx.LangText(Text::UseGnupgHomeYes) + paragraph +
                             ctx.LangText(Text::UseGnupgHomeNo).arg(ownHome);
    if (!ctx.prompts->question(question))
        return;
    ctx.SetConfigItem(Setting::PgpHome, gnupg);
    QString error;
    if (!SaveFileAtomically(ctx.ConfigFilePath, SerializeSettings(ctx.settings.entries()), &error,
                            true))
        ctx.prompts->message(ctx.LangText(Text::NotSaved) + paragraph + ctx.ConfigFilePath +
                             QStringLiteral("\r\n") + error);
}

namespace {

// The program's folders: settings, scratch and data by the XDG base directories (an earlier
// install's settings moved out of the data folder once), or all in $TOLVANE_HOME. Why no
// settings can be loaded, else empty; moveFailure says which earlier folder could not be moved.
QString ChooseProgramFolders(AppContext& ctx, bool* firstStart, QString* moveFailure)
{
    if (ctx.AppDir.isEmpty()) {
        ProgramFolders folders = CurrentProgramFolders();
        QString error;
        bool moved = false;
        if (!MoveEarlierInstall(folders, &moved, &error)) {
            // The old folder still holds everything: used as it is, as before the move.
            *moveFailure = folders.data + QStringLiteral("\r\n") + error;
            const QString old = folders.data;
            folders.settings = folders.scratch = folders.data = old;
            folders.single = true;
        }
        if (!folders.single && !SeedFolders(folders, ShippedDataDir(), firstStart, &error)) {
            // No settings can be loaded from a folder that could not be made or seeded.
            return QStringLiteral("Error loading configuration from file slx.ini. This is a "
                                  "necessary configuration file and loading cannot continue "
                                  "without it.") +
                   QStringLiteral("\r\n\r\n") + error;
        }
        ctx.AppDir = folders.scratch;
        ctx.SettingsDir = folders.settings;
        ctx.DataDir = folders.data;
    }
    ctx.ConfigFilePath = ctx.SettingsFolder() + QStringLiteral("slx.ini");
    ctx.WorkFile = ctx.AppDir + QStringLiteral("slx.tmp");
    ctx.KeysFile = ctx.AppDir + QStringLiteral("keys.tvl");
    KeepSubsetIn(ctx, ctx.AppDir + QStringLiteral("subset.txt"));
    return {};
}

// Settings first: the language file's name is one of them. Either missing ends the program:
// why, else empty.
QString LoadSettingsAndLanguage(AppContext& ctx)
{
    const auto necessary = [](const QString& what, const QString& path, const QString& error) {
        return what + path +
               QStringLiteral(". This is a necessary configuration file and loading cannot "
                              "continue without it.") +
               QStringLiteral("\r\n\r\n") + error;
    };
    QByteArray content;
    QString tableError;
    if (!LoadTableFile(ctx.ConfigFilePath, &content, &tableError))
        return necessary(QStringLiteral("Error loading configuration from file "),
                         ctx.ConfigFilePath, tableError);
    ctx.settings = StringTable(ParseSettings(content));
    const QString languagePath =
        ctx.SettingsFolder() + ctx.ConfigItem(Setting::Language) + QStringLiteral(".lng");
    content.clear();
    if (!LoadTableFile(languagePath, &content, &tableError))
        return necessary(QStringLiteral("Error loading from language file "), languagePath,
                         tableError);
    ctx.language = StringTable(ParseLanguage(content));
    SetProgramLanguage(ctx.language.entries());
    return {};
}

// PGP's config.txt for the editor's list; a missing file is normal, an unreadable one is not.
QStringList ReadPgpConfig(AppContext& ctx)
{
    QStringList pgpConfig;
    switch (LookUp(ctx.PgpConfigPath)) {
    case 0: {
        QByteArray config;
        if (LoadTableFile(ctx.PgpConfigPath, &config))
            pgpConfig = SplitTextLines(config);
        else
            ctx.prompts->message(ctx.LangText(Text::PgpConfigUnreadable) + QLatin1Char(' ') +
                                 ctx.PgpConfigPath);
        break;
    }
    case 2:
        ctx.prompts->message(ctx.LangText(Text::PgpConfigUnreadable) + QLatin1Char(' ') +
                             ctx.PgpConfigPath);
        break;
    default:
        break;
    }
    return pgpConfig;
}

// Captions, lists and names of the pages; pages built later get them when they are built.
void LabelPages(AppContext& ctx, MainWindow& window, const QStringList& pgpConfig)
{
    FillPgpConfigList(&window, pgpConfig);
    // Captions of the pages that show settings and PGP's configuration.
    LabelSecondGroup(&window, ctx);
    FillSettingsLabelList(&window, ctx);
    if (auto* comment = window.findChild<QLineEdit*>(QStringLiteral("commenttext")))
        comment->setText(ctx.ConfigItem(Setting::DefaultComment));
    NameControls(&window, ctx);
    window.setPageSetup([&ctx, pgpConfig](QWidget* page) {
        LabelFirstGroup(page, ctx);
        FillPgpConfigList(page, pgpConfig);
        LabelSecondGroup(page, ctx);
        FillSettingsLabelList(page, ctx);
        NameControls(page, ctx);
    });
}

// The scratch and package folders; a missing one falls back to AppDir, so work can still go on.
void ChooseWorkFolders(AppContext& ctx)
{
    const QString newLines = QStringLiteral("\r\n\r\n");
    ctx.TempDir = WithTrailingSlash(ctx.ConfigItem(Setting::TempDir));
    // One inside the scratch folder comes back after a new login emptied the runtime folder.
    if (!QFileInfo(ctx.TempDir).isDir() && IsInsideFolder(ctx.TempDir, ctx.AppDir))
        MakePrivateFolder(ctx.TempDir);
    if (!QFileInfo(ctx.TempDir).isDir()) {
        ctx.prompts->message(ctx.LangText(Text::NoTempDir) + newLines + ctx.AppDir);
        ctx.TempDir = ctx.AppDir;
    }
    ctx.OutputTempFile = ctx.TempDir + QStringLiteral("slxout.tmp");
    // Scratch files a crash left behind may hold plaintext.
    QFile::remove(ctx.OutputTempFile);
    QFile::remove(ctx.WorkFile);
    ClearRunFiles(ctx);
    // The packages folder is made on first use; only one that could not be made is told.
    ctx.PackageDir = WithTrailingSlash(ctx.ConfigItem(Setting::PackageDir));
    if (!QFileInfo(ctx.PackageDir).isDir() && !FolderProblem(ctx.PackageDir).isEmpty()) {
        ctx.prompts->message(ctx.LangText(Text::NoPackageDir) + newLines + ctx.DataFolder());
        ctx.PackageDir = ctx.DataFolder();
    }
}

} // namespace

bool StartupSequence(AppContext& ctx, MainWindow& window, const QStringList& arguments)
{
    // The run timer counts from the moment the main window loads.
    Pgp(ctx).Timer1.start();

    // The splash window, painted once before anything else happens.
    auto* splash = new SplashWindow;
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    window.setSplash(splash);
    for (int i = 0; i < 200 && !splash->painted(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    bool firstStart = false;
    QString moveFailure;
    QString fatal = ChooseProgramFolders(ctx, &firstStart, &moveFailure);
    if (fatal.isEmpty())
        fatal = LoadSettingsAndLanguage(ctx);
    if (!fatal.isEmpty()) {
        splash->close();
        ctx.prompts->message(fatal);
        return false;
    }
    splash->addBannerLine(QStringLiteral("OS:") + QSysInfo::prettyProductName());

    // Captions that do not depend on PGP's home.
    LabelFirstGroup(&window, ctx);

    if (!moveFailure.isEmpty())
        ctx.prompts->message(ctx.LangText(Text::MoveFilesFailed) + QStringLiteral("\r\n\r\n") +
                             moveFailure);

    // PGP's home, chosen here and handed to every PGP run, so that nothing depends on the
    // environment of the login. A first start offers GnuPG's keys when there are some.
    if (firstStart)
        OfferGnupgHome(ctx);
    const QString pgpHome = ResolvePgpHome(ctx.ConfigItem(Setting::PgpHome),
                                           qEnvironmentVariable("PGPPATH"), QDir::homePath());
    SetPgpHome(pgpHome);
    splash->addBannerLine(QStringLiteral("PGPPATH: ") + pgpHome);
    if (const QString problem = PgpHomeProblem(pgpHome); !problem.isEmpty())
        ctx.prompts->message(ctx.LangText(Text::PgpHomeUnusable) + QStringLiteral("\r\n\r\n") +
                             pgpHome + QStringLiteral("\r\n") + problem);
    ctx.PgpConfigPath = PgpConfigPathFor(pgpHome);

    LabelPages(ctx, window, ReadPgpConfig(ctx));
    ChooseWorkFolders(ctx);

    splash->addBannerLine(QStringLiteral("Language: ") + ctx.ConfigItem(Setting::Language));
    splash->addBannerLine(QStringLiteral("Converting for ") + ctx.ConfigItem(Setting::Language));
    QCoreApplication::processEvents();
    splash->close();

    // A passphrase kept for the whole run is asked for once, now.
    if (ctx.IsOn(Setting::KeepPassphrase)) {
        window.closeSplash();
        ShowPasswordWindow(ctx, nullptr);
    }

    // Never PGP's home: one click from attaching the secret keys.
    ctx.pages().SetBrowserStartDirectory(
        StartFolder(ctx.ConfigItem(Setting::BrowserStartDir), pgpHome, QDir::homePath()));

    // A file named on the command line: a package opens in the viewer; PGP files and keys
    // are offered to the page that handles them.
    if (!arguments.isEmpty())
        OpenGivenFile(ctx, window, arguments.last());
    return true;
}

} // namespace tolvane
