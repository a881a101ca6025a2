// The listing with signature checks (pgpcompat -kvc) against gpg --check-sigs, in the same run,
// on a generated keyring of 1,000 keys and 20,000 certifications or on a real one:
//   first listing, signature cache empty (target: at most 1.0 times gpg),
//   second listing, nothing changed (target: at most 0.1 times gpg).
// The generated keyring is made once (packets crafted by make_sig_keyring.py, imported by gpg)
// and kept under the build folder. It has none of what real keyrings carry (revoked user IDs,
// expired and revoked subkeys, photo IDs, several algorithms, signatures gpg refuses), so the
// real one is Debian's developers' keyring (about 900 keys, 46,000 certifications), taken from
// the Debian package at run time and imported once into the build folder:
//   apt-get install debian-keyring
//   bench_sigcache debian [ROUNDS]      (or: bench_sigcache --keyring FILE.gpg [ROUNDS])
// It costs minutes of processor time per round; run it with nice.
//
// On a shared machine the others' load moves the wall time and, less, the processor time of a
// run. So the first listing runs side by side with gpg --check-sigs: both meet the same load.
// The second listing, far shorter, runs right after, against the gpg run beside the first. The
// processor time counts pgpcompat with the gpg runs it waits for, against gpg alone; the
// targets are judged on it. The figures are the medians over the rounds.
// Usage: bench_sigcache [KEYS] [SIGNATURES PER KEY] [ROUNDS]
//        bench_sigcache debian | --keyring FILE [ROUNDS]
#include "BenchProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using bench::Median;
using bench::Spawn;

namespace {

struct Cost
{
    double wall = 0;
    double cpu = 0; // user and system time of the command and the programs it waited for
};

double SecondsOf(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

Cost CostOf(std::chrono::steady_clock::time_point t0, const rusage& u)
{
    Cost c;
    c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    c.cpu = SecondsOf(u.ru_utime) + SecondsOf(u.ru_stime);
    return c;
}

[[noreturn]] void Failed(const std::vector<std::string>& args)
{
    std::fprintf(stderr, "command failed: %s %s\n", args[0].c_str(), args.back().c_str());
    std::exit(1);
}

Cost Measure(const std::vector<std::string>& args)
{
    const auto t0 = std::chrono::steady_clock::now();
    rusage u{};
    if (Spawn(args, {}, "/dev/null", &u) != 0)
        Failed(args);
    return CostOf(t0, u);
}

// Runs a and b at the same time; what each took.
std::pair<Cost, Cost> SideBySide(const std::vector<std::string>& a,
                                 const std::vector<std::string>& b)
{
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pa = bench::Start(a), pb = bench::Start(b);
    if (pa < 0)
        Failed(a);
    if (pb < 0)
        Failed(b);
    std::pair<Cost, Cost> r;
    for (int left = 2; left > 0; --left) {
        int st = 0;
        rusage u{};
        const pid_t pid = wait4(-1, &st, 0, &u);
        if (pid != pa && pid != pb)
            continue;
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
            Failed(pid == pa ? a : b);
        (pid == pa ? r.first : r.second) = CostOf(t0, u);
    }
    return r;
}

double Load()
{
    double l[1] = {0};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}

bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return stat(path.c_str(), &st) == 0;
}

// The keys the signature cache holds verdicts for.
int CacheEntries(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return 0;
    int n = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (line[0] == 'k' && line[1] == ' ')
            ++n;
    std::fclose(f);
    return n;
}

constexpr const char* kDebianKeyring = "/usr/share/keyrings/debian-keyring.gpg";

// A real keyring file imported once into its own home under the build folder.
bool ImportKeyring(const std::string& file, const std::string& home)
{
    if (Exists(home + "/ready"))
        return true;
    if (!Exists(file)) {
        std::fprintf(stderr, "%s is missing%s\n", file.c_str(),
                     file == kDebianKeyring ? ": apt-get install debian-keyring" : "");
        return false;
    }
    std::printf("Importing %s into %s (once) ...\n", file.c_str(), home.c_str());
    std::fflush(stdout);
    const auto t0 = std::chrono::steady_clock::now();
    Spawn({"rm", "-rf", home});
    Spawn({"mkdir", "-p", "-m", "700", home});
    if (Spawn({"gpg", "--homedir", home, "--batch", "--quiet", "--import", file}) != 0) {
        // gpg reports keys it skipped (unusable, duplicates) with a failure status too; what it
        // imported is the keyring.
        std::printf("  gpg reported problems with some keys; going on with what it imported\n");
    }
    Spawn({"gpg", "--homedir", home, "--batch", "--check-trustdb"});
    Spawn({"touch", home + "/ready"});
    std::printf("  done in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string realFile;
    int arg = 1;
    if (argc > 1 && std::string(argv[1]) == "debian") {
        realFile = kDebianKeyring;
        arg = 2;
    } else if (argc > 2 && std::string(argv[1]) == "--keyring") {
        realFile = argv[2];
        arg = 3;
    }
    const bool real = !realFile.empty();
    const int keys = !real && argc > 1 ? std::atoi(argv[1]) : 1000;
    const int perKey = !real && argc > 2 ? std::atoi(argv[2]) : 20;
    const int rounds = real ? (argc > arg ? std::max(1, std::atoi(argv[arg])) : 1)
                            : (argc > 3 ? std::max(1, std::atoi(argv[3])) : 2);

    std::string home;
    if (real) {
        std::string stem = realFile.substr(realFile.rfind('/') + 1);
        home = std::string(BENCH_DATA_DIR) + "/real-" + stem;
        if (!ImportKeyring(realFile, home))
            return 1;
    } else {
        home = std::string(BENCH_DATA_DIR) + "/sigring-" + std::to_string(keys) + "x" +
               std::to_string(perKey);
    }
    if (!real && !Exists(home + "/ready")) {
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

    Measure({"gpg", "--homedir", home, "--batch", "--list-keys"}); // files in the page cache
    struct Ratio
    {
        std::vector<double> wall, cpu;
        void add(const Cost& c, const Cost& g)
        {
            wall.push_back(c.wall / g.wall);
            cpu.push_back(c.cpu / g.cpu);
        }
    } first, second;
    std::vector<double> gpgWall, gpgCpu;
    for (int i = 0; i < rounds; ++i) {
        const double load0 = Load();
        unlink(cache.c_str());
        const auto [g, a] = SideBySide(gpg, ours);
        const Cost b = Measure(ours);
        gpgWall.push_back(g.wall);
        gpgCpu.push_back(g.cpu);
        first.add(a, g);
        second.add(b, g);
        std::printf("round %d (load %.1f to %.1f): gpg %.1f s, processor %.2f s; first %.1f s, "
                    "processor %.2f s (ratio %.3f); second %.2f s, processor %.2f s (ratio "
                    "%.3f); keys in the cache %d\n",
                    i + 1, load0, Load(), g.wall, g.cpu, a.wall, a.cpu, a.cpu / g.cpu, b.wall,
                    b.cpu, b.cpu / g.cpu, CacheEntries(cache));
        std::fflush(stdout);
    }
    if (real)
        std::printf("%s: gpg --check-sigs %.3f s (processor %.3f s)\n", realFile.c_str(),
                    Median(gpgWall), Median(gpgCpu));
    else
        std::printf("%d keys, %d certifications: gpg --check-sigs %.3f s (processor %.3f s)\n",
                    keys, keys * perKey, Median(gpgWall), Median(gpgCpu));
    const auto line = [&](const char* what, const Ratio& r, double target) {
        const double cpu = Median(r.cpu);
        std::printf("%-30s processor ratio %.3f (target <= %.1f) %s   wall ratio %.3f\n", what, cpu,
                    target, cpu <= target ? "ok" : "OVER", Median(r.wall));
    };
    line("first listing (empty cache)", first, 1.0);
    line("second listing (nothing new)", second, 0.1);
    return 0;
}
