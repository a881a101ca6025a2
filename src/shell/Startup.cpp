#include "Startup.h"
#include "base/Text.h"

#include "AccessibleNames.h"
#include "LanguageSwitch.h"
#include "MainWindow.h"
#include "OpenFile.h"
#include "SplashWindow.h"
#include "base/AppContext.h"
#include "base/Files.h"
#include "base/SubsetStore.h"
#include "base/Tables.h"
#include "pgp/PgpLaunch.h"
#include "pgp/RunRecord.h"
#include "platform/ProgramTexts.h"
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

QByteArray ExpandSeedSettings(QByteArray content, const QString& appDir, const QString& home,
                              const QString& binDir)
{
    content.replace("{APPDIR}", WithTrailingSlash(appDir).toUtf8());
    content.replace("{HOME}", home.toUtf8());
    content.replace("{BINDIR}", WithTrailingSlash(binDir).toUtf8());
    return content;
}

namespace {

bool Failed(QString* error, const QString& path, const QString& reason)
{
    if (error)
        *error = path + QStringLiteral("\r\n") + reason;
    return false;
}

// The program's folders are its owner's alone: settings, scratch files and extracted
// attachments pass through them.
bool MakeFolder(const QString& path, QString* error)
{
    if (MakePrivateFolder(path))
        return true;
    // mkpath gives no reason; the part of the path in the way does.
    QString blocker = QDir::cleanPath(path);
    while (!blocker.isEmpty() && !QFileInfo::exists(blocker))
        blocker = QFileInfo(blocker).path();
    const QFileInfo in(blocker);
    return Failed(error, path,
                  in.exists() && !in.isDir() ? blocker + QStringLiteral(": Not a directory")
                                             : QStringLiteral("Cannot create the folder"));
}

} // namespace

bool SeedAppDir(const QString& dir, const QString& dataDir, QString* error)
{
    if (!MakeFolder(dir, error))
        return false;
    QString why;
    const QString settings = dir + QStringLiteral("slx.ini");
    if (!QFileInfo::exists(settings)) {
        // The folders first and the settings last: a start that fails half-way seeds again.
        // A private scratch directory: PGP's output and plaintext pass through it.
        const QString tmp = dir + QStringLiteral("tmp");
        if (!MakeFolder(tmp, error))
            return false;
        if (!MakeFolder(QDir::homePath() + QStringLiteral("/Tolvane Packages"), error))
            return false;
        QByteArray seed;
        if (!ReadWholeFile(dataDir + QStringLiteral("slx.ini"), &seed, &why))
            return Failed(error, dataDir + QStringLiteral("slx.ini"), why);
        const QByteArray content =
            ExpandSeedSettings(seed, dir, QDir::homePath(), QCoreApplication::applicationDirPath());
        if (!SaveFileAtomically(settings, content, &why, true))
            return Failed(error, settings, why);
    }
    const QStringList extras = QDir(dataDir).entryList(
        {QStringLiteral("*.lng"), QStringLiteral("tagline.txt")}, QDir::Files);
    for (const QString& name : extras) {
        QFile from(dataDir + name);
        if (QFileInfo::exists(dir + name))
            continue;
        if (!from.copy(dir + name))
            return Failed(error, dir + name, from.errorString());
        QFile::setPermissions(dir + name, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return true;
}

QString ResolveAppDir(QString* error)
{
    const QString home = qEnvironmentVariable("TOLVANE_HOME");
    if (!home.isEmpty())
        return WithTrailingSlash(home);

    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty()) {
        if (error)
            *error = QStringLiteral("no per-user data directory");
        return QString();
    }
    dir = WithTrailingSlash(dir);
    if (!SeedAppDir(dir, ShippedDataDir(), error))
        return QString();
    return dir;
}

QStringList SettingsLabelRows(const AppContext& ctx)
{
    static const Text labels[] = {Text::LabelPgpProgram,
                                  Text::LabelBrowserStartDir,
                                  Text::LabelTaglineFile,
                                  Text::LabelMailServer,
                                  Text::LabelSenderAddress,
                                  Text::LabelReserved6,
                                  Text::LabelReserved7,
                                  Text::LabelReserved8,
                                  Text::LabelKeepPassphrase,
                                  Text::LabelShellProgram,
                                  Text::LabelReserved11,
                                  Text::LabelEncryptPattern,
                                  Text::LabelDecryptPattern,
                                  Text::LabelForce,
                                  Text::LabelTempDir,
                                  Text::LabelPublicKeyFile,
                                  Text::LabelPackageDir,
                                  Text::LabelKeyserverPage,
                                  Text::LabelLanguage,
                                  Text::LabelAlwaysAddTagline,
                                  Text::LabelDefaultComment,
                                  Text::LabelDefaultSubject,
                                  Text::LabelReserved23,
                                  Text::LabelReserved24,
                                  Text::LabelReserved25,
                                  Text::LabelReserved26,
                                  Text::LabelClipboardClearDelay};
    QStringList rows;
    for (int item = 1; item <= int(std::size(labels)); ++item) {
        QString row = ctx.LangText(labels[item - 1]);
        if (std::ranges::find(kYesNoItems, Setting(item)) != std::end(kYesNoItems))
            row += QStringLiteral("   (") + ctx.YesText() + QLatin1Char('/') + ctx.NoText() +
                   QLatin1Char(')');
        rows << row;
    }
    for (int item = int(Setting::FirstMail); item <= int(Setting::LastMail); ++item) {
        QString row = ctx.LangText(Text::LabelMailSecurity + (item - int(Setting::FirstMail)));
        if (Setting(item) == Setting::MailKeepPassword)
            row += QStringLiteral("   (") + ctx.YesText() + QLatin1Char('/') + ctx.NoText() +
                   QLatin1Char(')');
        rows << row;
    }
    rows << ctx.LangText(Text::LabelEncryptToSelf) + QStringLiteral("   (") + ctx.YesText() +
                QLatin1Char('/') + ctx.NoText() + QLatin1Char(')');
    return rows;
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
    SetTabCaptions(root, QStringLiteral("SSTab1"), Text::TabActions, 5, ctx);
    SetTabCaptions(root, QStringLiteral("SSTab2"), Text::TabFromFile, 3, ctx);
    SetTabCaptions(root, QStringLiteral("SSTab3"), Text::TabToFile, 3, ctx);
    SetTabCaptions(root, QStringLiteral("SSTab4"), Text::TabMyKeyring, 2, ctx);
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
        {"Label6", Text::CommandLineLabel},
        {"tofile", Text::ChooseDestinations},
        {"Label11", Text::EnterOutputName},
        {"Label12", Text::EncryptFor},
        {"selectedkeys", Text::SelectedKeys},
        {"Command3", Text::Go},
        {"Command6", Text::AddShownKey},
        {"Label14", Text::PackageSubjectLabel},
        {"Label13", Text::PackageMessageLabel},
        {"Command5", Text::AddFileToPackage},
        {"Command8", Text::LoadPackage},
        {"Command7", Text::SavePackage},
        {"Command4", Text::ClearPackage},
        {"Label7", Text::SelectConfigItem},
        {"Label22", Text::SelectConfigItem},
        {"Command14", Text::WizardTitle},
        {"Command9", Text::ResetPage},
        {"Command10", Text::RefreshQuick},
        {"Command11", Text::RefreshWithSigs},
        {"Command12", Text::ViewPackage},
        {"addtagline", Text::AddTagline},
    };
    for (const Caption& c : captions)
        SetCaption(root, QString::fromLatin1(c.control), ctx.LangText(c.string));
}

void LabelSecondGroup(QWidget* root, const AppContext& ctx)
{
    static const Caption captions[] = {
        {"Label8", Text::EnterConfigValue},
        {"Label23", Text::EnterConfigValue},
        {"Command2", Text::Save},
        {"Command13", Text::Save},
        {"Label9", Text::InputFromClipboardNote},
        {"Label10", Text::InputFromPackageNote},
        {"fromclipboard", Text::InputFromClipboard},
        {"fromcomposition", Text::InputFromPackage},
        {"packageoptions", Text::PackageOptions},
        {"Label15", Text::PackageOptionsNote},
        {"signpackage", Text::SignPackage},
        {"donotsignpackage", Text::DoNotSignPackage},
        {"Label2", Text::KeyringSubset},
        {"Label18", Text::DragHintPlain},
    };
    for (const Caption& c : captions)
        SetCaption(root, QString::fromLatin1(c.control), ctx.LangText(c.string));
}

namespace {

void FillPgpConfigList(QWidget* root, const QStringList& lines)
{
    if (auto* list13 = root->findChild<QListWidget*>(QStringLiteral("List13")))
        list13->addItems(lines);
}

void FillSettingsLabelList(QWidget* root, const AppContext& ctx)
{
    if (auto* list10 = root->findChild<QListWidget*>(QStringLiteral("List10"))) {
        list10->clear();
        list10->addItems(SettingsLabelRows(ctx));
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

    // The program's own files all live in AppDir.
    if (ctx.AppDir.isEmpty()) {
        QString error;
        ctx.AppDir = ResolveAppDir(&error);
        if (ctx.AppDir.isEmpty()) {
            // No settings can be loaded from a folder that could not be made or seeded.
            splash->close();
            ctx.prompts->message(QStringLiteral("Error loading configuration from file slx.ini. "
                                                "This is a necessary configuration file and "
                                                "loading cannot continue without it.") +
                                 QStringLiteral("\r\n\r\n") + error);
            return false;
        }
    }
    ctx.ConfigFilePath = ctx.AppDir + QStringLiteral("slx.ini");
    ctx.WorkFile = ctx.AppDir + QStringLiteral("slx.tmp");
    ctx.KeysFile = ctx.AppDir + QStringLiteral("keys.tvl");
    KeepSubsetIn(ctx, ctx.AppDir + QStringLiteral("subset.txt"));

    // Settings first: the language file's name is one of them. Either missing ends the program.
    QByteArray content;
    QString tableError;
    if (!LoadTableFile(ctx.ConfigFilePath, &content, &tableError)) {
        splash->close();
        ctx.prompts->message(QStringLiteral("Error loading configuration from file ") +
                             ctx.ConfigFilePath +
                             QStringLiteral(". This is a necessary configuration file and "
                                            "loading cannot continue without it.") +
                             QStringLiteral("\r\n\r\n") + tableError);
        return false;
    }
    ctx.settings = StringTable(ParseSettings(content));
    const QString languagePath =
        ctx.AppDir + ctx.ConfigItem(Setting::Language) + QStringLiteral(".lng");
    content.clear();
    if (!LoadTableFile(languagePath, &content, &tableError)) {
        splash->close();
        ctx.prompts->message(QStringLiteral("Error loading from language file ") + languagePath +
                             QStringLiteral(". This is a necessary configuration file and "
                                            "loading cannot continue without it.") +
                             QStringLiteral("\r\n\r\n") + tableError);
        return false;
    }
    ctx.language = StringTable(ParseLanguage(content));
    SetProgramLanguage(ctx.language.entries());
    content = QByteArray();

    splash->addBannerLine(QStringLiteral("OS:") + QSysInfo::prettyProductName());

    // Captions that do not depend on PGP's home.
    LabelFirstGroup(&window, ctx);

    // PGP's home; without it PGP finds no keys, which the user is told at once.
    const QString pgpHome = PgpHome();
    splash->addBannerLine(QStringLiteral("PGPPATH: ") + pgpHome);
    if (pgpHome.isEmpty())
        ctx.prompts->message(ctx.LangText(Text::NoPgpPath));
    ctx.PgpConfigPath = PgpConfigPathFor(pgpHome);

    // PGP's config.txt into the editor's list; a missing file is normal, an unreadable one is not.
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
    FillPgpConfigList(&window, pgpConfig);

    // Captions of the pages that show settings and PGP's configuration.
    LabelSecondGroup(&window, ctx);

    FillSettingsLabelList(&window, ctx);

    if (auto* comment = window.findChild<QLineEdit*>(QStringLiteral("commenttext")))
        comment->setText(ctx.ConfigItem(Setting::DefaultComment));
    // Pages built later get the same captions and lists when they are built.
    NameControls(&window, ctx);
    window.setPageSetup([&ctx, pgpConfig](QWidget* page) {
        LabelFirstGroup(page, ctx);
        FillPgpConfigList(page, pgpConfig);
        LabelSecondGroup(page, ctx);
        FillSettingsLabelList(page, ctx);
        NameControls(page, ctx);
    });

    // A missing scratch or package folder falls back to AppDir, so work can still go on.
    const QString newLines = QStringLiteral("\r\n\r\n");
    ctx.TempDir = WithTrailingSlash(ctx.ConfigItem(Setting::TempDir));
    if (!QFileInfo(ctx.TempDir).isDir()) {
        ctx.prompts->message(ctx.LangText(Text::NoTempDir) + newLines + ctx.AppDir);
        ctx.TempDir = ctx.AppDir;
    }
    ctx.OutputTempFile = ctx.TempDir + QStringLiteral("slxout.tmp");
    // Scratch files a crash left behind may hold plaintext.
    QFile::remove(ctx.OutputTempFile);
    QFile::remove(ctx.WorkFile);
    ClearRunFiles(ctx);
    ctx.PackageDir = WithTrailingSlash(ctx.ConfigItem(Setting::PackageDir));
    if (!QFileInfo(ctx.PackageDir).isDir()) {
        ctx.prompts->message(ctx.LangText(Text::NoPackageDir) + newLines + ctx.AppDir);
        ctx.PackageDir = ctx.AppDir;
    }

    splash->addBannerLine(QStringLiteral("Language: ") + ctx.ConfigItem(Setting::Language));
    splash->addBannerLine(QStringLiteral("Converting for ") + ctx.ConfigItem(Setting::Language));
    QCoreApplication::processEvents();
    splash->close();

    // A passphrase kept for the whole run is asked for once, now.
    if (ctx.IsOn(Setting::KeepPassphrase)) {
        window.closeSplash();
        ShowPasswordWindow(ctx, nullptr);
    }

    ctx.pages().SetBrowserStartDirectory(ctx.ConfigItem(Setting::BrowserStartDir));

    // A file named on the command line: a package opens in the viewer; PGP files and keys
    // are offered to the page that handles them.
    if (!arguments.isEmpty())
        OpenGivenFile(ctx, window, arguments.last());
    return true;
}

} // namespace tolvane
