// ReadKeyring on a large key listing: 30,000 keys with 100,000 signatures in PGP's fixed-column
// layout. Prints the time of parsing the listing and building the key tree, the time of only
// reading the same file and splitting it into lines (the reference), their ratio, and the peak
// memory of the process.
//
//   bench_keyring [keys] [signatures]

#include "TestDoubles.h"
#include "base/AppContext.h"
#include "base/Tables.h"
#include "keys/KeyFilter.h"
#include "keys/KeyTreeModel.h"
#include "keys/KeysPage.h"
#include "platform/Clipboard.h"
#include "platform/ProcessStarter.h"
#include "platform/Prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>

#include <ctime>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tolvane;

namespace {

QByteArray KeyIdOf(int k)
{
    return QByteArray::number(0x10000000u + unsigned(k) * 2654435761u % 0xEFFFFFFFu, 16)
        .toUpper()
        .right(8)
        .rightJustified(8, '0');
}

QByteArray FingerprintOf(int k)
{
    return QByteArray::number(quint64(k) * 0x9E3779B97F4A7C15ull, 16)
               .toUpper()
               .rightJustified(32, '0') +
           KeyIdOf(k);
}

// What PGP lists with -kv +details for the same keys.
QByteArray MakeDetails(int keys)
{
    QByteArray out;
    for (int k = 0; k < keys; ++k) {
        const QByteArray n = QByteArray::number(k);
        const QByteArray fpr = FingerprintOf(k);
        out += "key:" + fpr + ":rsa2048:880000000:0::-:\n";
        out += "uid:-::Key Holder " + n + " <holder" + n + "@example.org>\n";
        if (k % 5 == 0)
            out += "uid:-::Other Name " + n + " <other@example.org>\n";
        out += "sub:" + fpr.right(16) + ":rsa2048:880000000:0:e:\n";
    }
    return out;
}

QByteArray MakeListing(int keys, int signatures)
{
    QByteArray out;
    out.reserve(qsizetype(keys) * 70 + qsizetype(signatures) * 64);
    out += "\r\nKey ring: '/home/user/.pgp/pubring.pgp'\r\n"
           "Type bits/keyID    Date       User ID\r\n";
    int sigsLeft = signatures;
    for (int k = 0; k < keys; ++k) {
        const QByteArray id = KeyIdOf(k);
        out += "pub  2048/" + id + " 1998/0" + QByteArray::number(1 + k % 9) + "/1" +
               QByteArray::number(k % 10) + " Key Holder " + QByteArray::number(k) + " <holder" +
               QByteArray::number(k) + "@example.org>\r\n";
        if (k % 5 == 0)
            out += "                              Other Name " + QByteArray::number(k) +
                   " <other@example.org>\r\n";
        // Spread the signatures evenly over the keys.
        const int here = sigsLeft / (keys - k);
        sigsLeft -= here;
        for (int s = 0; s < here; ++s)
            out += "sig!      " + id + "             Signer " + QByteArray::number(s) + " <signer" +
                   QByteArray::number(s) + "@example.org>\r\n";
    }
    out += QByteArray::number(keys) + " matching keys found.\r\n";
    return out;
}

// Processor time of this thread: on a machine shared with other work the wall clock also counts
// the time other processes ran.
double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int keys = argc > 1 ? std::max(1, atoi(argv[1])) : 30000;
    const int signatures = argc > 2 ? std::max(0, atoi(argv[2])) : 100000;

    QTemporaryDir dir;
    const QString keysFile = dir.path() + QStringLiteral("/keys.tvl");
    {
        QFile f(keysFile);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(MakeListing(keys, signatures));
    }
    const qint64 fileSize = QFileInfo(keysFile).size();
    {
        QFile f(dir.path() + QStringLiteral("/keys.dtl"));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(MakeDetails(keys));
    }

    AppContext ctx;
    ScriptedPrompts prompts;
    RecordingStarter starter;
    MemoryClipboard clipboard;
    ctx.prompts = &prompts;
    ctx.starter = &starter;
    ctx.clipboard = &clipboard;
    QFile lng(QStringLiteral(TOLVANE_SOURCE_DIR "/data/english.lng"));
    lng.open(QIODevice::ReadOnly);
    ctx.language = StringTable(ParseLanguage(lng.readAll()));
    ctx.AppDir = dir.path() + QLatin1Char('/');
    ctx.KeysFile = keysFile;
    ctx.WorkFile = ctx.AppDir + QStringLiteral("slx.tmp");

    KeysPage page(ctx);
    page.resize(900, 600);
    page.show();
    QCoreApplication::processEvents();
    const long baseKb = PeakKilobytes();

    // Rounds alternate between a PGP home with the key details file and one without, so both
    // builds meet the same load on a shared machine; the medians are compared.
    constexpr int Rounds = 7;
    const QString detailsFile = dir.path() + QStringLiteral("/keys.dtl");
    const QString detailsAside = dir.path() + QStringLiteral("/keys.dtl.aside");
    std::vector<double> refTimes;
    std::vector<double> buildTimes;
    std::vector<double> bareTimes;
    qsizetype lineCount = 0;
    const auto medianOf = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (int round = 0; round < 2 * Rounds; ++round) {
        const bool withDetails = round % 2 == 0;
        if (withDetails)
            QFile::rename(detailsAside, detailsFile);
        else
            QFile::rename(detailsFile, detailsAside);
        // Reference: read the file and split it into lines.
        QElapsedTimer t;
        t.start();
        {
            QFile f(keysFile);
            f.open(QIODevice::ReadOnly);
            const QList<QByteArray> lines = f.readAll().split('\n');
            lineCount = lines.size();
        }
        refTimes.push_back(t.nsecsElapsed() / 1e6);

        // ReadKeyring: parse, fill the tables, install the tree and let the view catch up.
        page.findChild<QCheckBox*>(QStringLiteral("readkeys"))->setChecked(true);
        t.restart();
        page.ReadKeyring();
        QCoreApplication::processEvents();
        (withDetails ? buildTimes : bareTimes).push_back(t.nsecsElapsed() / 1e6);
    }
    QFile::rename(detailsAside, detailsFile);
    const double medianRef = medianOf(refTimes);
    const double medianBuild = medianOf(buildTimes);
    const double medianBare = medianOf(bareTimes);
    if (page.keyTable().size() != size_t(keys) ||
        page.signatureTable().size() != size_t(signatures)) {
        std::fprintf(stderr, "wrong result: %zu keys, %zu signatures\n", page.keyTable().size(),
                     page.signatureTable().size());
        return 1;
    }

    // Opening the root shows every key.
    auto* tree = page.findChild<QTreeView*>(QStringLiteral("keyTree"));
    QElapsedTimer t;
    t.start();
    tree->expand(page.treeModel()->rootIndex());
    QCoreApplication::processEvents();
    const double expandMs = t.nsecsElapsed() / 1e6;

    // Typing into the find box: every keystroke filters the whole keyring and repaints. The first
    // one also prepares the search texts; later ones that extend the query search what is left.
    auto* find = page.findChild<QLineEdit*>(QStringLiteral("keyFilter"));
    std::vector<double> cpuTimes;
    const auto typeQuery = [&](const QString& query, std::vector<double>& times) {
        find->clear();
        QCoreApplication::processEvents();
        for (qsizetype i = 1; i <= query.size(); ++i) {
            QElapsedTimer k;
            const double cpuStart = ThreadCpuMs();
            k.start();
            find->setText(query.left(i));
            tree->viewport()->repaint();
            QCoreApplication::processEvents();
            times.push_back(k.nsecsElapsed() / 1e6);
            cpuTimes.push_back(ThreadCpuMs() - cpuStart);
        }
    };
    std::vector<double> firstRun;
    typeQuery(QStringLiteral("e"), firstRun); // prepares the search texts
    const double firstCpu = cpuTimes[0];
    cpuTimes.clear();
    std::vector<double> keystrokes;
    // Part of a fingerprint in groups of four, as read off a business card.
    const QByteArray fpr = FingerprintOf(keys / 2);
    const QString fingerprintQuery = QString::fromLatin1(fpr.mid(24, 4) + ' ' + fpr.mid(28, 4));
    for (const QString& q : {QStringLiteral("holder 2345"), QStringLiteral("other@example"),
                             QStringLiteral("signer 7"), fingerprintQuery,
                             QStringLiteral("0x") + QString::fromLatin1(KeyIdOf(keys - 1))})
        typeQuery(q, keystrokes);
    const int shownAtEnd = page.treeModel()->rowCount(page.treeModel()->rootIndex());
    std::sort(keystrokes.begin(), keystrokes.end());
    const double median = keystrokes[keystrokes.size() / 2];
    const double worst = keystrokes.back();
    std::sort(cpuTimes.begin(), cpuTimes.end());
    const double cpuMedian = cpuTimes[cpuTimes.size() / 2];
    const double cpuWorst = cpuTimes.back();
    // Reference: one pass over the user ids of all keys, comparing each with the query.
    t.restart();
    int plainMatches = 0;
    for (const KeyRow& row : page.keyTable())
        plainMatches += row.userId().contains(QStringLiteral("holder 2345"), Qt::CaseInsensitive);
    const double plainMs = std::max(t.nsecsElapsed() / 1e6, 0.001);

    // The search alone, without the tree and the screen.
    KeyFilter filter;
    filter.setListing(KeyListing{page.keyTable(), page.signatureTable()}, page.keyDetails(),
                      PairDetailsWithKeys(page.keyTable(), page.keyDetails()));
    std::vector<double> searches;
    for (const QString& q : {QStringLiteral("h"), QStringLiteral("holder 2345"),
                             QStringLiteral("signer 7"), fingerprintQuery}) {
        t.restart();
        const KeyFilterResult r = filter.filter(q);
        searches.push_back(t.nsecsElapsed() / 1e6);
    }

    const long peakKb = PeakKilobytes();
    std::printf("keyring: %d keys, %d signatures, %lld bytes, %lld lines\n", keys, signatures,
                static_cast<long long>(fileSize), static_cast<long long>(lineCount));
    std::printf("read and split into lines (reference): %8.1f ms (median of %zu)\n", medianRef,
                refTimes.size());
    std::printf("ReadKeyring, parse and tree build:     %8.1f ms (median of %d)\n", medianBuild,
                Rounds);
    std::printf("ratio to reference:                    %8.2f x   (target <= 3)\n",
                medianBuild / medianRef);
    std::printf("  the same without a key details file: %8.1f ms, %.2f x\n", medianBare,
                medianBare / medianRef);
    std::printf("target <= 1000 ms:                     %s\n",
                medianBuild <= 1000 ? "met" : "MISSED");
    std::printf("opening the root node (all keys shown): %7.1f ms\n", expandMs);
    // One frame at 60 Hz: a keystroke within it shows its result with the next screen refresh.
    constexpr double FrameMs = 16;
    std::printf("find box, first keystroke (prepares the search texts): %7.1f ms, processor "
                "%.1f ms\n",
                firstRun[0], firstCpu);
    std::printf("find box, %zu keystrokes on %d keys: median %.2f ms (%.2f x the %.0f ms frame), "
                "worst %.2f ms (%.2f x) %s\n",
                keystrokes.size(), keys, median, median / FrameMs, FrameMs, worst, worst / FrameMs,
                worst < FrameMs ? "met" : "MISSED");
    std::printf("  processor time per keystroke: median %.2f ms (%.2f x the frame), worst %.2f ms "
                "(%.2f x) %s\n",
                cpuMedian, cpuMedian / FrameMs, cpuWorst, cpuWorst / FrameMs,
                cpuWorst < FrameMs ? "met" : "MISSED");
    std::printf("  reference, one case-insensitive pass over the first user ids: %.2f ms "
                "(%d matches); worst keystroke / reference: %.1f x\n",
                plainMs, plainMatches, worst / plainMs);
    std::printf("  keys shown after the last query: %d\n", shownAtEnd);
    std::printf("  the search alone ('h', 'holder 2345', 'signer 7', part of a fingerprint):"
                " %.2f, %.2f, %.2f, %.2f ms\n",
                searches[0], searches[1], searches[2], searches[3]);
    std::printf("peak memory: %.1f MB (%.1f MB before the first build; target <= 200 MB)\n",
                peakKb / 1024.0, baseKb / 1024.0);
    return 0;
}
