#include "AgentCache.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pgpcompat {

namespace {

// The run has asked the agent to unlock a key.
volatile sig_atomic_t g_unlocked = 0;
char g_tool[512] = "";

void FindTool()
{
    if (g_tool[0])
        return;
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/gpg-connect-agent";
        if (candidate.size() < sizeof g_tool && access(candidate.c_str(), X_OK) == 0) {
            std::strcpy(g_tool, candidate.c_str());
            return;
        }
        start = end + 1;
    }
}

void OnSignal(int signal)
{
    ForgetUnlockedKeys();
    std::signal(signal, SIG_DFL);
    raise(signal);
}

} // namespace

void NoteUnlockedKeygrips(const std::vector<std::string>& keygrips)
{
    FindTool();
    for (const std::string& grip : keygrips)
        if (grip.size() == 40 &&
            grip.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos)
            g_unlocked = 1;
}

void ForgetUnlockedKeys()
{
    if (!g_unlocked || !g_tool[0])
        return;
    // RELOADAGENT empties the agent's passphrase cache and starts nothing. CLEAR_PASSPHRASE
    // would name the keys one by one, but the agent then starts pinentry to clear its external
    // cache, and pinentry calls the desktop's Secret Service, which may start a keyring daemon
    // that creates a keyring in the user's home.
    char* argv[] = {const_cast<char*>("gpg-connect-agent"), const_cast<char*>("--no-autostart"),
                    const_cast<char*>("RELOADAGENT"), const_cast<char*>("/bye"), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        // The agent's answers are of no interest to PGP's user.
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execv(g_tool, argv);
        _exit(127);
    }
    if (pid > 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    g_unlocked = 0;
}

void ForgetUnlockedKeysOnSignal()
{
    FindTool();
    struct sigaction action
    {
    };
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
}

} // namespace pgpcompat
