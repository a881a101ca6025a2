// The program's key-block finder (shown keys on the keyserver page, look-up answers) and what
// the page makes of the keys found (the list the user is asked about, PGP's "+onlykeys=") on
// text made to be slow for them, against plain text of the same size, in the same run:
//   bench_keydata [MEGABYTES...]   (default 0.125 1 4)
// Linear time shows as ratios that stay flat as the size grows.

#include "base/KeyData.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tolvane;

namespace {

QString Repeated(const QString& piece, qsizetype size)
{
    QString text;
    text.reserve(size + piece.size());
    while (text.size() < size)
        text += piece;
    return text;
}

double Seconds(const QString& text)
{
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        const ShownKeyBlocks shown = FindShownKeyBlocks(text);
        const qsizetype made =
            DescribeShownKeys(shown.keys).size() + OnlyKeysArgument(shown.keys).size();
        best = std::min(best, clock.nsecsElapsed() / 1e9);
        if (shown.publicBlocks.size() + made > 1 << 30)
            std::puts("");
    }
    return best;
}

// Armoured blocks of a thousand keys each, every key different and as small as a key packet
// can be (a version 4 key with no numbers) with a one-letter user ID.
QString SmallKeys()
{
    static quint32 created = 1;
    QByteArray packets;
    for (int i = 0; i < 1000; ++i, ++created) {
        const char key[] = {
            char(0xC6),    6, 4, char(created >> 24), char(created >> 16), char(created >> 8),
            char(created), 22};
        packets.append(key, sizeof key);
        packets.append("\xCD\x01x", 3);
    }
    return ArmoredKeyBlock(packets);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<double> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atof(argv[i]));
    if (sizes.empty())
        sizes = {0.125, 1, 4};
    const struct
    {
        const char* name;
        QString piece;
        QString head;
    } shapes[] = {
        {"BEGIN markers on one line", QStringLiteral("-----BEGIN PGP "), {}},
        {"BEGIN lines", QStringLiteral("-----BEGIN PGP PUBLIC KEY BLOCK-----\n"), {}},
        {"one open block",
         QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n"),
         QStringLiteral("-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n")},
        {"END lines of another kind", QStringLiteral("-----END PGP SECRET KEY BLOCK-----\n"),
         QStringLiteral("-----BEGIN PGP PUBLIC KEY BLOCK-----\n")},
        {"block ends without a BEGIN", QStringLiteral(" KEY BLOCK-----"), {}},
        {"many different small keys", {}, {}},
    };
    std::printf("%-28s %8s %12s %12s %8s\n", "shape", "MB", "shape (s)", "plain (s)", "ratio");
    for (const double mb : sizes) {
        const qsizetype size = qsizetype(mb * (1 << 20));
        const double plain =
            Seconds(Repeated(QStringLiteral("Plain words on a line of their own.\n"), size));
        for (const auto& s : shapes) {
            QString text = s.head;
            if (s.piece.isEmpty())
                while (text.size() < size)
                    text += SmallKeys();
            else
                text += Repeated(s.piece, size);
            const double t = Seconds(text);
            std::printf("%-28s %8.3f %12.4f %12.4f %8.1f\n", s.name, mb, t, plain, t / plain);
        }
    }
    return 0;
}
