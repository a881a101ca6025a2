// The network module: loaded on the first retrieval or send, not at start, and a module that
// cannot be loaded is an ordinary failure with a readable text.

#include "TestSupport.h"

#include "mail/MailTransport.h"
#include "platform/HtmlViewer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

const QStringList kNetworkLibraries = {QStringLiteral("libQt6Network"), QStringLiteral("libcurl")};

QStringList LoadedNetworkLibraries()
{
    const QString maps = QString::fromUtf8(ReadFile(QStringLiteral("/proc/self/maps")));
    QStringList found;
    for (const QString& name : kNetworkLibraries)
        if (maps.contains(name))
            found << name;
    return found;
}

// Loads an address and waits for the load to end; returns the error text, empty when the page
// came.
QString LoadAndWait(HtmlViewer& viewer, const QUrl& url)
{
    QSignalSpy done(&viewer, &HtmlViewer::notified);
    QSignalSpy failed(&viewer, &HtmlViewer::loadError);
    viewer.load(url);
    if (!WaitUntil([&] { return !done.isEmpty() || !failed.isEmpty(); }))
        return QStringLiteral("no end of the load");
    return failed.isEmpty() ? QString() : failed.first().first().toString();
}

// Sets $TOLVANE_NET_MODULE for one scope.
class ModuleOverride
{
public:
    explicit ModuleOverride(const QString& path)
    {
        qputenv("TOLVANE_NET_MODULE", path.toLocal8Bit());
    }
    ~ModuleOverride() { qunsetenv("TOLVANE_NET_MODULE"); }
};

} // namespace

// First in this file: a run of the whole binary must not have loaded the module before.
TEST(NetModule, NetworkLibrariesAreLoadedOnFirstUseOnly)
{
    // The program itself does not link them.
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {BinDir() + QStringLiteral("/tolvane")});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QString linked = QString::fromUtf8(ldd.readAllStandardOutput());
    ASSERT_TRUE(linked.contains(QStringLiteral("libQt6Widgets"))) << linked.toStdString();
    for (const QString& name : kNetworkLibraries)
        EXPECT_FALSE(linked.contains(name)) << linked.toStdString();

    // A viewer alone, as the pages make at start, loads nothing.
    ASSERT_EQ(LoadedNetworkLibraries(), QStringList());
    HtmlViewer viewer;
    ASSERT_EQ(LoadedNetworkLibraries(), QStringList());

    // The first page does.
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath("page.html"), "<p>first page</p>"));
    const QString error = LoadAndWait(viewer, QUrl::fromLocalFile(dir.filePath("page.html")));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(viewer.browser()->toPlainText().contains("first page"));
    EXPECT_EQ(LoadedNetworkLibraries(), kNetworkLibraries);
}

TEST(NetModule, AModuleThatCannotBeLoadedIsAReadableFailure)
{
    QTemporaryDir dir;
    const QString notALibrary = dir.filePath("tolvane_net.so");
    ASSERT_TRUE(WriteFile(notALibrary, "not a library\n"));
    const struct
    {
        QString path;
        const char* why;
    } cases[] = {
        {dir.filePath("missing/tolvane_net.so"), "was not found"},
        {notALibrary, "could not be loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const ModuleOverride module(c.path);

        // The viewer ends the load with an error alone, and is not left loading.
        HtmlViewer viewer;
        QSignalSpy started(&viewer, &HtmlViewer::retrievalStarted);
        QSignalSpy failed(&viewer, &HtmlViewer::loadError);
        viewer.load(QUrl(QStringLiteral("http://127.0.0.1:9/")));
        EXPECT_TRUE(started.isEmpty());
        ASSERT_EQ(failed.size(), 1);
        const QString viewerError = failed.first().first().toString();
        EXPECT_TRUE(viewerError.contains(c.path)) << viewerError.toStdString();
        EXPECT_TRUE(viewerError.contains(c.why)) << viewerError.toStdString();
        EXPECT_FALSE(viewer.isLoading());

        // A send fails at once, at the Connect stage.
        QElapsedTimer clock;
        clock.start();
        const MailResult r = MailTransport().send(QStringLiteral("127.0.0.1:9"),
                                                  {"me@x.test", "you@y.test", "s", "b"});
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.stage, MailStage::Connect);
        EXPECT_TRUE(r.error.contains("stage 1 of 4")) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(c.path)) << r.error.toStdString();
    }

    // With the module back in place the same program works: a failure is not remembered.
    ASSERT_TRUE(WriteFile(dir.filePath("page.html"), "<p>back again</p>"));
    HtmlViewer viewer;
    const QString error = LoadAndWait(viewer, QUrl::fromLocalFile(dir.filePath("page.html")));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}
