// Keys: import, export, removal, certification, expiry, generation, and a look into key data.
#include "GpgmeEngine.h"

#include "Colons.h"
#include "Files.h"
#include "GpgmeInternal.h"

#include <gpgme++/data.h>
#include <gpgme++/importresult.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace pgpcompat {

using namespace detail;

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

    // gpg on outside key data, within bounds: a key file of a few hundred bytes can unpack into
    // millions of packets, which gpg would hold and compare for minutes and gigabytes. Past
    // 192 MB (and, when given, that many seconds of processor time) gpg is stopped, and what it
    // did not list counts as unreadable.
    std::vector<std::string> gpg(std::initializer_list<std::string> more, int seconds = 0) const
    {
        const std::string limits =
            (seconds > 0 ? "ulimit -t " + std::to_string(seconds) + " && " : std::string()) +
            "ulimit -v 196608 && exec \"$0\" \"$@\"";
        std::vector<std::string> args{"sh",
                                      "-c",
                                      limits,
                                      "gpg",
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
                  "--import-options", "show-only", "--import"},
                 60),
        [&](const std::string& l) {
            anySecret = anySecret || l.rfind("sec:", 0) == 0 || l.rfind("ssb:", 0) == 0;
            parser.line(l);
        },
        in.fd());
    parser.finish();
    if (r.status < 0)
        throw EngineError("key data: gpg was stopped at its bounds");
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
