// Saving and extracting a package with one large attachment, against coreutils base64 on the
// same file in the same run. Prints the figures; not run by ctest.
//
//   package_bench [megabytes=200] [work directory=temporary]
#include "base/FileEncoder.h"
#include "base/Files.h"
#include "base/PackageFormat.h"
#include "package/PackageFiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

using namespace tolvane;

namespace {

// ru_maxrss is in kilobytes on Linux. It is the process's high-water mark, so a later reading
// includes every earlier peak.
double PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Streams the whole file through SHA-256 and returns the hex digest.
QByteArray FileHash(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

// Seconds for `program args < in > out`.
double RunTool(const QString& program, const QStringList& args, const QString& in,
               const QString& out)
{
    // stdin and stdout are redirected to files. The timed span includes process start-up, and a
    // failure is only reported, its time still returned.
    QProcess p;
    p.setStandardInputFile(in);
    p.setStandardOutputFile(out);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    const double s = t.nsecsElapsed() / 1e9;
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
    return s;
}

// A fixed-seed xorshift (13, 7, 17) gives the same bytes in every run. The last write is cut to
// what is left: 200,000,000 bytes are 47 full 4 MiB chunks plus 2,867,712.
void WriteRandomFile(const QString& path, qint64 size)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray chunk(4 * 1024 * 1024, Qt::Uninitialized);
    quint64 x = 0x9E3779B97F4A7C15ull;
    for (qint64 left = size; left > 0;) {
        auto* words = reinterpret_cast<quint64*>(chunk.data());
        for (qsizetype i = 0; i < chunk.size() / 8; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            words[i] = x;
        }
        const qint64 n = std::min<qint64>(left, chunk.size());
        f.write(chunk.constData(), n);
        left -= n;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Megabytes here are decimal: 200 gives 200,000,000 bytes.
    const qint64 megabytes = args.size() > 1 ? args[1].toLongLong() : 200;
    // Given a work directory, the package is made there from a template. Otherwise it goes in the
    // default temporary location.
    QTemporaryDir temp(args.size() > 2 ? args[2] + QStringLiteral("/package-bench-XXXXXX")
                                       : QString());
    const QString dir = temp.path() + QLatin1Char('/');
    const qint64 size = megabytes * 1000 * 1000;
    const QString plain = dir + QStringLiteral("attachment.bin");
    WriteRandomFile(plain, size);
    const double mb = double(size) / 1e6;

    // Best of two runs each, so page-cache warm-up counts for neither side.
    double refEncode = 1e9, refDecode = 1e9, encode = 1e9, decode = 1e9;
    double peakEncode = 0, peakDecode = 0;
    qint64 packageSize = 0;
    double readSeconds = 0, scanSeconds = 0, decodeAlone = 1e9;
    bool identical = true;
    for (int round = 0; round < 2; ++round) {
        // The decode reads the encoder's output, so the two base64 runs must stay in this order.
        refEncode = std::min(refEncode, RunTool(QStringLiteral("base64"), {}, plain,
                                                dir + QStringLiteral("ref.b64")));
        refDecode = std::min(refDecode, RunTool(QStringLiteral("base64"), {QStringLiteral("-d")},
                                                dir + QStringLiteral("ref.b64"),
                                                dir + QStringLiteral("ref.out")));
        QFile::remove(dir + QStringLiteral("ref.b64"));
        QFile::remove(dir + QStringLiteral("ref.out"));

        const QString pkg = dir + QStringLiteral("bench.slx");
        QElapsedTimer t;
        t.start();
        package::WriteHooks hooks;
        QString error;
        if (package::WritePackageFile(pkg, "Benchmark", "One large attachment.", {plain}, hooks,
                                      &error) != package::WriteResult::Written) {
            std::fprintf(stderr, "writing failed: %s\n", qPrintable(error));
            return 1;
        }
        encode = std::min(encode, t.nsecsElapsed() / 1e9);
        // Taken only after the first save, before any extraction has read a whole package. In
        // round two the peak would already include extraction.
        if (round == 0)
            peakEncode = PeakRssMb(); // before anything has read a whole package
        packageSize = QFileInfo(pkg).size();

        // What the viewer does: read the package whole, list the block, decode it.
        const QString outDir = dir + QStringLiteral("out/");
        QDir().mkpath(outDir);
        QFile::remove(outDir + QStringLiteral("attachment.bin"));
        t.restart();
        {
            QByteArray text;
            ReadWholeFile(pkg, &text);
            // `readSeconds` and `scanSeconds` hold the last round's values, while `decode` keeps
            // the best.
            readSeconds = t.nsecsElapsed() / 1e9;
            text = package::WithCrLf(text);
            const package::Header header = package::ScanHeader(text);
            // An empty result, meaning no attachment name was found, goes to the failure path
            // below.
            const auto name = package::AttachmentName(text, header.count);
            scanSeconds = t.nsecsElapsed() / 1e9 - readSeconds;
            package::ExtractHooks extractHooks;
            if (!name || package::ExtractAttachment(
                             text, 1, outDir, package::FilePart(QString::fromUtf8(*name)),
                             extractHooks, nullptr, &error) != package::ExtractResult::Extracted) {
                std::fprintf(stderr, "extracting failed: %s\n", qPrintable(error));
                return 1;
            }
            const double total = t.nsecsElapsed() / 1e9;
            decode = std::min(decode, total);
            // Decoding alone is this round's total less its own reading and scanning.
            decodeAlone = std::min(decodeAlone, total - scanSeconds - readSeconds);
        }
        peakDecode = std::max(peakDecode, PeakRssMb());
        // The extracted file is compared with the input by hash in the first round only.
        if (round == 0)
            identical = FileHash(outDir + QStringLiteral("attachment.bin")) == FileHash(plain);
        QFile::remove(pkg);
    }

    const double packageMb = double(packageSize) / 1e6;
    std::printf("attachment            %.0f MB, package %.1f MB\n", mb, packageMb);
    std::printf("save (encode)         %7.1f MB/s   coreutils base64     %7.1f MB/s   "
                "ratio %.2f\n",
                mb / encode, mb / refEncode, encode / refEncode);
    std::printf("open + extract        %7.1f MB/s   coreutils base64 -d  %7.1f MB/s   "
                "ratio %.2f\n",
                mb / decode, mb / refDecode, decode / refDecode);
    std::printf("  of which            reading %.2f s, finding the block %.2f s, decoding %.2f s "
                "(%.1f MB/s)\n",
                readSeconds, scanSeconds, decodeAlone, mb / decodeAlone);
    std::printf("peak memory           save %.0f MB, extract %.0f MB = %.2f x package size\n",
                peakEncode, peakDecode, std::max(peakEncode, peakDecode) / packageMb);
    std::printf("extracted file        %s\n", identical ? "identical" : "DIFFERENT");
    // The viewer reads a package once when it opens; extraction is the decoding.
    const bool ok = identical && mb / encode >= 150 && mb / decodeAlone >= 150 &&
                    encode <= 2 * refEncode && decode <= 2 * refDecode &&
                    std::max(peakEncode, peakDecode) <= 4 * packageMb;
    std::printf("targets               %s\n", ok ? "met" : "NOT met");
    // Exit 2 means a missed target, which keeps it apart from 1, a failed write or extraction.
    return ok ? 0 : 2;
}
