#include "GpgHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pgpcompat::test {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    return stat(path.c_str(), &st) == 0;
}

std::string PgpcompatPath()
{
    return PGPCOMPAT_EXE;
}

RunResult RunProgram(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env, const std::string& dir,
                     const std::string& input, int timeoutSeconds)
{
    RunResult r;
    char outName[] = "/tmp/pct-out.XXXXXX";
    char errName[] = "/tmp/pct-err.XXXXXX";
    char inName[] = "/tmp/pct-in.XXXXXX";
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    const int inFd = mkstemp(inName);
    if (write(inFd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        return r;
    lseek(inFd, 0, SEEK_SET);

    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const auto eq = kv.find('=');
        all[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) {
        if (v.empty())
            all.erase(k);
        else
            all[k] = v;
    }
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : all)
        envStrings.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& s : argCopy)
        args.push_back(s.data());
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        setsid(); // no controlling terminal, as when the front end starts it detached
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (!dir.empty() && chdir(dir.c_str()) != 0)
            _exit(126);
        environ = envp.data();
        execvp(args[0], args.data());
        _exit(127);
    }
    close(inFd);
    close(outFd);
    close(errFd);
    unlink(inName);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int wstatus = 0;
    while (true) {
        const pid_t w = waitpid(pid, &wstatus, WNOHANG);
        if (w == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            ADD_FAILURE() << "timed out: " << argv[0];
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = ReadFile(outName);
    r.err = ReadFile(errName);
    unlink(outName);
    unlink(errName);
    return r;
}

GpgHome::GpgHome()
{
    char tmpl[] = "/tmp/pcXXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    chmod(path_.c_str(), 0700);
    // The smallest passphrase hashing count: the agent otherwise calibrates it to a tenth of a
    // second of a free processor, which a busy machine turns into seconds per protected key.
    std::ofstream(path_ + "/gpg-agent.conf") << "s2k-count 65536\n";
}

GpgHome::~GpgHome()
{
    killAgent();
    RunProgram({"rm", "-rf", path_});
}

void GpgHome::killAgent() const
{
    RunProgram({"gpgconf", "--homedir", path_, "--kill", "all"});
}

RunResult GpgHome::gpg(std::vector<std::string> args, const std::string& input) const
{
    args.insert(args.begin(), {"gpg", "--homedir", path_, "--batch", "--yes", "--no-tty",
                               "--pinentry-mode", "loopback"});
    return RunProgram(args, {}, path_, input);
}

std::string GpgHome::generate(const std::string& name, const std::string& email,
                              const std::string& passphrase)
{
    std::string params = "Key-Type: eddsa\nKey-Curve: ed25519\nKey-Usage: sign,cert\n"
                         "Subkey-Type: ecdh\nSubkey-Curve: cv25519\nSubkey-Usage: encrypt\n"
                         "Name-Real: " +
                         name + "\n" + (email.empty() ? "" : "Name-Email: " + email + "\n") +
                         "Expire-Date: 0\n";
    params += passphrase.empty() ? "%no-protection\n" : "Passphrase: " + passphrase + "\n";
    params += "%commit\n";
    const RunResult r = gpg({"--status-fd", "1", "--gen-key"}, params);
    const auto at = r.out.find("KEY_CREATED ");
    if (r.status != 0 || at == std::string::npos)
        throw std::runtime_error("key generation failed: " + r.err);
    std::istringstream s(r.out.substr(at + 12));
    std::string type, fpr;
    s >> type >> fpr;
    return fpr;
}

std::string GpgHome::exportKey(const std::string& fpr) const
{
    return gpg({"--armor", "--export", fpr}).out;
}

void GpgHome::importKey(const std::string& armored) const
{
    const RunResult r = gpg({"--import"}, armored);
    if (r.status != 0)
        throw std::runtime_error("import failed: " + r.err);
}

RunResult GpgHome::pgp(const std::vector<std::string>& args, const std::string& pass,
                       const std::string& input) const
{
    std::vector<std::string> argv{PgpcompatPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, {{"PGPPATH", path_}, {"PGPPASS", pass}, {"TOLVANE_TERMINAL", "none"}},
                      path_, input);
}

} // namespace pgpcompat::test
