#include "Signals.h"

#include "AgentCache.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace pgpcompat {

namespace {

std::mutex g_mutex;
std::mutex g_cleanupMutex;
std::set<std::string>& PartialFiles()
{
    static std::set<std::string> files;
    return files;
}

std::set<std::string>& ScratchFolders()
{
    static std::set<std::string> folders;
    return folders;
}

int g_pipe[2] = {-1, -1};
// The signal being handled: the main thread may reach its own end first (gpg's end makes the
// work fail); it then ends by the signal as well.
std::atomic<int> g_endingBy{0};

void EndBySignalAtExit()
{
    if (const int sig = g_endingBy.load()) {
        std::lock_guard lock(g_cleanupMutex); // the cleanup has finished
        signal(sig, SIG_DFL);
        raise(sig);
    }
}

// Only what is safe in a signal handler: the signal's number goes to the cleanup thread.
extern "C" void OnSignal(int sig)
{
    const int saved = errno;
    const unsigned char n = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t w = write(g_pipe[1], &n, 1);
    errno = saved;
}

// The processes this one started: every thread's children as the kernel lists them.
std::set<pid_t> Children()
{
    std::set<pid_t> pids;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return pids;
    while (const dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
        pid_t pid = 0;
        while (in >> pid)
            pids.insert(pid);
    }
    closedir(tasks);
    return pids;
}

void CleanUpAndEnd(int sig)
{
    std::lock_guard cleanup(g_cleanupMutex);
    g_endingBy = sig;
    {
        std::lock_guard lock(g_mutex);
        for (const std::string& path : PartialFiles())
            unlink(path.c_str());
        PartialFiles().clear();
    }
    const std::set<pid_t> children = Children();
    for (const pid_t pid : children)
        kill(pid, SIGTERM);
    // gpg ends at once on SIGTERM; one that does not is not left to run on.
    for (int i = 0; i < 20 && !children.empty(); ++i) {
        bool alive = false;
        for (const pid_t pid : children)
            alive = alive || kill(pid, 0) == 0;
        if (!alive)
            break;
        usleep(25000);
    }
    for (const pid_t pid : Children())
        kill(pid, SIGKILL);
    {
        std::lock_guard lock(g_mutex);
        for (const std::string& folder : ScratchFolders()) {
            if (DIR* d = opendir(folder.c_str())) {
                while (const dirent* e = readdir(d)) {
                    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                        unlink((folder + "/" + e->d_name).c_str());
                }
                closedir(d);
            }
            rmdir(folder.c_str());
        }
        ScratchFolders().clear();
    }
    // With gpg gone, the agent forgets the keys this run unlocked.
    ForgetUnlockedKeys();
    // Ended by the signal itself, so that the caller sees which one.
    signal(sig, SIG_DFL);
    kill(getpid(), sig);
    _exit(128 + sig);
}

} // namespace

void InstallTerminationCleanup()
{
    if (pipe(g_pipe) != 0)
        return;
    std::atexit(EndBySignalAtExit);
    std::thread([] {
        unsigned char n = 0;
        while (read(g_pipe[0], &n, 1) != 1) {
        }
        CleanUpAndEnd(n);
    }).detach();
    struct sigaction sa
    {
    };
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

void RegisterPartialFile(const std::string& path)
{
    std::lock_guard lock(g_mutex);
    PartialFiles().insert(path);
}

void UnregisterPartialFile(const std::string& path)
{
    std::lock_guard lock(g_mutex);
    PartialFiles().erase(path);
}

void RegisterScratchFolder(const std::string& path)
{
    std::lock_guard lock(g_mutex);
    ScratchFolders().insert(path);
}

void UnregisterScratchFolder(const std::string& path)
{
    std::lock_guard lock(g_mutex);
    ScratchFolders().erase(path);
}

void ForbidCoreDumps()
{
    // Not dumpable also covers a core pattern that pipes to a program, which the size limit
    // does not bound; it also keeps other processes of the user from reading our memory.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

} // namespace pgpcompat
