// gpg run directly, for the work where GPGME would cost another gpg run or pass every byte
// through this process.
#include "GpgmeInternal.h"

#include "Files.h"
#include "PipeLines.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace pgpcompat::detail {

namespace {

extern "C" char** environ;

} // namespace

GpgRun::GpgRun(std::vector<std::string> args, int inFd, int outFd)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string errName = ScratchTemplate("pgpcompat-err");
    errFd_ = mkostemp(errName.data(), O_CLOEXEC);
    // If no scratch file can be made, no action is added for stderr and the child writes to this
    // process's stderr instead.
    if (errFd_ >= 0)
        unlink(errName.c_str());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inFd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (errFd_ >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd_, STDERR_FILENO);
    const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (errFd_ >= 0)
            close(errFd_);
        // The constructor throws, so the destructor never runs; the error file is closed here
        // instead.
        throw EngineError(std::string("cannot start gpg: ") + std::strerror(rc));
    }
}

GpgRun::~GpgRun()
{
    // A child not yet waited for is reaped here, so none is left as a zombie.
    if (pid_ > 0)
        wait();
    if (errFd_ >= 0)
        close(errFd_);
}

int GpgRun::wait()
{
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Cleared so the destructor does not wait a second time.
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string GpgRun::messages() const
{
    std::string text;
    if (errFd_ < 0)
        return text;
    lseek(errFd_, 0, SEEK_SET);
    char buf[4096];
    ssize_t r;
    // Appending stops once 64 KiB is reached, so the text can exceed that by at most one 4096-byte
    // buffer.
    while ((r = read(errFd_, buf, sizeof buf)) > 0 && text.size() < 65536)
        text.append(buf, static_cast<size_t>(r));
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

GpgResult GpgLines(const std::vector<std::string>& args,
                   const std::function<void(const std::string&)>& onLine, int inFd)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw EngineError("key listing: cannot make a pipe");
    std::unique_ptr<GpgRun> run;
    try {
        run = std::make_unique<GpgRun>(args, inFd, out[1]);
    } catch (...) {
        close(out[0]);
        close(out[1]);
        throw;
    }
    // The parent's copy of the write end is closed, so ReadLines sees end of file once gpg exits.
    close(out[1]);
    {
        // Closed before gpg is waited for, also when onLine throws: gpg then ends on the broken
        // pipe instead of waiting for a reader.
        struct Closer
        {
            int fd;
            ~Closer() { close(fd); }
        } reading{out[0]};
        ReadLines(out[0], onLine);
    }
    GpgResult r;
    // Waited for only after the output has been read to its end, so gpg never blocks on a full
    // pipe.
    r.status = run->wait();
    r.messages = run->messages();
    return r;
}

std::string ReadWholeFd(int fd)
{
    std::string data;
    lseek(fd, 0, SEEK_SET);
    char buf[1 << 16];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        data.append(buf, static_cast<size_t>(n));
    return data;
}

} // namespace pgpcompat::detail
