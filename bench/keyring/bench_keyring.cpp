// ReadKeyring on a large key listing: 30,000 keys with 100,000 signatures in PGP's fixed-column
// layout. Prints the time of parsing the listing and building the key tree, the time of only
// reading the same file and splitting it into lines (the reference), their ratio, and the peak
// memory of the process.
//
//   bench_keyring [keys] [signatures]

#include "core/AppContext.h"
#include "core/Tables.h"
#include "keys/KeyTreeModel.h"
#include "keys/KeysPage.h"
#include "platform/Clipboard.h"
#include "platform/ProcessStarter.h"
#include "platform/Prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace tolvane;

namespace {

QByteArray MakeListing(int keys, int signatures)
{
    QByteArray out;
    out.reserve(qsizetype(keys) * 70 + qsizetype(signatures) * 64);
    out += "\r\nKey ring: '/home/user/.pgp/pubring.pgp'\r\n"
           "Type bits/keyID    Date       User ID\r\n";
    int sigsLeft = signatures;
    for (int k = 0; k < keys; ++k) {
        const QByteArray id =
            QByteArray::number(0x10000000u + unsigned(k) * 2654435761u % 0xEFFFFFFFu, 16)
                .toUpper()
                .right(8)
                .rightJustified(8, '0');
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

    constexpr int Rounds = 5;
    double bestRef = 1e9;
    double bestBuild = 1e9;
    qsizetype lineCount = 0;
    for (int round = 0; round < Rounds; ++round) {
        // Reference: read the file and split it into lines.
        QElapsedTimer t;
        t.start();
        {
            QFile f(keysFile);
            f.open(QIODevice::ReadOnly);
            const QList<QByteArray> lines = f.readAll().split('\n');
            lineCount = lines.size();
        }
        bestRef = std::min(bestRef, t.nsecsElapsed() / 1e6);

        // ReadKeyring: parse, fill the tables, install the tree and let the view catch up.
        page.findChild<QCheckBox*>(QStringLiteral("readkeys"))->setChecked(true);
        t.restart();
        page.ReadKeyring();
        QCoreApplication::processEvents();
        bestBuild = std::min(bestBuild, t.nsecsElapsed() / 1e6);
    }
    if (page.keyTable().size() != size_t(keys) ||
        page.signatureTable().size() != size_t(signatures)) {
        std::fprintf(stderr, "wrong result: %zu keys, %zu signatures\n", page.keyTable().size(),
                     page.signatureTable().size());
        return 1;
    }

    // Opening the root shows every key.
    auto* tree = page.findChild<QTreeView*>(QStringLiteral("TreeView1"));
    QElapsedTimer t;
    t.start();
    tree->expand(page.treeModel()->rootIndex());
    QCoreApplication::processEvents();
    const double expandMs = t.nsecsElapsed() / 1e6;

    const long peakKb = PeakKilobytes();
    std::printf("keyring: %d keys, %d signatures, %lld bytes, %lld lines\n", keys, signatures,
                static_cast<long long>(fileSize), static_cast<long long>(lineCount));
    std::printf("read and split into lines (reference): %8.1f ms (best of %d)\n", bestRef, Rounds);
    std::printf("ReadKeyring, parse and tree build:     %8.1f ms (best of %d)\n", bestBuild,
                Rounds);
    std::printf("ratio to reference:                    %8.2f x   (target <= 3)\n",
                bestBuild / bestRef);
    std::printf("target <= 1000 ms:                     %s\n",
                bestBuild <= 1000 ? "met" : "MISSED");
    std::printf("opening the root node (all keys shown): %7.1f ms\n", expandMs);
    std::printf("peak memory: %.1f MB (%.1f MB before the first build; target <= 200 MB)\n",
                peakKb / 1024.0, baseKb / 1024.0);
    return 0;
}
