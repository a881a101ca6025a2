// pgpcompat against gpg on the same home in the same run:
//   the key listing (-kv) on 1,000 keys against gpg --list-keys (target: at most 1.3 times),
//   encrypting a 50 MB file against gpg -e (target: at most 1.1 times).
// Usage: bench_pgpcompat [PGPCOMPAT] [KEYS] [MEGABYTES]
#include "BenchProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using bench::Median;
using bench::Seconds;
using bench::Spawn;

namespace {

// Runs both commands `rounds` times, interleaved so load changes hit both alike.
void Compare(const char* what, const std::vector<std::string>& ours,
             const std::vector<std::string>& reference, int rounds, double target)
{
    Seconds(ours); // warm-up: agent started, files cached
    Seconds(reference);
    std::vector<double> a, b;
    for (int i = 0; i < rounds; ++i) {
        a.push_back(Seconds(ours));
        b.push_back(Seconds(reference));
    }
    const double ma = Median(a), mb = Median(b);
    std::printf("%-34s pgpcompat %8.3f s   gpg %8.3f s   ratio %.2f (target <= %.1f) %s\n", what,
                ma, mb, ma / mb, target, ma / mb <= target ? "ok" : "OVER");
}

} // namespace

int main(int argc, char** argv)
{
    const std::string pgpcompat = argc > 1 ? argv[1] : PGPCOMPAT_EXE;
    const int keys = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int megabytes = argc > 3 ? std::atoi(argv[3]) : 50;

    char tmpl[] = "/tmp/pcbXXXXXX";
    const std::string home = mkdtemp(tmpl);
    chmod(home.c_str(), 0700);
    setenv("PGPPATH", home.c_str(), 1);
    setenv("TOLVANE_TERMINAL", "none", 1);
    unsetenv("PGPPASS");

    // Keys without passphrase, made in one gpg run.
    std::printf("Making %d keys in %s ...\n", keys, home.c_str());
    std::fflush(stdout);
    const std::string params = home + "/params";
    {
        std::ofstream p(params);
        p << "Key-Type: eddsa\nKey-Curve: ed25519\nSubkey-Type: ecdh\nSubkey-Curve: cv25519\n"
             "Name-Real: Bench Owner\nName-Email: owner@example.org\nExpire-Date: 0\n"
             "%no-protection\n%commit\n";
        for (int i = 1; i < keys; ++i)
            p << "Key-Type: eddsa\nKey-Curve: ed25519\nName-Real: Bench User " << i
              << "\nName-Email: user" << i
              << "@example.org\nExpire-Date: 0\n%no-protection\n%commit\n";
    }
    const auto t0 = std::chrono::steady_clock::now();
    if (Spawn({"gpg", "--homedir", home, "--batch", "--gen-key", params}) != 0) {
        std::fprintf(stderr, "key generation failed\n");
        return 1;
    }
    std::printf("  done in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

    Compare(("-kv on " + std::to_string(keys) + " keys").c_str(), {pgpcompat, "-kv"},
            {"gpg", "--homedir", home, "--list-keys"}, 7, 1.3);

    const std::string big = home + "/big.bin";
    Spawn({"head", "-c", std::to_string(megabytes) + "M", "/dev/urandom"}, {}, big);
    Compare(("encrypt " + std::to_string(megabytes) + " MB").c_str(),
            {pgpcompat, "-e", big, "owner@example.org", "-o", home + "/ours.pgp", "+force"},
            {"gpg", "--homedir", home, "--batch", "--yes", "-e", "-r", "owner@example.org", "-o",
             home + "/theirs.pgp", big},
            5, 1.1);

    Spawn({"gpgconf", "--homedir", home, "--kill", "all"});
    Spawn({"rm", "-rf", home});
    return 0;
}
