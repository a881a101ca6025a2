#include "TestSupport.h"

#include "base/Tables.h"
#include "pgp/PgpLaunch.h"
#include "shell/Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace tolvane::test {

QString FixtureAppDir::path() const
{
    return dir.path() + QLatin1Char('/');
}

void FixtureAppDir::setItem(int n, const QString& value)
{
    while (items.size() < n)
        items << QString();
    items[n - 1] = value;
    save();
}

void FixtureAppDir::save()
{
    WriteFile(path() + QStringLiteral("slx.ini"), SerializeSettings(items));
}

std::unique_ptr<FixtureAppDir> MakeFixtureAppDir()
{
    auto fixture = std::make_unique<FixtureAppDir>();
    const QString appDir = fixture->path();
    const QByteArray seed =
        ExpandSeedSettings(ReadFile(SourceDataDir() + QStringLiteral("slx.ini")), appDir,
                           appDir + QStringLiteral("home"), BinDir());
    fixture->items = ParseSettings(seed);
    QDir().mkpath(appDir + QStringLiteral("tmp"));
    QDir().mkpath(appDir + QStringLiteral("home/Tolvane Packages"));
    fixture->save();
    QFile::copy(SourceDataDir() + QStringLiteral("english.lng"),
                appDir + QStringLiteral("english.lng"));
    QFile::copy(SourceDataDir() + QStringLiteral("tagline.txt"),
                appDir + QStringLiteral("tagline.txt"));
    return fixture;
}

void TestContext::load(const FixtureAppDir& appDir, bool realProcesses)
{
    ctx.prompts = &prompts;
    ctx.starter = realProcesses ? static_cast<ProcessStarter*>(&realStarter) : &recorder;
    ctx.clipboard = &clipboard;
    ctx.AppDir = appDir.path();
    ctx.ConfigFilePath = ctx.AppDir + QStringLiteral("slx.ini");
    ctx.WorkFile = ctx.AppDir + QStringLiteral("slx.tmp");
    ctx.KeysFile = ctx.AppDir + QStringLiteral("keys.tvl");
    ctx.settings = StringTable(ParseSettings(ReadFile(ctx.ConfigFilePath)));
    ctx.language = StringTable(
        ParseLanguage(ReadFile(ctx.AppDir + ctx.ConfigItem(19) + QStringLiteral(".lng"))));
    ctx.PgpConfigPath = PgpConfigPathFor(PgpHome());
    ctx.TempDir = WithTrailingSlash(ctx.ConfigItem(15));
    ctx.OutputTempFile = ctx.TempDir + QStringLiteral("slxout.tmp");
    ctx.PackageDir = WithTrailingSlash(ctx.ConfigItem(17));
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

ScratchMount::ScratchMount(const QString& options)
{
    mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", options, "tmpfs", dir.path()}) == 0;
}

ScratchMount::~ScratchMount()
{
    if (mounted)
        QProcess::execute("umount", {dir.path()});
}

} // namespace tolvane::test
