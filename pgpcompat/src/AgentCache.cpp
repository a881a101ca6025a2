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

// A keygrip is 40 hex digits; a run unlocks one or two keys, each with a few subkeys.
constexpr int kMaxGrips = 32;
constexpr int kCommandSize = sizeof("CLEAR_PASSPHRASE --mode=normal ") + 40;
char g_commands[kMaxGrips][kCommandSize];
volatile sig_atomic_t g_count = 0;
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
    for (const std::string& grip : keygrips) {
        if (grip.size() != 40 ||
            grip.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
            continue;
        const std::string command = "CLEAR_PASSPHRASE --mode=normal " + grip;
        bool known = false;
        for (int i = 0; i < g_count; ++i)
            known = known || command == g_commands[i];
        if (known || g_count >= kMaxGrips)
            continue;
        std::strcpy(g_commands[g_count], command.c_str());
        g_count = g_count + 1;
    }
}

void ForgetUnlockedKeys()
{
    const int count = g_count;
    if (count == 0 || !g_tool[0])
        return;
    char* argv[kMaxGrips + 4];
    int n = 0;
    argv[n++] = const_cast<char*>("gpg-connect-agent");
    argv[n++] = const_cast<char*>("--no-autostart");
    for (int i = 0; i < count; ++i)
        argv[n++] = g_commands[i];
    argv[n++] = const_cast<char*>("/bye");
    argv[n] = nullptr;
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
    g_count = 0;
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
