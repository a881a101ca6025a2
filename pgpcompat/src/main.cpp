// pgpcompat: PGP 2.6's command line on top of GnuPG.
#include "AgentCache.h"
#include "App.h"
#include "Args.h"
#include "Config.h"
#include "Console.h"
#include "Files.h"
#include "GpgmeEngine.h"
#include "Signals.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/stat.h>

using namespace pgpcompat;

namespace {

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// $PGPPATH, else ~/.pgp; created owner-only when missing.
std::string PrepareHome()
{
    std::string home = Env("PGPPATH");
    if (home.empty()) {
        const std::string user = Env("HOME");
        if (user.empty())
            throw std::runtime_error("Neither PGPPATH nor HOME is set.");
        home = user + "/.pgp";
    }
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    struct stat st
    {
    };
    if (stat(home.c_str(), &st) != 0) {
        if (mkdir(home.c_str(), 0700) != 0)
            throw std::runtime_error("Cannot create the PGP directory '" + home +
                                     "': " + std::strerror(errno));
    } else if (!S_ISDIR(st.st_mode)) {
        throw std::runtime_error("PGPPATH '" + home + "' is not a directory.");
    }
    // gpg-agent's sockets live in the home when there is no /run/user directory; a Unix socket
    // path holds at most 107 characters.
    const std::string runDir = "/run/user/" + std::to_string(getuid());
    if (stat(runDir.c_str(), &st) != 0 && home.size() + sizeof("/S.gpg-agent.browser") > 108)
        throw std::runtime_error("The PGP directory path '" + home +
                                 "' is too long for GnuPG's agent sockets; use a shorter PGPPATH.");
    const std::string config = home + "/config.txt";
    if (!FileExists(config))
        WriteFileAtomically(config, DefaultConfigText(), false);
    return home;
}

} // namespace

int main(int argc, char** argv)
{
    ForbidCoreDumps();
    std::ios::sync_with_stdio(false);
    // The passphrase is for this run only: no program started from here (gpg, and the agent
    // that outlives us) inherits it.
    const std::string passphraseFromEnvironment = Env("PGPPASS");
    unsetenv("PGPPASS");
    // SIGQUIT forgets the unlocked keys; the others also remove partial outputs and end gpg.
    ForgetUnlockedKeysOnSignal();
    InstallTerminationCleanup();
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Answered before anything touches the PGP home, so an install can be checked anywhere.
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "pgpcompat " PGPCOMPAT_VERSION "\n";
        return 0;
    }
    TtyConsole console(Env("TOLVANE_TERMINAL") == "none");

    int status = 1;
    try {
        const ParseResult parsed = ParseArguments(args);
        if (!parsed.operation) {
            std::cerr << "\nError: " << parsed.error
                      << "\nFor a usage summary, type: pgpcompat -h\n";
        } else {
            const Operation& op = *parsed.operation;
            Context ctx;
            ctx.home = PrepareHome();
            ctx.gnupgHome = Env("GNUPGHOME");
            ctx.config = ParseConfig(ReadWholeFile(ctx.home + "/config.txt", 1 << 20));
            ctx.keyring = ctx.home +
                          (FileExists(ctx.home + "/pubring.gpg") ? "/pubring.gpg" : "/pubring.kbx");
            std::optional<std::string> given = op.passphrase;
            if (!given && !passphraseFromEnvironment.empty())
                given = passphraseFromEnvironment;
            Passphrases passphrases(given, console);
            GpgmeEngine engine(ctx.home, [&](const std::string& hint, bool bad) {
                return passphrases(hint, bad);
            });
            App app(engine, console, passphrases, std::cout, std::cerr, ctx);
            status = app.run(op);
        }
    } catch (const std::exception& e) {
        std::cerr << "\nError: " << e.what() << "\n";
        status = 1;
    }
    ForgetUnlockedKeys();
    std::cout.flush();
    std::cerr.flush();
    if (status != 0 && console.interactive())
        console.waitForEnter("\nPress Enter to close this window.");
    return status;
}
