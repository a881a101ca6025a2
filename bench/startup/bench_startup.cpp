// Time from process start to the main window shown (offscreen, default data), against an empty
// Qt window started the same way in the same run. Both say "visible" on standard output when
// their window is shown and "shown" after its first paint; the target is judged on the first
// paint. The times until the window is visible and until the process has ended are printed as
// well. Prints the medians and their ratios.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Timing
{
    double visible = 0; // until the program says its window is shown
    double shown = 0;   // until the program says its window has painted
    double exited = 0;
};

Timing RunOnce(const QString& program, const QProcessEnvironment& env, const QStringList& args = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(program);
    p.setArguments(args);
    Timing timing;
    QElapsedTimer t;
    t.start();
    p.start();
    QByteArray out;
    while (!out.contains("shown\n") && p.waitForReadyRead(60000)) {
        out += p.readAllStandardOutput();
        if (timing.visible == 0 && out.contains("visible\n"))
            timing.visible = t.nsecsElapsed() / 1e6;
    }
    timing.shown = t.nsecsElapsed() / 1e6;
    p.waitForFinished(60000);
    timing.exited = t.nsecsElapsed() / 1e6;
    if (!out.contains("shown\n") || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     p.readAllStandardError().constData());
        std::exit(1);
    }
    return timing;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QByteArray Expand(QByteArray seed, const QString& app, const QString& home, const QString& bin)
{
    seed.replace("{APPDIR}", app.toUtf8());
    seed.replace("{HOME}", home.toUtf8());
    seed.replace("{BINDIR}", bin.toUtf8());
    return seed;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString data = QStringLiteral(TOLVANE_SOURCE_DIR "/data/");
    QTemporaryDir work;
    const QString appDir = work.path() + QStringLiteral("/app/");
    const QString home = work.path() + QStringLiteral("/home");
    QDir().mkpath(appDir + QStringLiteral("tmp"));
    QDir().mkpath(home + QStringLiteral("/Tolvane Packages"));
    QDir().mkpath(work.path() + QStringLiteral("/pgp"));
    QFile seed(data + QStringLiteral("slx.ini"));
    seed.open(QIODevice::ReadOnly);
    QFile ini(appDir + QStringLiteral("slx.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write(Expand(seed.readAll(), appDir, home, bin));
    ini.close();
    QFile::copy(data + QStringLiteral("english.lng"), appDir + QStringLiteral("english.lng"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TOLVANE_HOME"), appDir);
    env.insert(QStringLiteral("PGPPATH"), work.path() + QStringLiteral("/pgp"));
    env.insert(QStringLiteral("TOLVANE_EXIT_AFTER_START"), QStringLiteral("1"));
    env.insert(QStringLiteral("TOLVANE_PROMPTS"), QStringLiteral("stderr"));
    env.insert(QStringLiteral("TOLVANE_TERMINAL"), QStringLiteral("none"));

    // The default set-up: the browser's start folder is the user's home.
    env.insert(QStringLiteral("HOME"), home);

    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    const QString program = bin + QStringLiteral("tolvane");
    const QString reference = bin + QStringLiteral("bench_empty_window");
    const QStringList text{QStringLiteral("text")};
    std::vector<double> programShown, emptyShown, textShown, programExit, emptyExit, programVisible,
        emptyVisible;
    RunOnce(program, env); // warm the caches for both
    RunOnce(reference, env);
    for (int i = 0; i < runs; ++i) {
        const Timing p = RunOnce(program, env), e = RunOnce(reference, env),
                     t = RunOnce(reference, env, text);
        programShown.push_back(p.shown);
        programExit.push_back(p.exited);
        programVisible.push_back(p.visible);
        emptyVisible.push_back(e.visible);
        emptyShown.push_back(e.shown);
        emptyExit.push_back(e.exited);
        textShown.push_back(t.shown);
    }
    const double p = Median(programShown), e = Median(emptyShown), t = Median(textShown);
    std::printf("start-up until the main window has painted, median of %d runs (offscreen)\n",
                runs);
    std::printf("  tolvane       %8.1f ms\n", p);
    std::printf("  empty window  %8.1f ms\n", e);
    std::printf("  text window   %8.1f ms  (one label: loads the font database)\n", t);
    std::printf("  ratio         %8.2f  against the empty window (target <= 1.50)\n", p / e);
    std::printf("  ratio         %8.2f  against the window with one line of text\n", p / t);
    std::printf("until the window is visible (shown, before its first paint): tolvane %.1f ms, "
                "empty window %.1f ms, ratio %.2f\n",
                Median(programVisible), Median(emptyVisible),
                Median(programVisible) / Median(emptyVisible));
    std::printf("until the process has ended: tolvane %.1f ms, empty window %.1f ms, ratio %.2f\n",
                Median(programExit), Median(emptyExit), Median(programExit) / Median(emptyExit));
    // A change to start-up counts when it moves the median by more than this.
    std::vector<double> sorted = programShown;
    std::sort(sorted.begin(), sorted.end());
    std::printf("run-to-run spread of tolvane's first paint (interquartile): %.1f ms\n",
                sorted[sorted.size() * 3 / 4] - sorted[sorted.size() / 4]);
    return 0;
}
