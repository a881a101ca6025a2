#include "GpgmeEngine.h"

#include "AgentCache.h"

#include <gpgme++/context.h>
#include <gpgme++/data.h>
#include <gpgme++/decryptionresult.h>
#include <gpgme++/encryptionresult.h>
#include <gpgme++/error.h>
#include <gpgme++/global.h>
#include <gpgme++/importresult.h>
#include <gpgme++/interfaces/passphraseprovider.h>
#include <gpgme++/key.h>
#include <gpgme++/keylistresult.h>
#include <gpgme++/signingresult.h>
#include <gpgme++/verificationresult.h>
#include <gpgme.h>

#include "Colons.h"
#include "Files.h"
#include "PipeLines.h"
#include "SigCache.h"

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <unistd.h>

namespace pgpcompat {

namespace {

unsigned Code(const GpgME::Error& e)
{
    return gpgme_err_code(e.encodedError());
}

[[noreturn]] void Throw(const GpgME::Error& e, const std::string& what)
{
    throw EngineError(what + ": " + e.asString(), Code(e));
}

void Check(const GpgME::Error& e, const std::string& what)
{
    if (e && !e.isCanceled())
        Throw(e, what);
    if (e.isCanceled())
        throw EngineError(what + ": cancelled", GPG_ERR_CANCELED);
}

void CheckC(gpgme_error_t e, const std::string& what)
{
    if (e)
        throw EngineError(what + ": " + gpgme_strerror(e), gpgme_err_code(e));
}

std::string Str(const char* s)
{
    return s ? std::string(s) : std::string();
}

class Provider : public GpgME::PassphraseProvider
{
public:
    explicit Provider(PassphraseSource* source) : source_(source) {}
    char* getPassphrase(const char* useridHint, const char* /*description*/, bool previousWasBad,
                        bool& canceled) override
    {
        const auto p = (*source_)(Str(useridHint), previousWasBad);
        if (!p) {
            canceled = true;
            return nullptr;
        }
        canceled = false;
        return strdup(p->c_str());
    }

private:
    PassphraseSource* source_;
};

gpgme_error_t CPassphrase(void* hook, const char* uidHint, const char* /*info*/, int prevWasBad,
                          int fd)
{
    auto* source = static_cast<PassphraseSource*>(hook);
    const auto p = (*source)(Str(uidHint), prevWasBad != 0);
    if (!p)
        return gpgme_error(GPG_ERR_CANCELED);
    std::string line = *p + "\n";
    const char* buf = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = gpgme_io_write(fd, buf, left);
        if (n <= 0)
            return gpgme_error_from_syserror();
        buf += n;
        left -= static_cast<size_t>(n);
    }
    std::fill(line.begin(), line.end(), '\0');
    return 0;
}

SignatureCheck ToCheck(const GpgME::Signature& sig)
{
    SignatureCheck c;
    c.signerKeyId = Str(sig.fingerprint());
    c.created = sig.creationTime();
    const unsigned code = Code(sig.status());
    c.signatureExpired = code == GPG_ERR_SIG_EXPIRED;
    const auto summary = sig.summary();
    c.keyRevoked = summary & GpgME::Signature::KeyRevoked;
    c.keyExpired = summary & GpgME::Signature::KeyExpired;
    switch (sig.validity()) {
    case GpgME::Signature::Never:
        c.validity = Validity::Never;
        break;
    case GpgME::Signature::Marginal:
        c.validity = Validity::Marginal;
        break;
    case GpgME::Signature::Full:
        c.validity = Validity::Full;
        break;
    case GpgME::Signature::Ultimate:
        c.validity = Validity::Ultimate;
        break;
    default:
        c.validity = Validity::Unknown;
    }
    switch (code) {
    case GPG_ERR_NO_ERROR:
    case GPG_ERR_SIG_EXPIRED:
    case GPG_ERR_KEY_EXPIRED:
    case GPG_ERR_CERT_REVOKED:
        c.result = SignatureCheck::Good;
        break;
    case GPG_ERR_BAD_SIGNATURE:
        c.result = SignatureCheck::Bad;
        break;
    case GPG_ERR_NO_PUBKEY:
        c.result = SignatureCheck::MissingKey;
        break;
    default:
        c.result = SignatureCheck::Error;
        c.detail = sig.status().asString();
    }
    return c;
}

std::once_flag g_init;

struct RawData
{
    gpgme_data_t d = nullptr;
    explicit RawData(int fd)
    {
        if (gpgme_data_new_from_fd(&d, fd) != 0 || !d)
            throw EngineError("GPGME: cannot use the file");
        gpgme_data_set_flag(d, "io-buffer-size", "262144");
    }
    ~RawData() { gpgme_data_release(d); }
    RawData(const RawData&) = delete;
    RawData& operator=(const RawData&) = delete;
};

// A data object on a file descriptor with a large buffer: GPGME copies message data between the
// file and gpg, and its default 4 KB steps cost more than gpg's own work on big files.
GpgME::Data FdData(int fd)
{
    gpgme_data_t d = nullptr;
    if (gpgme_data_new_from_fd(&d, fd) != 0 || !d)
        throw EngineError("GPGME: cannot use the file");
    gpgme_data_set_flag(d, "io-buffer-size", "262144");
    return GpgME::Data(d);
}

// An output that stops taking data past its bound: gpg's own output limit is not reachable
// through GPGME, and a message of a few kilobytes can expand to gigabytes.
struct BoundedSink
{
    int fd = -1;
    std::uint64_t written = 0;
    OutputBound* bound = nullptr;
    bool asked = false;
    bool refused = false;

    static ssize_t Write(void* handle, const void* buffer, size_t size)
    {
        auto* sink = static_cast<BoundedSink*>(handle);
        OutputBound& b = *sink->bound;
        if (b.limit != 0 && sink->written + size > b.limit) {
            if (!sink->asked) {
                sink->asked = true;
                if (b.allowMore && b.allowMore(b.limit))
                    b.limit = 0;
            }
            if (b.limit != 0) {
                sink->refused = true;
                errno = EFBIG;
                return -1;
            }
        }
        const char* p = static_cast<const char*>(buffer);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(sink->fd, p + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return -1;
            done += static_cast<size_t>(n);
        }
        sink->written += size;
        return static_cast<ssize_t>(size);
    }
    static off_t Seek(void* handle, off_t offset, int whence)
    {
        return ::lseek(static_cast<BoundedSink*>(handle)->fd, offset, whence);
    }
};

GpgME::Data BoundedData(BoundedSink& sink)
{
    static gpgme_data_cbs callbacks{nullptr, &BoundedSink::Write, &BoundedSink::Seek, nullptr};
    gpgme_data_t d = nullptr;
    if (gpgme_data_new_from_cbs(&d, &callbacks, &sink) != 0 || !d)
        throw EngineError("GPGME: cannot use the file");
    gpgme_data_set_flag(d, "io-buffer-size", "262144");
    return GpgME::Data(d);
}

extern "C" char** environ;

} // namespace

struct GpgmeEngine::Impl
{
    std::string home;
    PassphraseSource passphrases;
    GpgmeEngine::SignatureCheckCounts lastCheck{};
    Provider provider{&passphrases};

    // GPGME starts a few helper programs to learn about the installation; only the commands
    // that need it pay for that.
    void init()
    {
        std::call_once(g_init, [this] {
            gpgme_set_global_flag("disable-gpgconf", "1");
            // The home goes to gpg through the environment: setting it in GPGME's engine
            // information would make GPGME run gpg once more to check its version.
            setenv("GNUPGHOME", home.c_str(), 1);
            GpgME::initializeLibrary();
        });
    }

    std::unique_ptr<GpgME::Context> context()
    {
        init();
        auto ctx = GpgME::Context::create(GpgME::OpenPGP);
        if (!ctx)
            throw EngineError("cannot start GnuPG through GPGME");
        ctx->setPinentryMode(GpgME::Context::PinentryLoopback);
        // PGP never kept a conventional passphrase; neither does the agent for us.
        ctx->setFlag("no-symkey-cache", "1");
        ctx->setPassphraseProvider(&provider);
        return ctx;
    }

    // A plain C context for the calls the C++ binding lacks.
    struct CContext
    {
        gpgme_ctx_t ctx = nullptr;
        std::vector<gpgme_key_t> keys;
        ~CContext()
        {
            for (gpgme_key_t k : keys)
                gpgme_key_unref(k);
            if (ctx)
                gpgme_release(ctx);
        }
        gpgme_key_t key(const std::string& fpr, bool secret)
        {
            gpgme_key_t k = nullptr;
            const gpgme_error_t e = gpgme_get_key(ctx, fpr.c_str(), &k, secret ? 1 : 0);
            if (e || !k)
                throw EngineError("key " + fpr + " not found",
                                  e ? static_cast<unsigned>(gpgme_err_code(e))
                                    : static_cast<unsigned>(GPG_ERR_NOT_FOUND));
            keys.push_back(k);
            return k;
        }
    };

    void cContext(CContext& c)
    {
        init();
        CheckC(gpgme_new(&c.ctx), "GPGME");
        gpgme_set_ctx_flag(c.ctx, "no-symkey-cache", "1");
        CheckC(gpgme_set_pinentry_mode(c.ctx, GPGME_PINENTRY_MODE_LOOPBACK), "GPGME");
        gpgme_set_passphrase_cb(c.ctx, &CPassphrase, &passphrases);
    }

    GpgME::Key keyByFingerprint(GpgME::Context& ctx, const std::string& fpr, bool secret)
    {
        GpgME::Error e;
        GpgME::Key k = ctx.key(fpr.c_str(), e, secret);
        if (e || k.isNull())
            throw EngineError("key " + fpr + " not found",
                              e ? Code(e) : static_cast<unsigned>(GPG_ERR_NOT_FOUND));
        return k;
    }

    // The hint begins with the long key id of the key to unlock; all of its key's keygrips are
    // noted (a fresh context: the asking one is busy).
    void noteUnlocking(const std::string& hint)
    {
        const std::string keyId = hint.substr(0, hint.find(' '));
        if (keyId.empty())
            return;
        gpgme_ctx_t c = nullptr;
        if (gpgme_new(&c) != 0)
            return;
        gpgme_key_t key = nullptr;
        if (gpgme_get_key(c, keyId.c_str(), &key, 1) == 0 && key) {
            std::vector<std::string> grips;
            for (gpgme_subkey_t sub = key->subkeys; sub; sub = sub->next) {
                if (sub->keygrip)
                    grips.emplace_back(sub->keygrip);
            }
            NoteUnlockedKeygrips(grips);
            gpgme_key_unref(key);
        }
        gpgme_release(c);
    }

    // Completes the signer's user id from the keyring.
    void fillSigner(SignatureCheck& c)
    {
        if (c.signerKeyId.empty() || c.result == SignatureCheck::MissingKey)
            return;
        auto ctx = context();
        GpgME::Error e;
        const GpgME::Key k = ctx->key(c.signerKeyId.c_str(), e, false);
        if (!e && !k.isNull()) {
            if (k.numUserIDs() > 0)
                c.signerUid = Str(k.userID(0).id());
            // The signature names the key that made it, a subkey perhaps.
            const std::string signing = c.signerKeyId;
            c.fingerprint = Str(k.primaryFingerprint());
            if (signing.size() == c.fingerprint.size() &&
                !std::equal(signing.begin(), signing.end(), c.fingerprint.begin(),
                            [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
                c.subkeyFingerprint = signing;
            c.signerKeyId = Str(k.keyID());
        }
    }
};

GpgmeEngine::GpgmeEngine(const std::string& home, PassphraseSource passphrases)
    : d(new Impl{home, {}})
{
    // Every key asked for is about to be unlocked: the agent is told to forget it at the end.
    d->passphrases = [impl = d.get(), source = std::move(passphrases)](const std::string& hint,
                                                                       bool previousWasBad) {
        impl->noteUnlocking(hint);
        return source(hint, previousWasBad);
    };
}

GpgmeEngine::~GpgmeEngine() = default;

MessageKind GpgmeEngine::identify(const std::string& head)
{
    d->init();
    GpgME::Data data(head.data(), head.size(), false);
    switch (data.type()) {
    case GpgME::Data::PGPEncrypted:
        return MessageKind::Encrypted;
    case GpgME::Data::PGPSigned:
        return MessageKind::Signed;
    case GpgME::Data::PGPSignature:
        return MessageKind::DetachedSignature;
    case GpgME::Data::PGPKey:
        return MessageKind::Key;
    case GpgME::Data::PGPOther:
        return MessageKind::Encrypted; // let the decryption say what it is
    default:
        return MessageKind::Other;
    }
}

namespace {

// gpg run directly with the given standard input and output; its messages are collected.
class GpgRun
{
public:
    GpgRun(std::vector<std::string> args, int inFd, int outFd)
    {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string errName = ScratchTemplate("pgpcompat-err");
        errFd_ = mkostemp(errName.data(), O_CLOEXEC);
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
        const int rc = posix_spawnp(&pid_, "gpg", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            if (errFd_ >= 0)
                close(errFd_);
            throw EngineError(std::string("cannot start gpg: ") + std::strerror(rc));
        }
    }
    ~GpgRun()
    {
        if (pid_ > 0)
            wait();
        if (errFd_ >= 0)
            close(errFd_);
    }
    GpgRun(const GpgRun&) = delete;
    GpgRun& operator=(const GpgRun&) = delete;

    // Exit status, -1 when gpg did not exit normally.
    int wait()
    {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string messages() const
    {
        std::string text;
        if (errFd_ < 0)
            return text;
        lseek(errFd_, 0, SEEK_SET);
        char buf[4096];
        ssize_t r;
        while ((r = read(errFd_, buf, sizeof buf)) > 0 && text.size() < 65536)
            text.append(buf, static_cast<size_t>(r));
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

private:
    pid_t pid_ = 0;
    int errFd_ = -1;
};

} // namespace

// The listing runs gpg directly and reads its colon format: the key listing is what users wait
// for most, and this way it costs one gpg run, like gpg's own listing.
void GpgmeEngine::listKeys(const std::string& pattern, bool secretOnly, bool withSignatures,
                           const std::function<bool(const KeyRecord&)>& onKey)
{
    if (secretOnly)
        colonListing({"--list-secret-keys"}, pattern, onKey);
    else if (withSignatures)
        checkedListing(pattern, onKey);
    else
        colonListing({"--list-keys"}, pattern, onKey);
}

namespace {

struct GpgResult
{
    int status = 0;
    std::string messages;
};

// Runs gpg and hands each line of its standard output, without the line end, to onLine.
// Standard input is inFd, or /dev/null.
GpgResult GpgLines(const std::vector<std::string>& args,
                   const std::function<void(const std::string&)>& onLine, int inFd = -1)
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
    r.status = run->wait();
    r.messages = run->messages();
    return r;
}

// gpg exits with 2 when a pattern matches nothing; that is an empty result, not a failure.
void CheckListing(const GpgResult& r, bool stopped)
{
    const bool nothingFound = r.messages.find("No public key") != std::string::npos ||
                              r.messages.find("No secret key") != std::string::npos ||
                              r.messages.empty();
    if (r.status != 0 && !nothingFound && !stopped)
        throw EngineError("key listing: " + r.messages);
}

} // namespace

std::vector<std::string> GpgmeEngine::colonArgs(const std::vector<std::string>& mode) const
{
    std::vector<std::string> args{"gpg",
                                  "--homedir",
                                  d->home,
                                  "--batch",
                                  "--no-tty",
                                  "--with-colons",
                                  "--fixed-list-mode",
                                  "--with-fingerprint"};
    args.insert(args.end(), mode.begin(), mode.end());
    return args;
}

void GpgmeEngine::colonListing(const std::vector<std::string>& mode, const std::string& pattern,
                               const std::function<bool(const KeyRecord&)>& onKey)
{
    std::vector<std::string> args = colonArgs(mode);
    if (!pattern.empty()) {
        args.push_back("--");
        args.push_back(pattern);
    }
    ColonParser parser(onKey);
    const GpgResult r = GpgLines(args, [&](const std::string& l) { parser.line(l); });
    parser.finish();
    CheckListing(r, parser.stopped());
}

namespace {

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

// What a signature verdict depends on besides the keys: the gpg program that PATH finds (an
// update replaces the file) and the configuration files of the home.
std::string VerdictContext(const std::string& home)
{
    std::string context;
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate =
            (end == start ? std::string(".") : dirs.substr(start, end - start)) + "/gpg";
        struct stat st
        {
        };
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            context += candidate + " " + std::to_string(st.st_dev) + " " +
                       std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
                       std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec) + "\n";
            break;
        }
        start = end + 1;
    }
    for (const char* name : {"gpg.conf", "common.conf"}) {
        std::string text;
        try {
            text = ReadWholeFile(home + "/" + name, 1u << 20);
        } catch (const std::exception&) {
        }
        context += std::string(name) + " " + std::to_string(text.size()) + "\n" + text + "\n";
    }
    return context;
}

// The keyring files as they are on disk, to tell whether anything wrote them.
std::string KeyringState(const std::string& home)
{
    std::string state;
    for (const char* name : {"pubring.kbx", "pubring.gpg"}) {
        struct stat st
        {
        };
        if (stat((home + "/" + name).c_str(), &st) == 0)
            state += std::string(name) + " " + std::to_string(st.st_ino) + " " +
                     std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                     std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) +
                     "." + std::to_string(st.st_ctim.tv_nsec) + "\n";
    }
    return state;
}

} // namespace

std::string GpgmeEngine::exportAll() const
{
    std::string path = ScratchTemplate("pgpcompat-keys");
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        throw EngineError("key listing: cannot make a scratch file");
    unlink(path.c_str());
    std::string data;
    try {
        GpgRun run({"gpg", "--homedir", d->home, "--batch", "--no-tty", "--no-auto-check-trustdb",
                    "--export", "--export-options", "export-local-sigs"},
                   -1, fd);
        if (run.wait() != 0)
            data.clear();
        else
            data = ReadWholeFd(fd);
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
    return data;
}

// A listing with signature checks: verdicts still valid come from the signature cache; gpg
// checks only the keys that changed (or all of them, when most did). The trust database is not
// brought up to date for it: that walks every signature again, and the check-sigs listing is for
// reading the signatures, not for choosing keys.
void GpgmeEngine::checkedListing(const std::string& pattern,
                                 const std::function<bool(const KeyRecord&)>& onKey)
{
    d->lastCheck = {};
    SignatureCache cache(d->home + "/" + SignatureCache::kFileName);
    cache.setContext(VerdictContext(d->home));
    cache.load();
    const std::string ringBefore = KeyringState(d->home);
    cache.setKeyring(ReadKeyPackets(exportAll()));

    ColonParser parser(onKey);
    std::vector<ListedKey> checked;
    const auto emit = [&](const ListedKey& k) {
        for (const std::string& l : k.lines)
            parser.line(l);
    };
    const auto withPattern = [&](std::vector<std::string> args,
                                 const std::vector<std::string>& patterns) {
        if (!patterns.empty()) {
            args.push_back("--");
            args.insert(args.end(), patterns.begin(), patterns.end());
        }
        return args;
    };
    const std::vector<std::string> patterns =
        pattern.empty() ? std::vector<std::string>() : std::vector<std::string>{pattern};
    const auto checkAll = [&] {
        KeyGrouper keys([&](ListedKey&& k) {
            emit(k);
            checked.push_back(std::move(k));
        });
        const GpgResult r =
            GpgLines(withPattern(colonArgs({"--no-auto-check-trustdb", "--check-sigs"}), patterns),
                     [&](const std::string& l) { keys.line(l); });
        keys.finish();
        parser.finish();
        CheckListing(r, parser.stopped());
    };

    if (cache.loadedEmpty()) {
        checkAll();
    } else {
        std::vector<ListedKey> listed;
        std::vector<std::string> stale;
        KeyGrouper keys([&](ListedKey&& k) {
            if (!cache.restore(k))
                stale.push_back(k.fingerprint);
            listed.push_back(std::move(k));
        });
        const GpgResult r =
            GpgLines(withPattern(colonArgs({"--no-auto-check-trustdb", "--list-keys"}), patterns),
                     [&](const std::string& l) { keys.line(l); });
        keys.finish();
        CheckListing(r, false);
        if (stale.size() * 2 > listed.size()) {
            checkAll();
        } else {
            std::map<std::string, ListedKey> fresh;
            if (!stale.empty()) {
                KeyGrouper again([&](ListedKey&& k) { fresh[k.fingerprint] = std::move(k); });
                const GpgResult c = GpgLines(
                    withPattern(colonArgs({"--no-auto-check-trustdb", "--check-sigs"}), stale),
                    [&](const std::string& l) { again.line(l); });
                again.finish();
                CheckListing(c, false);
            }
            std::set<std::string> staleSet(stale.begin(), stale.end());
            for (const ListedKey& k : listed) {
                if (!staleSet.count(k.fingerprint)) {
                    emit(k);
                    ++d->lastCheck.reused;
                    continue;
                }
                // A key gone since the first listing is shown as listed, unchecked.
                const auto it = fresh.find(k.fingerprint);
                emit(it == fresh.end() ? k : it->second);
                if (it != fresh.end())
                    checked.push_back(std::move(it->second));
            }
            parser.finish();
        }
    }
    d->lastCheck.checked = checked.size();
    if (checked.empty())
        return;
    // Verdicts are kept only when nothing wrote the keyring while gpg checked them.
    if (KeyringState(d->home) != ringBefore)
        return;
    for (const ListedKey& k : checked)
        cache.store(k);
    try {
        cache.save();
    } catch (const std::exception&) {
        // The listing stands; the next one checks again.
    }
}

GpgmeEngine::SignatureCheckCounts GpgmeEngine::lastSignatureCheck() const
{
    return d->lastCheck;
}

// Written against the C API: it takes the recipients as fingerprints, so GPGME need not look
// each key up with another gpg run first.
void GpgmeEngine::encrypt(const EncryptRequest& r, int inFd, int outFd)
{
    if (!r.sign && !r.symmetric) {
        // Public-key encryption (or plain armouring) needs no secret. gpg then reads and writes
        // the files itself: through GPGME every byte would pass our process in pipes, which on
        // a busy machine costs a good part of gpg's own time.
        std::vector<std::string> args{"gpg", "--homedir", d->home, "--batch", "--no-tty"};
        if (r.recipients.empty())
            args.push_back("--store");
        else
            args.insert(args.end(), {"--always-trust", "--encrypt"});
        if (r.armor)
            args.push_back("--armor");
        if (r.text)
            args.push_back("--textmode");
        if (!r.literalName.empty()) {
            args.push_back("--set-filename");
            args.push_back(r.literalName);
        }
        for (const std::string& fpr : r.recipients) {
            args.push_back("--recipient");
            args.push_back(fpr);
        }
        args.insert(args.end(), {"--output", "-"});
        GpgRun run(args, inFd, outFd);
        if (run.wait() != 0)
            throw EngineError((r.recipients.empty() ? "armouring: " : "encryption: ") +
                              run.messages());
        return;
    }
    Impl::CContext c;
    d->cContext(c);
    gpgme_set_armor(c.ctx, r.armor || r.clearSign);
    gpgme_set_textmode(c.ctx, r.text || r.clearSign);
    RawData in(inFd), out(outFd);
    if (!r.literalName.empty())
        gpgme_data_set_file_name(in.d, r.literalName.c_str());
    if (r.sign && !r.signer.empty())
        CheckC(gpgme_signers_add(c.ctx, c.key(r.signer, true)), "signing key");

    const bool encrypting = r.symmetric || !r.recipients.empty();
    if (!encrypting) {
        const gpgme_sig_mode_t mode = r.detached    ? GPGME_SIG_MODE_DETACH
                                      : r.clearSign ? GPGME_SIG_MODE_CLEAR
                                                    : GPGME_SIG_MODE_NORMAL;
        CheckC(gpgme_op_sign(c.ctx, in.d, out.d, mode), "signing");
        gpgme_sign_result_t res = gpgme_op_sign_result(c.ctx);
        if (!res || res->invalid_signers || !res->signatures)
            throw EngineError("signing: no usable secret key");
        return;
    }
    std::string recipients;
    for (const std::string& fpr : r.recipients)
        recipients += fpr + "\n";
    unsigned flags = GPGME_ENCRYPT_ALWAYS_TRUST;
    if (r.symmetric)
        flags |= GPGME_ENCRYPT_SYMMETRIC;
    const char* recp = recipients.empty() ? nullptr : recipients.c_str();
    const auto eflags = static_cast<gpgme_encrypt_flags_t>(flags);
    if (r.sign) {
        CheckC(gpgme_op_encrypt_sign_ext(c.ctx, nullptr, recp, eflags, in.d, out.d),
               "signing and encryption");
        gpgme_sign_result_t res = gpgme_op_sign_result(c.ctx);
        if (!res || res->invalid_signers || !res->signatures)
            throw EngineError("signing: no usable secret key");
    } else {
        CheckC(gpgme_op_encrypt_ext(c.ctx, nullptr, recp, eflags, in.d, out.d), "encryption");
    }
    gpgme_encrypt_result_t res = gpgme_op_encrypt_result(c.ctx);
    if (res && res->invalid_recipients)
        throw EngineError("encryption: a recipient key cannot be used");
}

DecryptOutcome GpgmeEngine::decrypt(int inFd, int outFd, bool signedOnly, bool allowNoIntegrity)
{
    DecryptOutcome outcome;
    GpgME::VerificationResult verification;
    BoundedSink sink;
    sink.fd = outFd;
    sink.bound = &outputBound_;
    // A refused output is named as such, not as the write error GPGME reports for it.
    const auto checkBound = [&sink, this] {
        if (sink.refused)
            throw OutputTooLargeError(outputBound_.limit);
    };
    if (signedOnly) {
        auto ctx = d->context();
        GpgME::Data in = FdData(inFd);
        GpgME::Data out = BoundedData(sink);
        verification = ctx->verifyOpaqueSignature(in, out);
        checkBound();
        Check(verification.error(), "signature check");
        outcome.fileName = Str(verification.fileName());
    } else {
        auto ctx = d->context();
        GpgME::Data in = FdData(inFd);
        GpgME::Data out = BoundedData(sink);
        auto res = ctx->decryptAndVerify(in, out);
        checkBound();
        outcome.wasEncrypted = true;
        outcome.cipher = Str(res.first.symkeyAlgo());
        // GPGME names the mode of a message without modification detection "PGPCFB".
        const std::string plainCfb = ".PGPCFB";
        outcome.integrityProtected =
            !res.first.isLegacyCipherNoMDC() &&
            !(outcome.cipher.size() > plainCfb.size() &&
              outcome.cipher.compare(outcome.cipher.size() - plainCfb.size(), plainCfb.size(),
                                     plainCfb) == 0);
        for (const auto& r : res.first.recipients())
            outcome.recipients.push_back(Str(r.keyID()));
        if (!outcome.integrityProtected) {
            // GnuPG refuses such a message; read it again only when the caller allows it.
            if (!allowNoIntegrity)
                throw NoIntegrityError(outcome);
            if (::lseek(inFd, 0, SEEK_SET) != 0 || ::ftruncate(outFd, 0) != 0 ||
                ::lseek(outFd, 0, SEEK_SET) != 0)
                throw EngineError("decryption: cannot read the message again");
            auto again = d->context();
            again->setFlag("ignore-mdc-error", "1");
            sink.written = 0;
            GpgME::Data in2 = FdData(inFd);
            GpgME::Data out2 = BoundedData(sink);
            res = again->decryptAndVerify(in2, out2);
            checkBound();
            if (const char* algo = res.first.symkeyAlgo())
                outcome.cipher = algo;
        }
        Check(res.first.error(), "decryption");
        outcome.fileName = Str(res.first.fileName());
        verification = res.second;
    }
    for (const GpgME::Signature& sig : verification.signatures()) {
        SignatureCheck c = ToCheck(sig);
        d->fillSigner(c);
        outcome.signatures.push_back(std::move(c));
    }
    return outcome;
}

SignatureCheck GpgmeEngine::verifyDetached(int signatureFd, int dataFd)
{
    auto ctx = d->context();
    GpgME::Data sig = FdData(signatureFd);
    GpgME::Data data = FdData(dataFd);
    const GpgME::VerificationResult res = ctx->verifyDetachedSignature(sig, data);
    Check(res.error(), "signature check");
    if (res.numSignatures() == 0)
        throw EngineError("signature check: the file holds no signature", GPG_ERR_NO_DATA);
    SignatureCheck c = ToCheck(res.signature(0));
    d->fillSigner(c);
    return c;
}

ImportOutcome GpgmeEngine::importKeys(const std::string& keyData)
{
    auto ctx = d->context();
    GpgME::Data data(keyData.data(), keyData.size(), false);
    const GpgME::ImportResult res = ctx->importKeys(data);
    Check(res.error(), "key import");
    ImportOutcome o;
    o.considered = res.numConsidered();
    o.imported = res.numImported();
    o.unchanged = res.numUnchanged();
    o.newUserIds = res.newUserIDs();
    o.newSignatures = res.newSignatures();
    for (const GpgME::Import& imp : res.imports())
        if (!imp.error() && imp.fingerprint())
            o.fingerprints.push_back(imp.fingerprint());
    return o;
}

namespace {

// An unlinked scratch file, closed on destruction.
class ScratchFile
{
public:
    ScratchFile()
    {
        std::string path = ScratchTemplate("pgpcompat-data");
        fd_ = mkostemp(path.data(), O_CLOEXEC);
        if (fd_ < 0)
            throw EngineError("cannot make a scratch file");
        unlink(path.c_str());
    }
    explicit ScratchFile(const std::string& data) : ScratchFile()
    {
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = write(fd_, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw EngineError("cannot write a scratch file");
            done += static_cast<size_t>(n);
        }
        lseek(fd_, 0, SEEK_SET);
    }
    ~ScratchFile() { close(fd_); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

void RemoveTree(const std::string& path)
{
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string child = path + "/" + name;
            struct stat st
            {
            };
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                RemoveTree(child);
            else
                unlink(child.c_str());
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

// A throw-away GnuPG home that never starts an agent: no secret key can be stored in it.
class ScratchHome
{
public:
    ScratchHome()
    {
        path_ = ScratchTemplate("pgpcompat-home");
        if (!mkdtemp(path_.data()))
            throw EngineError("cannot make a scratch folder");
    }
    ~ScratchHome() { RemoveTree(path_); }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    std::vector<std::string> gpg(std::initializer_list<std::string> more) const
    {
        std::vector<std::string> args{"gpg",
                                      "--homedir",
                                      path_,
                                      "--batch",
                                      "--no-tty",
                                      "--no-autostart",
                                      "--no-auto-check-trustdb"};
        args.insert(args.end(), more);
        return args;
    }

private:
    std::string path_;
};

} // namespace

std::vector<KeyRecord> GpgmeEngine::showKeys(const std::string& keyData)
{
    // gpg's own import code, in show-only mode and in a home of its own: what it lists is what
    // an import would take, also from inside compressed packets.
    const ScratchHome home;
    const ScratchFile in(keyData);
    std::vector<KeyRecord> keys;
    bool anySecret = false;
    ColonParser parser([&](const KeyRecord& k) {
        keys.push_back(k);
        return true;
    });
    const GpgResult r = GpgLines(
        home.gpg({"--with-colons", "--fixed-list-mode", "--with-fingerprint", "--with-fingerprint",
                  "--import-options", "show-only", "--import"}),
        [&](const std::string& l) {
            anySecret = anySecret || l.rfind("sec:", 0) == 0 || l.rfind("ssb:", 0) == 0;
            parser.line(l);
        },
        in.fd());
    parser.finish();
    if (anySecret && std::none_of(keys.begin(), keys.end(), [](const KeyRecord& k) {
            return k.hasSecret || std::any_of(k.subkeys.begin(), k.subkeys.end(),
                                              [](const SubkeyRecord& s) { return s.secret; });
        }))
        throw EngineError("key data: a secret key that could not be told apart");
    if (r.status != 0 && keys.empty())
        throw EngineError("key data: " + (r.messages.empty() ? "unreadable" : r.messages));
    return keys;
}

ImportOutcome GpgmeEngine::importPublicKeys(const std::vector<std::string>& pieces,
                                            const std::vector<std::string>& fingerprints)
{
    if (fingerprints.empty())
        return {};
    // Into a home of its own first; only an export of the keys named, which never holds a
    // secret key, reaches the keyring.
    const ScratchHome home;
    for (const std::string& piece : pieces) {
        const ScratchFile in(piece);
        const ScratchFile none;
        GpgRun run(home.gpg({"--import"}), in.fd(), none.fd());
        run.wait(); // a piece gpg refuses adds nothing; the export says what came in
    }
    const ScratchFile out;
    std::vector<std::string> args = home.gpg({"--export", "--"});
    args.insert(args.end(), fingerprints.begin(), fingerprints.end());
    {
        GpgRun run(args, -1, out.fd());
        if (run.wait() != 0)
            throw EngineError("key import: " + run.messages());
    }
    const std::string chosen = ReadWholeFd(out.fd());
    if (chosen.empty())
        return {};
    return importKeys(chosen);
}

void GpgmeEngine::exportKey(const std::string& fingerprint, bool armor, int outFd)
{
    auto ctx = d->context();
    ctx->setArmor(armor);
    GpgME::Data out(outFd);
    Check(ctx->exportPublicKeys(fingerprint.c_str(), out), "key export");
}

void GpgmeEngine::exportSecretKey(const std::string& fingerprint, int outFd)
{
    auto ctx = d->context();
    GpgME::Data out(outFd);
    Check(ctx->exportSecretKeys(fingerprint.c_str(), out), "secret key export");
}

void GpgmeEngine::deleteKey(const std::string& fingerprint, bool withSecret)
{
    Impl::CContext c;
    d->cContext(c);
    gpgme_key_t key = c.key(fingerprint, false);
    unsigned flags = GPGME_DELETE_FORCE;
    if (withSecret)
        flags |= GPGME_DELETE_ALLOW_SECRET;
    CheckC(gpgme_op_delete_ext(c.ctx, key, flags), "key removal");
}

void GpgmeEngine::certifyKey(const std::string& fingerprint, const std::string& signerFingerprint)
{
    Impl::CContext c;
    d->cContext(c);
    gpgme_key_t key = c.key(fingerprint, false);
    gpgme_key_t signer = c.key(signerFingerprint, true);
    CheckC(gpgme_signers_add(c.ctx, signer), "signing key");
    CheckC(gpgme_op_keysign(c.ctx, key, nullptr, 0, 0), "key certification");
}

void GpgmeEngine::setExpiry(const std::string& fingerprint, unsigned long seconds)
{
    Impl::CContext c;
    d->cContext(c);
    gpgme_key_t key = c.key(fingerprint, true);
    // The subkeys that expire with the primary key: not revoked, and expiring no later than a
    // day after it (set in the same sitting, seconds apart), all of them when it never expires.
    // A subkey given a longer life of its own keeps it.
    const long primaryExpires = key->subkeys ? key->subkeys->expires : 0;
    std::string following;
    if (key->subkeys) {
        for (gpgme_subkey_t sub = key->subkeys->next; sub; sub = sub->next) {
            if (sub->revoked || !sub->fpr)
                continue;
            if (primaryExpires == 0 ||
                (sub->expires != 0 && sub->expires <= primaryExpires + 86400))
                following += std::string(following.empty() ? "" : "\n") + sub->fpr;
        }
    }
    // The primary key first, then those subkeys.
    CheckC(gpgme_op_setexpire(c.ctx, key, seconds, nullptr, 0), "changing the expiry");
    if (!following.empty())
        CheckC(gpgme_op_setexpire(c.ctx, key, seconds, following.c_str(), 0),
               "changing the expiry");
}

std::string GpgmeEngine::generateKey(const std::string& userId)
{
    Impl::CContext c;
    d->cContext(c);
    // Ed25519 for signing and certifying with a Curve25519 subkey for encryption; no expiry,
    // as PGP 2.6 keys had none.
    CheckC(gpgme_op_createkey(c.ctx, userId.c_str(), "future-default", 0, 0, nullptr,
                              GPGME_CREATE_NOEXPIRE),
           "key generation");
    gpgme_genkey_result_t res = gpgme_op_genkey_result(c.ctx);
    if (!res || !res->fpr)
        throw EngineError("key generation: no key was made");
    return res->fpr;
}

} // namespace pgpcompat
