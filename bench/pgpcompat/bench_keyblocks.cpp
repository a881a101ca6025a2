// pgpcompat -ka on text made to be slow for a key-block finder, against plain text of the same
// size, in the same run: "&" with no ";" near it, and repeated BEGIN lines, at 1 MB and 4 MB.
// Targets: each pattern at most 3 times plain text of its size; 4 MB at most 4.5 times 1 MB.
// None of the files holds a key: every run ends in pgpcompat's "no keys" or "too many" message.
// Usage: bench_keyblocks [PGPCOMPAT] [ROUNDS]
#include "BenchProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Repeat(const std::string& piece, size_t size)
{
    std::string out;
    out.reserve(size + piece.size());
    while (out.size() < size)
        out += piece;
    return out;
}

double Seconds(const std::vector<std::string>& args)
{
    const auto t0 = std::chrono::steady_clock::now();
    bench::Spawn(args); // fails by design: no keys in these files
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string pgpcompat = argc > 1 ? argv[1] : PGPCOMPAT_EXE;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    char tmpl[] = "/tmp/pckXXXXXX";
    const std::string home = mkdtemp(tmpl);
    chmod(home.c_str(), 0700);
    setenv("PGPPATH", home.c_str(), 1);
    setenv("GNUPGHOME", home.c_str(), 1);

    const struct
    {
        const char* name;
        std::string piece;
    } patterns[] = {
        {"plain text", "Plain text of a mail, with nothing special in it at all.\n"},
        {"& without ;", "&"},
        {"BEGIN lines", "-----BEGIN PGP PUBLIC KEY BLOCK-----\n"},
    };
    const size_t sizes[] = {1u << 20, 4u << 20};
    // times[pattern][size]
    std::vector<std::vector<double>> times(std::size(patterns), std::vector<double>(2));
    for (size_t p = 0; p < std::size(patterns); ++p) {
        for (size_t s = 0; s < 2; ++s) {
            const std::string file = home + "/" + std::to_string(p) + "-" + std::to_string(s);
            std::ofstream(file) << Repeat(patterns[p].piece, sizes[s]);
            const std::vector<std::string> args{pgpcompat, "-ka", file, "+batchmode"};
            Seconds(args); // warm-up: file cached
            std::vector<double> t;
            for (int i = 0; i < rounds; ++i)
                t.push_back(Seconds(args));
            times[p][s] = bench::Median(t);
        }
    }
    bool ok = true;
    for (size_t p = 0; p < std::size(patterns); ++p) {
        const double growth = times[p][1] / times[p][0];
        std::printf("%-12s 1 MB %7.3f s   4 MB %7.3f s   4 MB / 1 MB %5.2f (target <= 4.5)",
                    patterns[p].name, times[p][0], times[p][1], growth);
        ok = ok && growth <= 4.5;
        if (p > 0) {
            const double r1 = times[p][0] / times[0][0], r4 = times[p][1] / times[0][1];
            std::printf("   against plain: 1 MB %5.2f, 4 MB %5.2f (target <= 3)", r1, r4);
            ok = ok && r1 <= 3 && r4 <= 3;
        }
        std::printf("\n");
    }
    std::printf("%s\n", ok ? "all targets met" : "OVER a target");
    bench::Spawn({"gpgconf", "--homedir", home, "--kill", "all"});
    bench::Spawn({"rm", "-rf", home});
    return ok ? 0 : 1;
}
