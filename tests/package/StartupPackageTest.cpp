// A package named on the program's command line opens in the viewer at the end of start-up.
#include "PackageTestSupport.h"
#include "base/PackageFormat.h"
#include "shell/MainWindow.h"
#include "shell/Startup.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

TEST(PackageStartup, CommandLineEndingInSlxOpensTheViewer)
{
    auto app = MakeFixtureAppDir();
    const QByteArray text = package::ComposePackage("From the command line", "m", {}, "");
    WriteFile(app->path() + "lower.slx", text);
    WriteFile(app->path() + "noDotSLX", text);
    const struct
    {
        QString argument;
        bool opens;
    } cases[] = {
        {app->path() + "lower.slx", true},
        {app->path() + "noDotSLX", true},
        // A quoted path ends in a quote: not a package name.
        {"\"" + app->path() + "lower.slx\"", false},
        {app->path() + "lower.slx.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        TestContext t;
        t.load(*app);
        MainWindow window(t.ctx);
        QString subject;
        ViewerWatch watch([&](QDialog& viewer) {
            subject = Child<QLabel>(viewer, "subject")->text();
            Click(viewer, "doneButton");
        });
        ASSERT_TRUE(StartupSequence(t.ctx, window, {c.argument}));
        EXPECT_EQ(watch.shown, c.opens ? 1 : 0);
        EXPECT_EQ(subject, c.opens ? "From the command line" : "");
    }
}
