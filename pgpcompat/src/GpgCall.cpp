/*
 * Runs gpg and helper programs as child processes against a chosen home and parses gpg's colon
 * listings. Call writes the input to an unlinked scratch file, sends stdout and stderr to two more
 * such files, and hands any passphrase over a pipe on descriptor 3. It waits for the child before
 * reading anything back. Gpg adds the fixed gpg options in front of the caller's arguments and
 * calls Call. ScratchHome gives a temporary home whose agent is stopped and whose folder is
 * deleted on destruction, and the two listing functions parse gpg's output for a home and
 * fingerprint.
 */
#include "GpgCall.h"

#include "Files.h"

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern "C" char** environ;

namespace pgpcompat {

namespace {

// An unlinked scratch file, moved above the standard descriptors.
int ScratchFd()
{
    std::string name = ScratchTemplate("pgpcompat-call");
    // O_CLOEXEC keeps the scratch files out of children except through the explicit dup2 in Call.
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("cannot make a scratch file: ") +
                                 std::strerror(errno));
    // Unlinked at once, the file lives only as long as its descriptor is open and leaves nothing
    // behind.
    unlink(name.c_str());
    return fd;
}

std::string ReadAll(int fd)
{
    std::string text;
    // Rewinds first, because the child has written to the shared file offset and left it at the
    // end.
    lseek(fd, 0, SEEK_SET);
    char buf[8192];
    ssize_t r;
    while ((r = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(r));
    return text;
}

void WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t w = write(fd, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            throw std::runtime_error(std::string("cannot write a scratch file: ") +
                                     std::strerror(errno));
        done += static_cast<size_t>(w);
    }
}

// Owns a descriptor.
struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ':'))
        fields.push_back(field);
    // getline yields no empty field after a trailing colon, so it is added here: "a:b:" gives "a",
    // "b" and "". This keeps field positions in gpg's colon lines correct.
    if (!line.empty() && line.back() == ':')
        fields.emplace_back();
    return fields;
}

std::string Field(const std::vector<std::string>& f, size_t i)
{
    // A missing field reads as empty, so short lines need no separate check.
    return i < f.size() ? f[i] : std::string();
}

} // namespace

CallResult Call(const std::vector<std::string>& argv, const std::string& input,
                const std::optional<std::string>& passphrase)
{
    // Files rather than pipes, because the child is waited for before anything is read: a child
    // writing a lot can never block on a full pipe.
    Fd in{ScratchFd()}, out{ScratchFd()}, err{ScratchFd()};
    WriteAll(in.fd, input);
    // The rewind lets the child read the input from its start.
    lseek(in.fd, 0, SEEK_SET);
    Fd pass;
    if (passphrase) {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make a pipe");
        // Closed when this block ends, so the child sees end of file right after the passphrase
        // line.
        Fd writeEnd{p[1]};
        // Above 3, so that the dup2 to 3 in the child always makes a new descriptor.
        pass.fd = fcntl(p[0], F_DUPFD_CLOEXEC, 10);
        close(p[0]);
        if (pass.fd < 0)
            throw std::runtime_error("cannot make a pipe");
        // A passphrase fits the pipe's buffer; the child reads it at its own pace.
        if (passphrase->size() > 4000)
            throw std::runtime_error("the pass phrase is too long");
        WriteAll(writeEnd.fd, *passphrase + "\n");
    }
    // A copy, because posix_spawnp needs non-const char pointers, and they stay valid only while
    // args lives.
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (std::string& a : args)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.fd, STDERR_FILENO);
    if (pass.fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, pass.fd, 3);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    CallResult r;
    // A child ended by a signal gives -1; an exit code gives 0 to 255.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(out.fd);
    r.err = ReadAll(err.fd);
    return r;
}

CallResult Gpg(const std::string& home, std::vector<std::string> args, const std::string& input,
               const std::optional<std::string>& passphrase)
{
    // These options come before the caller's args, and "--passphrase-fd 3" matches the descriptor
    // Call sets up for a passphrase.
    std::vector<std::string> argv{"gpg",      "--homedir",       home,
                                  "--no-tty", "--pinentry-mode", "loopback"};
    if (passphrase) {
        argv.push_back("--passphrase-fd");
        argv.push_back("3");
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return Call(argv, input, passphrase);
}

ScratchHome::ScratchHome()
{
    // The agent's sockets live in the home when there is no /run/user/UID: keep the path short.
    std::string name = ScratchTemplate("pgpcompat-home");
    // Unix socket paths are limited in length, so a long $TMPDIR falls back to a short /tmp name.
    if (name.size() > 60)
        name = "/tmp/pgpcompat-home.XXXXXX";
    if (!mkdtemp(name.data()))
        throw std::runtime_error(std::string("cannot make a scratch home: ") +
                                 std::strerror(errno));
    chmod(name.c_str(), 0700);
    path_ = name;
}

ScratchHome::~ScratchHome()
{
    try {
        // The agent is stopped first, so it no longer holds its sockets in the folder. Any failure
        // is swallowed because this runs in a destructor.
        Call({"gpgconf", "--homedir", path_, "--kill", "all"});
    } catch (...) {
    }
    // FTW_DEPTH visits contents before their folder so each folder is empty when removed, and
    // FTW_PHYS removes links without following them. Errors are ignored.
    nftw(
        path_.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return remove(p) == 0 ? 0 : 0; },
        16, FTW_DEPTH | FTW_PHYS);
}

std::vector<SecretPart> ListSecretParts(const std::string& home, const std::string& fingerprint)
{
    // The gpg exit status is not checked: a failed run lists nothing and gives an empty result.
    const CallResult r = Gpg(home, {"--batch", "--with-colons", "--with-keygrip",
                                    "--fixed-list-mode", "--list-secret-keys", "--", fingerprint});
    std::vector<SecretPart> parts;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        const auto f = Split(line);
        const std::string type = Field(f, 0);
        if (type == "sec" || type == "ssb") {
            SecretPart p;
            p.primary = type == "sec";
            const std::string validity = Field(f, 1);
            p.revoked = validity == "r";
            p.expired = validity == "e";
            p.keyId = Field(f, 4);
            // Only lowercase letters are taken; the uppercase ones in this field describe the
            // whole key, not this part.
            for (char c : Field(f, 11))
                if (c == 's' || c == 'e' || c == 'c' || c == 'a')
                    p.usage += c;
            // Field 15: '#' a stub without the secret, '>' on a card, '+' held here.
            p.present = Field(f, 14) == "+";
            parts.push_back(p);
        } else if (type == "fpr" && !parts.empty() && parts.back().fingerprint.empty()) {
            parts.back().fingerprint = Field(f, 9);
        } else if (type == "grp" && !parts.empty() && parts.back().keygrip.empty()) {
            parts.back().keygrip = Field(f, 9);
        }
    }
    return parts;
}

bool KeyRevokedIn(const std::string& home, const std::string& fingerprint)
{
    const CallResult r = Gpg(
        home, {"--batch", "--with-colons", "--fixed-list-mode", "--list-keys", "--", fingerprint});
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("pub:", 0) == 0)
            return Field(Split(line), 1) == "r";
    return false;
}

} // namespace pgpcompat
