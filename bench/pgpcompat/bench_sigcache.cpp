// The listing with signature checks (pgpcompat -kvc) against gpg --check-sigs on a keyring of
// 1,000 keys and 20,000 certifications, in the same run:
//   first listing, signature cache empty (target: at most 1.0 times gpg),
//   second listing, nothing changed (target: at most 0.1 times gpg).
// The keyring is made once (packets crafted by make_sig_keyring.py, imported by gpg) and kept
// under the build folder.
// Usage: bench_sigcache [KEYS] [SIGNATURES PER KEY] [ROUNDS]
#include "BenchProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using bench::Median;
using bench::Seconds;
using bench::Spawn;

namespace {

struct Cost
{
    double wall = 0;
    double cpu = 0; // user and system time of the command and the programs it waited for
};

double ChildCpu()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Cost Measure(const std::vector<std::string>& args)
{
    const double cpu0 = ChildCpu();
    Cost c;
    c.wall = Seconds(args);
    c.cpu = ChildCpu() - cpu0;
    return c;
}

Cost MedianCost(const std::vector<Cost>& v)
{
    std::vector<double> wall, cpu;
    for (const Cost& c : v) {
        wall.push_back(c.wall);
        cpu.push_back(c.cpu);
    }
    return {Median(wall), Median(cpu)};
}

bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return stat(path.c_str(), &st) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int keys = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int perKey = argc > 2 ? std::atoi(argv[2]) : 20;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;

    const std::string home = std::string(BENCH_DATA_DIR) + "/sigring-" + std::to_string(keys) +
                             "x" + std::to_string(perKey);
    if (!Exists(home + "/ready")) {
        std::printf("Making %d keys with %d certifications each in %s ...\n", keys, perKey,
                    home.c_str());
        std::fflush(stdout);
        const auto t0 = std::chrono::steady_clock::now();
        Spawn({"rm", "-rf", home});
        Spawn({"mkdir", "-p", "-m", "700", home});
        const std::string ring = home + "/generated.pgp";
        if (Spawn({"/usr/bin/python3", BENCH_SIGRING_SCRIPT, std::to_string(keys),
                   std::to_string(perKey), ring}) != 0 ||
            Spawn({"gpg", "--homedir", home, "--batch", "--import", ring}) != 0) {
            std::fprintf(stderr, "making the keyring failed\n");
            return 1;
        }
        // Both sides then list without bringing the trust database up to date.
        Spawn({"gpg", "--homedir", home, "--batch", "--check-trustdb"});
        Spawn({"touch", home + "/ready"});
        std::printf("  done in %.1f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    setenv("PGPPATH", home.c_str(), 1);
    setenv("TOLVANE_TERMINAL", "none", 1);
    unsetenv("PGPPASS");
    const std::string cache = home + "/pgpcompat-sigs.cache";
    const std::vector<std::string> ours{PGPCOMPAT_EXE, "-kvc"};
    const std::vector<std::string> gpg{"gpg",     "--homedir",     home,
                                       "--batch", "--with-colons", "--check-sigs"};

    Seconds({"gpg", "--homedir", home, "--batch", "--list-keys"}); // files in the page cache
    // On a shared machine the wall time follows the load; the processor time shows the work.
    std::vector<Cost> reference, first, second;
    for (int i = 0; i < rounds; ++i) {
        reference.push_back(Measure(gpg));
        unlink(cache.c_str());
        first.push_back(Measure(ours));
        second.push_back(Measure(ours));
        reference.push_back(Measure(gpg));
    }
    const Cost g = MedianCost(reference), a = MedianCost(first), b = MedianCost(second);
    std::printf("%d keys, %d certifications: gpg --check-sigs %.3f s (processor %.3f s)\n", keys,
                keys * perKey, g.wall, g.cpu);
    const auto line = [&](const char* what, const Cost& c, double target) {
        std::printf("%-30s %8.3f s   ratio %.3f (target <= %.1f) %s   processor ratio %.3f\n", what,
                    c.wall, c.wall / g.wall, target, c.wall / g.wall <= target ? "ok" : "OVER",
                    c.cpu / g.cpu);
    };
    line("first listing (empty cache)", a, 1.0);
    line("second listing (nothing new)", b, 0.1);
    return 0;
}
