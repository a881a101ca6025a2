// GO on a large file (encrypt and armour to a file), from the click to the end of GO, against
// running the same PGP command line directly in the same run. Prints the figures; not run by
// ctest.
//
//   go_bench [megabytes=20] [rounds=5]
#include "TestDoubles.h"
#include "actions/ActionsPage.h"
#include "base/AppContext.h"
#include "base/Tables.h"
#include "pgp/PgpLaunch.h"
#include "pgp/RunRecord.h"
#include "platform/Clipboard.h"
#include "platform/ProcessStarter.h"
#include "platform/Prompts.h"
#include "shell/Startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace tolvane;

namespace {

int Run(const QString& program, const QStringList& args, const QString& dir = QString(),
        QByteArray* output = nullptr)
{
    QProcess p;
    // Merging stderr into stdout means `output` gets both. The fingerprint parse below copes with
    // the extra lines because it only picks lines that start with "fpr:".
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    // -1 waits with no timeout, so a long encryption of a large input is never cut off.
    p.waitForFinished(-1);
    if (output)
        *output = p.readAll();
    // After a crash the exit code means nothing, so -1 stands for any run that did not exit
    // normally.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Takes a copy and returns the upper middle for even counts: {1,2,3,4} sorts and gives v[2] = 3.
// The vector must not be empty, which `rounds` being at least 1 ensures.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    // Without a display the widgets still work offscreen. A platform the caller set already is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TOLVANE_TERMINAL", "none");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    // A non-numeric argument gives 0: zero megabytes makes an empty input, and zero rounds is
    // raised to 1 so every median has an element.
    const int megabytes = args.size() > 1 ? args.at(1).toInt() : 20;
    const int rounds = std::max(1, args.size() > 2 ? args.at(2).toInt() : 5);
    // The direct runs launch this program, which must sit next to the benchmark binary.
    const QString pgp = QCoreApplication::applicationDirPath() + QStringLiteral("/pgpcompat");
    if (!QFileInfo(pgp).isExecutable()) {
        std::fprintf(stderr, "build the pgpcompat target first (%s)\n", qPrintable(pgp));
        return 2;
    }

    // A throw-away key home at a short path (gpg-agent's sockets live in it).
    QByteArray home = "/tmp/tvbXXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer itself, so `home` then holds the created
    // directory's path.
    if (!mkdtemp(home.data()))
        return 2;
    qputenv("PGPPATH", home);
    // Loopback pinentry with "bench" as the passphrase lets every gpg call run without a prompt.
    const QStringList gpg = {
        "--batch",      "--homedir", QString::fromLatin1(home), "--pinentry-mode", "loopback",
        "--passphrase", "bench"};
    QByteArray listing;
    // Expiry "0" means the key never expires. An ed25519 primary key can only sign, so an
    // encryption subkey is added below.
    Run("gpg",
        gpg + QStringList{"--quick-gen-key", "Bench <bench@example.org>", "ed25519", "sign", "0"});
    Run("gpg", gpg + QStringList{"--with-colons", "--list-keys", "bench@example.org"}, {},
        &listing);
    QString fingerprint;
    // Only the primary key exists at this point, so the first "fpr:" record is its fingerprint, in
    // colon field 9.
    for (const QByteArray& line : listing.split('\n'))
        if (line.startsWith("fpr:") && fingerprint.isEmpty())
            fingerprint = QString::fromLatin1(line.split(':').value(9));
    Run("gpg", gpg + QStringList{"--quick-add-key", fingerprint, "cv25519", "encr", "0"});
    // The last eight hex digits of the fingerprint: one ending in ...89ABCDEF gives 0x89ABCDEF.
    const QString keyId = QStringLiteral("0x") + fingerprint.right(8);

    QTemporaryDir work;
    const QString appDir = work.path() + QStringLiteral("/app/");
    QDir().mkpath(appDir + QStringLiteral("tmp"));
    const QString data = QStringLiteral(TOLVANE_SOURCE_DIR "/data/");
    QFile seed(data + QStringLiteral("slx.ini"));
    seed.open(QIODevice::ReadOnly);
    QFile lang(data + QStringLiteral("english.lng"));
    lang.open(QIODevice::ReadOnly);

    AppContext ctx;
    StderrPrompts prompts;
    RealProcessStarter starter;
    MemoryClipboard clipboard;
    ctx.prompts = &prompts;
    ctx.starter = &starter;
    ctx.clipboard = &clipboard;
    ctx.AppDir = appDir;
    ctx.WorkFile = appDir + QStringLiteral("slx.tmp");
    // The seed settings have their placeholders expanded with the app, work and binary directories
    // before they are parsed.
    ctx.settings = StringTable(ParseSettings(ExpandSeedSettings(
        seed.readAll(), appDir, work.path(), QCoreApplication::applicationDirPath())));
    ctx.language = StringTable(ParseLanguage(lang.readAll()));
    ctx.TempDir = appDir + QStringLiteral("tmp/");
    ctx.OutputTempFile = ctx.TempDir + QStringLiteral("slxout.tmp");

    // The input: random bytes, as incompressible as an archive.
    const QString input = work.path() + QStringLiteral("/big input.bin");
    {
        QFile f(input);
        f.open(QIODevice::WriteOnly);
        // One 1 MiB block is refilled for each megabyte. fillRange writes size/4 words, which is
        // the whole block, so 20 gives 20,971,520 bytes.
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < megabytes; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                                  block.size() / 4);
            f.write(block);
        }
    }

    // The page is set up as a user would set it. findChild returns null if no child has that
    // object name.
    ActionsPage page(ctx);
    page.findChild<QLineEdit*>("inputFile")->setText(input);
    page.findChild<QAbstractButton*>("encrypt")->click();
    page.findChild<QAbstractButton*>("asciiarmour")->click();
    page.findChild<QLineEdit*>("whichkeys")->setText(keyId);
    auto* outputto = page.findChild<QComboBox*>("outputto");
    auto* go = page.findChild<QAbstractButton*>("goButton");

    // One GO and one direct run of the same command line; false when either wrote nothing.
    auto runGo = [&](const QString& out, double* seconds) {
        outputto->setEditText(out);
        QElapsedTimer clock;
        clock.start();
        go->click();
        *seconds = clock.nsecsElapsed() / 1e9;
        return QFileInfo(out).isFile();
    };
    auto runDirect = [&](const QString& out, double* seconds) {
        outputto->setEditText(out);
        // The command line is built outside the timed span, so only the PGP process is counted. It
        // runs in the key home.
        const QStringList argv =
            CompleteLaunchArguments(ctx, SplitCommandLine(page.makecommandline()));
        QElapsedTimer clock;
        clock.start();
        const int status = Run(pgp, argv, QString::fromLatin1(home));
        *seconds = clock.nsecsElapsed() / 1e9;
        return status == 0 && QFileInfo(out).isFile();
    };

    // A warm-up of each, so that the key agent is running and the files are in the cache.
    double ignored = 0;
    const QString warm = work.path() + QStringLiteral("/warm.asc");
    // The removal makes GO's file check prove that GO wrote the file. If the direct run wrote
    // nothing, remove() also fails.
    if (!runDirect(warm, &ignored) || !QFile::remove(warm) || !runGo(warm, &ignored)) {
        std::fprintf(stderr, "the warm-up run failed\n");
        return 1;
    }
    QFile::remove(warm);

    std::vector<double> viaGo;
    std::vector<double> direct;
    for (int round = 0; round < rounds; ++round) {
        // Each round gets its own output names, so an existing file from an earlier round cannot
        // pass the check.
        const QString goOut = work.path() + QStringLiteral("/go%1.asc").arg(round);
        const QString directOut = work.path() + QStringLiteral("/direct%1.asc").arg(round);
        double g = 0;
        double d = 0;
        // Alternate the order, so that neither side always runs on a warmer machine.
        const bool ok = round % 2 == 0 ? runGo(goOut, &g) && runDirect(directOut, &d)
                                       : runDirect(directOut, &d) && runGo(goOut, &g);
        if (!ok) {
            std::fprintf(stderr, "a run wrote no output\n");
            return 1;
        }
        viaGo.push_back(g);
        direct.push_back(d);
        // Removing the outputs keeps the work directory to one pair of armoured files at a time.
        QFile::remove(goOut);
        QFile::remove(directOut);
    }

    // A failing GO: decrypting with a wrong passphrase. PGP's exit is when the run's status
    // file was written; the message is the moment GO returns (the prompts answer at once).
    const QString sealed = work.path() + QStringLiteral("/sealed.asc");
    {
        QFile f(work.path() + QStringLiteral("/small.txt"));
        f.open(QIODevice::WriteOnly);
        f.write("a short note\n");
    }
    // "--trust-model always" lets batch gpg encrypt to the new key without asking about its
    // validity.
    Run("gpg", gpg + QStringList{"--armor", "--trust-model", "always", "-r", keyId, "-o", sealed,
                                 "-e", work.path() + QStringLiteral("/small.txt")});
    // Stopping the agent drops passphrases it cached during the earlier runs, so the decryption
    // has to use the one GO supplies.
    QProcess::execute("gpgconf", {"--homedir", QString::fromLatin1(home), "--kill", "gpg-agent"});
    page.findChild<QAbstractButton*>("encrypt")->click();
    page.findChild<QAbstractButton*>("decrypt")->click();
    page.findChild<QLineEdit*>("inputFile")->setText(sealed);
    std::vector<double> exitToMessage;
    std::vector<double> failingGo;
    for (int round = 0; round < rounds; ++round) {
        const QString out = work.path() + QStringLiteral("/opened%1.txt").arg(round);
        outputto->setEditText(out);
        // Set again before every round, so each round starts with the wrong passphrase whatever
        // the previous run left.
        Pgp(ctx).CachedPassphrase = QStringLiteral("not the passphrase");
        QElapsedTimer clock;
        clock.start();
        go->click();
        // Taken right after GO returns, to compare with the status file's time below.
        const QDateTime returned = QDateTime::currentDateTime();
        failingGo.push_back(clock.nsecsElapsed() / 1e9);
        // A failing round must have a finished run on record and no output file.
        if (!Pgp(ctx).lastRun || !Pgp(ctx).lastRun->finished() || QFileInfo::exists(out)) {
            std::fprintf(stderr, "the failing GO did not end with PGP's exit\n");
            return 1;
        }
        // The status file's modification time marks PGP's exit. A 300 ms gap gives msecsTo = 300,
        // stored as 0.3 s.
        const QDateTime exited = QFileInfo(Pgp(ctx).lastRun->statusPath()).lastModified();
        exitToMessage.push_back(exited.msecsTo(returned) / 1e3);
    }

    // Stopping every daemon first lets the directory holding their sockets be removed.
    QProcess::execute("gpgconf", {"--homedir", QString::fromLatin1(home), "--kill", "all"});
    QDir(QString::fromLatin1(home)).removeRecursively();

    const double g = Median(viaGo);
    const double d = Median(direct);
    std::printf("GO, encrypt + armour of %d MB to a file (median of %d): %.3f s\n", megabytes,
                rounds, g);
    std::printf("same command line run directly:                      %.3f s\n", d);
    // With g = 2.2 and d = 2.0 this prints ratio 1.100 and overhead +10.0 %.
    std::printf("ratio %.3f, overhead %+.1f %% (target: at most +10 %%)\n", g / d,
                (g / d - 1.0) * 100.0);
    std::printf("failing GO (wrong passphrase, median of %d): %.3f s in all; from PGP's exit to "
                "the message %.3f s (target: at most 2 s; the run timer alone would take 64 s)\n",
                rounds, Median(failingGo), Median(exitToMessage));
    return 0;
}
