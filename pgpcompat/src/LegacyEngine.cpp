/*
 * Runs gpg1 (GnuPG 1.4) as a child process to read the PGP 2.x material that current GnuPG no
 * longer handles: listing, decrypting, verifying, exporting and importing such keys. The public,
 * secret and own legacy rings are scanned once, on first use, for key entries and damage. They are
 * also copied once, as PGP 2.x blocks only, into a private scratch home that the destructor
 * deletes. Every command goes through run, which wires standard input and output, errors, a status
 * pipe on fd 3 and an optional pass phrase pipe on fd 4, then collects output, errors and [GNUPG:]
 * status lines. The callers turn those lines into SignatureCheck, DecryptOutcome, ImportOutcome or
 * Failure.
 */
#include "LegacyEngine.h"

#include "Files.h"
#include "Session.h"
#include "Signals.h"

#include "Colons.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pgpcompat {

const char* const kLegacySignatureNote =
    "This is a PGP 2.x signature (MD5): weaker than today's; it proves less.";

namespace {

// Cap for each ring read: 256 MiB, the "256 MB" named in scanRings' message.
const size_t kMaxRing = 256u << 20;

const char* const kInstall = "install the gnupg1 package (GnuPG 1.4), which reads it";

std::string Lower(std::string s)
{
    // Going through unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsExecutable(const std::string& path)
{
    struct stat st
    {
    };
    // access() checks execute permission for the real user id, and S_ISREG rules out directories
    // that carry an x bit.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Writes the PGP 2.x key blocks of a ring into the scratch home (owner only); a missing or
// unreadable ring gives an empty file. Today's keys stay out: gpg1 then decrypts and checks
// with PGP 2.x keys only, and a today's message never reaches it past GnuPG's own rules.
void CopyInto(const std::string& from, const std::string& to)
{
    std::string data;
    try {
        // A ring that is too large or cannot be read leaves data empty, and an empty copy is
        // written. The reason is reported by scanRings, not here.
        data = FileExists(from) ? OldKeyBlocks(ReadWholeFile(from, kMaxRing)) : std::string();
    } catch (const std::runtime_error&) {
        // Told by the ring's scan.
    }
    // O_EXCL makes this fail when the file already exists, so each target is created exactly once
    // in a fresh scratch folder, readable by the owner only.
    const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("Cannot prepare the PGP 2.x key rings: " +
                                 std::string(std::strerror(errno)));
    // Registered as soon as the file exists; the destructor pairs it with UnregisterPartialFile
    // after unlinking.
    RegisterPartialFile(to);
    size_t done = 0;
    // write may write fewer bytes than asked, so the loop goes on from done; a zero or failed
    // write closes the descriptor and throws.
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0) {
            close(fd);
            throw std::runtime_error("Cannot prepare the PGP 2.x key rings.");
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string f;
    // Blank runs produce no empty fields, so the indices used by callers count words; for example,
    // "A  B" gives two fields.
    while (in >> f)
        out.push_back(f);
    return out;
}

// GnuPG's %XX escapes in status values.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Needs two hex digits after the %: "A%20B" becomes "A B", while a trailing "%2" or a
        // "%zz" is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The status line's text after its keyword and first field (a user id holds blanks).
std::string RestAfter(const std::string& line, int fields)
{
    // Skips past the given number of blanks. With fields 2, "GOODSIG ABCD Some Name" gives "Some
    // Name"; with fewer blanks than asked, the result is empty.
    size_t pos = 0;
    for (int i = 0; i < fields && pos != std::string::npos; ++i) {
        pos = line.find(' ', pos);
        if (pos != std::string::npos)
            ++pos;
    }
    return pos == std::string::npos ? std::string() : line.substr(pos);
}

// gpg1's last error line, for a failure's reason: only printable characters.
std::string LastError(const std::string& errors)
{
    std::string last;
    std::istringstream in(errors);
    std::string line;
    while (std::getline(in, line)) {
        // Only "gpg: " lines count, minus warnings and "please see" hints. The last one that
        // remains wins, with its prefix cut off.
        if (line.rfind("gpg: ", 0) == 0 && line.find("WARNING") == std::string::npos &&
            line.find("please see") == std::string::npos)
            last = line.substr(5);
    }
    return Printable(last);
}

const char* CipherName(int algo)
{
    // Only the OpenPGP cipher ids 1 to 3 are named; any other id gives "UNKNOWN", and decrypt
    // appends ".CFB" to either.
    switch (algo) {
    case 1:
        return "IDEA";
    case 2:
        return "3DES";
    case 3:
        return "CAST5";
    default:
        return "UNKNOWN";
    }
}

// Reads the signature facts of gpg1's status lines (one SignatureCheck per GOODSIG, BADSIG,
// EXPSIG, EXPKEYSIG, REVKEYSIG or ERRSIG).
std::vector<SignatureCheck> Signatures(const std::vector<std::string>& status)
{
    std::vector<SignatureCheck> out;
    for (const std::string& line : status) {
        const auto f = Fields(line);
        if (f.empty())
            continue;
        const std::string& kw = f[0];
        if (kw == "GOODSIG" || kw == "BADSIG" || kw == "EXPSIG" || kw == "EXPKEYSIG" ||
            kw == "REVKEYSIG" || kw == "ERRSIG") {
            SignatureCheck c;
            c.legacy = true;
            c.signerKeyId = f.size() > 1 ? Upper(f[1]) : std::string();
            // ERRSIG's fields in gpg's status format are key id, public key algorithm, hash
            // algorithm, class, time and return code. f[5] is the creation time, and return code
            // 9, gpg's "no public key", marks the key as missing.
            if (kw == "ERRSIG") {
                const bool noKey = f.size() > 6 && f[6] == "9";
                c.result = noKey ? SignatureCheck::MissingKey : SignatureCheck::Error;
                if (f.size() > 5)
                    c.created = static_cast<std::time_t>(std::atoll(f[5].c_str()));
                if (!noKey)
                    c.detail = "the PGP 2.x signature cannot be checked (an unknown algorithm or a "
                               "damaged signature)";
            } else {
                // EXPSIG, EXPKEYSIG and REVKEYSIG still count as Good, with the matching flag set.
                c.result = kw == "BADSIG" ? SignatureCheck::Bad : SignatureCheck::Good;
                c.signerUid = Unescape(RestAfter(line, 2));
                c.keyExpired = kw == "EXPKEYSIG";
                c.keyRevoked = kw == "REVKEYSIG";
                c.signatureExpired = kw == "EXPSIG";
            }
            out.push_back(c);
        } else if (!out.empty() && kw == "VALIDSIG" && f.size() > 3) {
            // VALIDSIG and TRUST_ lines add to the most recent signature, so they are ignored
            // until one exists. f[10] is the primary key's fingerprint when present; f[3] is the
            // signature's time.
            out.back().fingerprint = f.size() > 10 ? f[10] : f[1];
            out.back().created = static_cast<std::time_t>(std::atoll(f[3].c_str()));
        } else if (!out.empty() && kw.rfind("TRUST_", 0) == 0) {
            // Any other TRUST_ keyword, such as TRUST_UNDEFINED, maps to Unknown.
            out.back().validity = kw == "TRUST_ULTIMATE"   ? Validity::Ultimate
                                  : kw == "TRUST_FULLY"    ? Validity::Full
                                  : kw == "TRUST_MARGINAL" ? Validity::Marginal
                                  : kw == "TRUST_NEVER"    ? Validity::Never
                                                           : Validity::Unknown;
        }
    }
    return out;
}

bool Has(const std::vector<std::string>& status, const char* keyword)
{
    const std::string k = keyword;
    // The keyword must be the whole line or be followed by a blank, so Has(status, "PLAINTEXT")
    // does not match a PLAINTEXT_LENGTH line.
    return std::any_of(status.begin(), status.end(),
                       [&](const std::string& l) { return l == k || l.rfind(k + " ", 0) == 0; });
}

} // namespace

// Only Error and MissingKey results change, and only while some ring is damaged. Both become Error
// with the first damaged ring's message as detail.
void LegacyEngine::blameDamagedRings(std::vector<SignatureCheck>& signatures)
{
    // A signature that cannot be checked while a ring is damaged: the ring is the likely cause,
    // and the user's to see to.
    for (SignatureCheck& c : signatures) {
        if ((c.result == SignatureCheck::Error || c.result == SignatureCheck::MissingKey) &&
            !damagedRings().empty()) {
            c.result = SignatureCheck::Error;
            c.detail = damagedRings().front();
        }
    }
}

// Does no work: the ring scan, the scratch home and the program lookup all happen on first use.
LegacyEngine::LegacyEngine(std::string home) : home_(std::move(home)) {}

LegacyEngine::~LegacyEngine()
{
    // Nothing was created unless scratch() ran.
    if (scratch_.empty())
        return;
    if (DIR* d = opendir(scratch_.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            // Every entry in the folder is unlinked and unregistered, including files gpg1 made
            // there, before the folder itself is removed.
            unlink((scratch_ + "/" + name).c_str());
            UnregisterPartialFile(scratch_ + "/" + name);
        }
        closedir(d);
    }
    rmdir(scratch_.c_str());
    UnregisterScratchFolder(scratch_);
}

std::string LegacyEngine::program() const
{
    // A non-empty PGPCOMPAT_GPG1 decides alone. If it is not an executable file the result is
    // empty, and PATH is not searched.
    if (const char* given = std::getenv("PGPCOMPAT_GPG1"); given && *given)
        return IsExecutable(given) ? std::string(given) : std::string();
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    // The first PATH entry holding an executable gpg1 wins; empty entries are skipped, and
    // "/usr/bin:/bin" stands in when PATH is unset.
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && IsExecutable(dir + "/gpg1"))
            return dir + "/gpg1";
    }
    return {};
}

std::string LegacyEngine::requireProgram() const
{
    const std::string p = program();
    if (p.empty())
        throw Failure{"This is PGP 2.x material (a version-3 RSA key, IDEA or MD5), which "
                      "today's GnuPG no longer reads; to open it, " +
                      std::string(kInstall) + "."};
    return p;
}

// Runs once per engine. Later changes to the rings on disk are not seen by publicKeys, secretKeys
// or match.
void LegacyEngine::scanRings()
{
    if (scanned_)
        return;
    scanned_ = true;
    for (const std::string& path : {pubring(), ownRing(), secring()}) {
        if (!FileExists(path))
            continue;
        std::string data;
        try {
            data = ReadWholeFile(path, kMaxRing);
        } catch (const std::runtime_error&) {
            damaged_.push_back("The key ring '" + path +
                               "' cannot be read because it is larger than 256 MB or cannot be "
                               "opened; it is left as it is.");
            continue;
        }
        const KeyRingScan scan = ScanKeyRing(data);
        if (scan.damaged)
            damaged_.push_back("The key ring '" + path + "' cannot be read because " + scan.why +
                               "; it is left as it is.");
        // The secret ring's entries go to secret_, those of the other two rings to public_. Each
        // entry records its ring path. A damaged ring's readable keys are still kept along with
        // its message.
        auto& into = path == secring() ? secret_ : public_;
        for (LegacyKeyEntry k : scan.keys) {
            k.ring = path;
            into.push_back(std::move(k));
        }
    }
}

const std::vector<LegacyKeyEntry>& LegacyEngine::publicKeys()
{
    scanRings();
    return public_;
}

const std::vector<LegacyKeyEntry>& LegacyEngine::secretKeys()
{
    scanRings();
    return secret_;
}

std::optional<LegacyKeyEntry> LegacyEngine::match(const std::string& spec)
{
    // A hex match needs the 0x prefix and at least 8 hex digits, and compares against the end of
    // the key id; for example, "0x89abcdef" matches an id ending in 89ABCDEF.
    std::string hex = Upper(spec);
    if (hex.rfind("0X", 0) == 0)
        hex = hex.substr(2);
    const bool isHex = hex.size() >= 8 && std::all_of(hex.begin(), hex.end(), [](char c) {
                           return std::isxdigit(static_cast<unsigned char>(c));
                       });
    const std::string needle = Lower(spec);
    for (const auto* keys : {&publicKeys(), &secretKeys()}) {
        for (const LegacyKeyEntry& k : *keys) {
            if (isHex && Upper(spec).rfind("0X", 0) == 0 && k.keyId.size() >= hex.size() &&
                k.keyId.compare(k.keyId.size() - hex.size(), hex.size(), hex) == 0)
                return k;
            // Any spec, hex or not, also matches as a case-insensitive substring of a user id.
            // Public entries are searched before secret ones, and the first hit is returned.
            if (!needle.empty() && std::any_of(k.userIds.begin(), k.userIds.end(), [&](auto& u) {
                    return Lower(u).find(needle) != std::string::npos;
                }))
                return k;
        }
    }
    return std::nullopt;
}

const std::string& LegacyEngine::scratch()
{
    if (!scratch_.empty())
        return scratch_;
    std::string path = ScratchTemplate("pgpcompat-legacy");
    // mkdtemp fills in the template in place and creates the folder with owner-only access.
    if (!mkdtemp(path.data()))
        throw std::runtime_error("Cannot make a scratch folder for the PGP 2.x key rings: " +
                                 std::string(std::strerror(errno)));
    scratch_ = path;
    RegisterScratchFolder(scratch_);
    // Copies only: gpg1 may rewrite its rings and write a trust database, never the user's.
    CopyInto(pubring(), scratch_ + "/pubring.gpg");
    CopyInto(secring(), scratch_ + "/secring.gpg");
    CopyInto(ownRing(), scratch_ + "/own.gpg");
    // Names that gpg1 may create in its home are registered along with the copies.
    for (const char* made :
         {"/trustdb.gpg", "/pubring.gpg~", "/own.gpg~", "/secring.gpg~", "/random_seed"})
        RegisterPartialFile(scratch_ + made);
    return scratch_;
}

LegacyEngine::Run LegacyEngine::run(std::vector<std::string> args, int inFd, int outFd,
                                    const std::optional<std::string>& passphrase)
{
    // requireProgram throws before any pipe or folder is made when gpg1 is absent.
    const std::string gpg1 = requireProgram();
    const std::string home = scratch();
    // gpg1 reads the scratch copies only. The own ring is added with --keyring next to the home's
    // default rings, and status goes to fd 3, which the child receives.
    std::vector<std::string> argv = {gpg1,
                                     "--homedir",
                                     home,
                                     "--no-options",
                                     "--batch",
                                     "--no-tty",
                                     "--lock-never",
                                     "--no-permission-warning",
                                     "--allow-weak-digest-algos",
                                     "--keyring",
                                     home + "/own.gpg",
                                     "--status-fd",
                                     "3"};
    if (passphrase) {
        argv.push_back("--passphrase-fd");
        argv.push_back("4");
    }
    argv.insert(argv.end(), args.begin(), args.end());

    // outFd -2 asks for stdout to be captured into Run::output through outPipe; -1, for input or
    // output, means /dev/null.
    int errPipe[2], statusPipe[2], passPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    if (pipe2(errPipe, O_CLOEXEC) != 0 || pipe2(statusPipe, O_CLOEXEC) != 0 ||
        (passphrase && pipe2(passPipe, O_CLOEXEC) != 0) ||
        (outFd == -2 && pipe2(outPipe, O_CLOEXEC) != 0))
        throw std::runtime_error("Cannot start gpg1: " + std::string(std::strerror(errno)));
    const int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int childIn = inFd >= 0 ? inFd : nullFd;
    const int childOut = outFd == -2 ? outPipe[1] : outFd >= 0 ? outFd : nullFd;

    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // Made before fork: the child may only call what is safe between fork and exec.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LC_ALL=", 7) != 0)
            env.emplace_back(*e);
    env.emplace_back("LC_ALL=C");
    std::vector<char*> cenv;
    for (std::string& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // Moved out of the way first, so no target number overwrites a source.
        const int in = fcntl(childIn, F_DUPFD, 20), out = fcntl(childOut, F_DUPFD, 20),
                  err = fcntl(errPipe[1], F_DUPFD, 20), st = fcntl(statusPipe[1], F_DUPFD, 20),
                  pass = passphrase ? fcntl(passPipe[0], F_DUPFD, 20) : -1;
        if (in < 0 || out < 0 || err < 0 || st < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || dup2(st, 3) < 0 || (pass >= 0 && dup2(pass, 4) < 0))
            _exit(127);
        // Closes everything above the last wired descriptor, the copies at 20 and above included.
        close_range(passphrase ? 5 : 4, ~0U, 0);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    // Saved before the close calls below can change errno.
    const int forkError = errno;
    close(errPipe[1]);
    close(statusPipe[1]);
    if (nullFd >= 0)
        close(nullFd);
    if (outPipe[1] >= 0)
        close(outPipe[1]);
    if (pid < 0) {
        for (const int fd : {errPipe[0], statusPipe[0], outPipe[0], passPipe[0], passPipe[1]})
            if (fd >= 0)
                close(fd);
        throw std::runtime_error("Cannot start gpg1: " + std::string(std::strerror(forkError)));
    }
    // The pass phrase is written in full before any output is read. SIGPIPE is ignored meanwhile
    // so that a gpg1 that has already exited cannot end this process; the old handler is restored
    // afterwards.
    if (passphrase) {
        close(passPipe[0]);
        // gpg1 may end before reading it; that is no reason to end here.
        struct sigaction ignore
        {
        }, old{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &old);
        const std::string line = *passphrase + "\n";
        [[maybe_unused]] const ssize_t n = write(passPipe[1], line.data(), line.size());
        close(passPipe[1]);
        sigaction(SIGPIPE, &old, nullptr);
    }
    Run r;
    std::string statusText, outText;
    // All open pipes are drained together until end of file, so gpg1 never blocks on one full pipe
    // while this side waits on another. An fd of -1 in fds is ignored by poll.
    struct pollfd fds[3] = {
        {errPipe[0], POLLIN, 0}, {statusPipe[0], POLLIN, 0}, {outPipe[0], POLLIN, 0}};
    int open = outPipe[0] >= 0 ? 3 : 2;
    while (open > 0) {
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (auto& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[1 << 14];
            const ssize_t n = read(p.fd, buf, sizeof buf);
            if (n <= 0) {
                close(p.fd);
                p.fd = -1;
                --open;
                continue;
            }
            (&p == &fds[0]   ? r.errors
             : &p == &fds[1] ? statusText
                             : outText)
                .append(buf, static_cast<size_t>(n));
        }
    }
    int waitStatus = 0;
    while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1.
    r.exitStatus = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    // 127 from the child's _exit, with no status line at all, means gpg1 could not be executed.
    if (r.exitStatus == 127 && statusText.empty())
        throw Failure{"gpg1 ('" + gpg1 + "') could not be started; " + std::string(kInstall) + "."};
    std::istringstream lines(statusText);
    std::string line;
    while (std::getline(lines, line)) {
        // Only lines with the 9-character "[GNUPG:] " prefix are kept, without it.
        if (line.rfind("[GNUPG:] ", 0) == 0)
            r.status.push_back(line.substr(9));
    }
    r.output = std::move(outText);
    return r;
}

void LegacyEngine::listKeys(const std::string& pattern, bool withSignatures,
                            const std::function<bool(const KeyRecord&)>& onKey)
{
    // gpg1 is never started when no legacy public key was scanned.
    if (publicKeys().empty())
        return;
    std::vector<std::string> args = {"--with-colons", "--fixed-list-mode", "--with-fingerprint",
                                     withSignatures ? "--check-sigs" : "--list-keys"};
    if (!pattern.empty())
        args.push_back(pattern);
    // The whole listing is buffered in r.output before parsing. Parsing stops as soon as onKey
    // returns false, and finish is called only when it did not stop.
    const Run r = run(args, -1, -2, std::nullopt);
    ColonParser parser([&](const KeyRecord& k) { return onKey(k); });
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line) && !parser.stopped())
        parser.line(line);
    if (!parser.stopped())
        parser.finish();
}

DecryptOutcome LegacyEngine::decrypt(int inFd, int outFd, bool signedOnly, Passphrases& passphrases,
                                     std::uint64_t maxOutput)
{
    requireProgram();
    // The pass phrase is asked for before gpg1 runs, as PGP 2.6 asked: for the secret key the
    // message names, or for a conventionally encrypted one.
    std::optional<std::string> pass;
    std::string hint;
    const std::string head = [&] {
        std::string h(64 * 1024, '\0');
        // pread at offset 0 needs a seekable inFd; the same descriptor is rewound before each run.
        const ssize_t n = pread(inFd, h.data(), h.size(), 0);
        h.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return h;
    }();
    const MessageScan scan = ScanMessage(head);
    for (const std::string& to : scan.encryptedTo) {
        // The hint comes from the first legacy secret key named as a recipient: its key id, a
        // blank, and its first user id.
        for (const LegacyKeyEntry& k : secretKeys())
            if (k.keyId == to && hint.empty())
                hint = k.keyId + " " + (k.userIds.empty() ? std::string() : k.userIds.front());
    }
    // A pass phrase is needed for unprotected encryption (conventional or to a key) or when a
    // legacy secret key is a recipient, never when only verifying.
    const bool needsPassphrase = !signedOnly && (scan.encryptedWithoutIntegrity || !hint.empty());
    Run r;
    // At most three runs (attempts 0, 1 and 2); only BAD_PASSPHRASE repeats. The second argument
    // tells passphrases that the earlier phrase was refused.
    for (int attempt = 0;; ++attempt) {
        if (needsPassphrase) {
            pass = passphrases(hint, attempt > 0);
            if (!pass) {
                if (attempt > 0)
                    throw Failure{"Bad pass phrase."};
                throw Failure{"No pass phrase available: PGPPASS is not set and there is no "
                              "terminal to ask on."};
            }
        }
        lseek(inFd, 0, SEEK_SET);
        std::vector<std::string> args;
        if (maxOutput > 0)
            args = {"--max-output", std::to_string(maxOutput)};
        args.push_back("--decrypt");
        r = run(args, inFd, outFd, pass);
        if (!Has(r.status, "BAD_PASSPHRASE") || !needsPassphrase || attempt >= 2)
            break;
        struct stat st
        {
        };
        // Output of a failed attempt is cut away in a regular file before the retry; other
        // descriptors keep it.
        if (fstat(outFd, &st) == 0 && S_ISREG(st.st_mode))
            (void)!ftruncate(outFd, 0);
    }

    if (maxOutput > 0 && r.exitStatus != 0) {
        // gpg1 stops writing at --max-output and fails; its status still says the plaintext
        // began. What it wrote, or the length it announced, tells that the bound stopped it.
        std::uint64_t announced = 0;
        for (const std::string& line : r.status) {
            const auto f = Fields(line);
            if (f.size() > 1 && f[0] == "PLAINTEXT_LENGTH")
                announced = std::strtoull(f[1].c_str(), nullptr, 10);
        }
        struct stat out
        {
        };
        const std::uint64_t written = fstat(outFd, &out) == 0 && S_ISREG(out.st_mode)
                                          ? static_cast<std::uint64_t>(out.st_size)
                                          : 0;
        // Either the announced length beyond the bound, or a written size within 1 MiB of it,
        // counts as the bound stopping gpg1. For example, with a 10 MiB bound, 9.5 MiB written
        // gives 10.5 MiB, which is at least 10.
        if (announced > maxOutput || written + (1u << 20) >= maxOutput)
            throw OutputTooLargeError(maxOutput);
    }
    DecryptOutcome o;
    o.legacy = true;
    for (const std::string& line : r.status) {
        const auto f = Fields(line);
        if (f.empty())
            continue;
        if (f[0] == "ENC_TO" && f.size() > 1)
            o.recipients.push_back(Upper(f[1]));
        else if (f[0] == "BEGIN_DECRYPTION")
            o.wasEncrypted = true;
        else if (f[0] == "DECRYPTION_INFO" && f.size() > 2) {
            // DECRYPTION_INFO carries the integrity method and then the cipher id; method 0 means
            // no integrity protection.
            o.integrityProtected = f[1] != "0";
            o.cipher = std::string(CipherName(std::atoi(f[2].c_str()))) + ".CFB";
        } else if (f[0] == "PLAINTEXT" && f.size() > 3)
            o.fileName = Unescape(f[3]);
    }
    o.signatures = Signatures(r.status);
    blameDamagedRings(o.signatures);
    // Success when gpg1 exits 0, or when signatures were read and plaintext began despite a
    // failing exit. Otherwise the failures below are tried in a fixed order.
    if (r.exitStatus == 0 || (!o.signatures.empty() && Has(r.status, "PLAINTEXT")))
        return o;
    if (Has(r.status, "BAD_PASSPHRASE"))
        throw Failure{"Bad pass phrase."};
    // gpg1 reads a secret key only with its public key: a ring it could not read is the cause.
    if (Has(r.status, "NO_SECKEY") && !damagedRings().empty())
        throw Failure{"This PGP 2.x message cannot be opened: " + damagedRings().front()};
    if (Has(r.status, "NO_SECKEY"))
        throw Failure{"This PGP 2.x message is encrypted to a key whose secret part is not in '" +
                      secring() + "'."};
    const std::string why = LastError(r.errors);
    throw Failure{"This PGP 2.x message cannot be read because " +
                  (why.empty() ? std::string("it is damaged") : "GnuPG 1.4 says: " + why) + "."};
}

SignatureCheck LegacyEngine::verifyDetached(const std::string& signaturePath,
                                            const std::string& dataPath)
{
    // "--" keeps a path starting with '-' from being read as an option; only the first signature
    // found is returned.
    const Run r = run({"--verify", "--", signaturePath, dataPath}, -1, -1, std::nullopt);
    auto sigs = Signatures(r.status);
    blameDamagedRings(sigs);
    if (!sigs.empty())
        return sigs.front();
    SignatureCheck c;
    c.legacy = true;
    c.detail = "the PGP 2.x signature cannot be read (" + LastError(r.errors) + ")";
    return c;
}

std::string LegacyEngine::exportKey(const std::string& keyId, bool armor)
{
    std::vector<std::string> args = {"--export"};
    if (armor)
        args.push_back("--armor");
    args.push_back("0x" + keyId);
    // An empty export means failure; a non-empty one is returned as gpg1 wrote it.
    const Run r = run(args, -1, -2, std::nullopt);
    if (r.output.empty())
        throw Failure{"The PGP 2.x key 0x" + keyId + " cannot be extracted because " +
                      (LastError(r.errors).empty() ? std::string("it cannot be read")
                                                   : "GnuPG 1.4 says: " + LastError(r.errors)) +
                      "."};
    return r.output;
}

ImportOutcome LegacyEngine::importKeys(const std::string& keyData)
{
    std::string path = ScratchTemplate("pgpcompat-keys");
    // The temporary file is unlinked while still open, so its name vanishes at once and the data
    // stays reachable through fd for gpg1's input.
    const int fd = mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("Cannot buffer the keys: " + std::string(std::strerror(errno)));
    unlink(path.c_str());
    if (write(fd, keyData.data(), keyData.size()) != static_cast<ssize_t>(keyData.size())) {
        close(fd);
        throw std::runtime_error("Cannot buffer the keys.");
    }
    lseek(fd, 0, SEEK_SET);
    const std::string own = scratch() + "/own.gpg";
    // --primary-keyring sends the import into the scratch copy of the own ring, never into the
    // user's rings.
    const Run r = run({"--primary-keyring", own, "--import"}, fd, -1, std::nullopt);
    close(fd);
    ImportOutcome o;
    for (const std::string& line : r.status) {
        const auto f = Fields(line);
        if (f.size() > 2 && f[0] == "IMPORT_OK")
            o.fingerprints.push_back(f[2]);
        // IMPORT_RES fields in gpg's format: f[1] is the count, f[3] the imported keys, f[5] the
        // unchanged ones, f[6] the new user ids and f[8] the new signatures.
        if (f.size() > 8 && f[0] == "IMPORT_RES") {
            o.considered = std::atoi(f[1].c_str());
            o.imported = std::atoi(f[3].c_str());
            o.unchanged = std::atoi(f[5].c_str());
            o.newUserIds = std::atoi(f[6].c_str());
            o.newSignatures = std::atoi(f[8].c_str());
        }
    }
    if (o.considered == 0)
        throw Failure{"The PGP 2.x key cannot be added because " +
                      (LastError(r.errors).empty() ? std::string("it cannot be read")
                                                   : "GnuPG 1.4 says: " + LastError(r.errors)) +
                      "."};
    // The own legacy ring is pgpcompat's file: it is replaced whole, never the user's rings.
    if (o.imported + o.newUserIds + o.newSignatures > 0)
        WriteFileAtomically(ownRing(), ReadWholeFile(own, 256u << 20), false);
    return o;
}

// Each line stays short: a front end shows the lines of PGP's words, cut when long.
std::string LegacyKeyReadOnly(const LegacyKeyEntry& key)
{
    // Expects a key id of at least eight hex digits; the last eight are shown. Without a user id,
    // the full id with 0x stands in.
    const std::string who = key.userIds.empty() ? "0x" + key.keyId : key.userIds.front();
    return "\"" + Printable(who) + "\" (" + key.keyId.substr(key.keyId.size() - 8) +
           ") is a PGP 2.x key, read only here: it is not changed, certified or removed.\n"
           "It stays as it is in '" +
           key.ring + "'; it lists, opens and checks old messages, and -kx passes it on.";
}

std::string LegacyKeyRefusal(const LegacyKeyEntry& key, bool forSigning)
{
    const std::string who = key.userIds.empty() ? "0x" + key.keyId : key.userIds.front();
    const std::string what = "\"" + Printable(who) + "\" (" +
                             key.keyId.substr(key.keyId.size() - 8) +
                             ") is a PGP 2.x key (RSA with MD5 and IDEA). It still opens and "
                             "checks old messages here, read only.\n";
    // Two messages: one refuses signing and one refuses encrypting, and both carry the same middle
    // line about the key.
    if (forSigning)
        return "Nothing new is signed with a PGP 2.x key: make a current key with -kg.\n" + what +
               "Its signatures prove less than today's and most programs no longer check them.";
    return "Nothing new is encrypted to a PGP 2.x key: ask its owner for a current key.\n" + what +
           "Its protection is weaker than today's and today's programs cannot read such messages.";
}

} // namespace pgpcompat
