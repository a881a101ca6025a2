// What the parts of the GPGME engine share: error checks, the state behind the engine with its
// GPGME contexts, and gpg run directly.
#pragma once

#include "GpgmeEngine.h"

#include <gpgme++/context.h>
#include <gpgme++/error.h>
#include <gpgme++/interfaces/passphraseprovider.h>
#include <gpgme++/key.h>
#include <gpgme.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pgpcompat {

namespace detail {

inline unsigned Code(const GpgME::Error& e)
{
    return gpgme_err_code(e.encodedError());
}

[[noreturn]] inline void Throw(const GpgME::Error& e, const std::string& what)
{
    throw EngineError(what + ": " + e.asString(), Code(e));
}

inline void Check(const GpgME::Error& e, const std::string& what)
{
    if (e && !e.isCanceled())
        Throw(e, what);
    if (e.isCanceled())
        throw EngineError(what + ": cancelled", GPG_ERR_CANCELED);
}

inline void CheckC(gpgme_error_t e, const std::string& what)
{
    if (e)
        throw EngineError(what + ": " + gpgme_strerror(e), gpgme_err_code(e));
}

inline std::string Str(const char* s)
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

// gpg run directly with the given standard input and output; its messages are collected.
class GpgRun
{
public:
    // args[0] is the program: gpg, or a shell that starts it.
    GpgRun(std::vector<std::string> args, int inFd, int outFd);
    ~GpgRun();
    GpgRun(const GpgRun&) = delete;
    GpgRun& operator=(const GpgRun&) = delete;

    // Exit status, -1 when gpg did not exit normally.
    int wait();
    std::string messages() const;

private:
    pid_t pid_ = 0;
    int errFd_ = -1;
};

struct GpgResult
{
    int status = 0;
    std::string messages;
};

// Runs gpg and hands each line of its standard output, without the line end, to onLine.
// Standard input is inFd, or /dev/null.
GpgResult GpgLines(const std::vector<std::string>& args,
                   const std::function<void(const std::string&)>& onLine, int inFd = -1);

// The whole content of a file descriptor, read from its start.
std::string ReadWholeFd(int fd);

} // namespace detail

struct GpgmeEngine::Impl
{
    std::string home;
    PassphraseSource passphrases;
    GpgmeEngine::SignatureCheckCounts lastCheck{};
    detail::Provider provider{&passphrases};

    // GPGME starts a few helper programs to learn about the installation; only the commands
    // that need it pay for that.
    void init();
    std::unique_ptr<GpgME::Context> context();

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

    void cContext(CContext& c);
    GpgME::Key keyByFingerprint(GpgME::Context& ctx, const std::string& fpr, bool secret);
    // The hint begins with the long key id of the key to unlock; all of its key's keygrips are
    // noted (a fresh context: the asking one is busy).
    void noteUnlocking(const std::string& hint);
    // Completes the signer's user id from the keyring.
    void fillSigner(SignatureCheck& c) { fillSigners(&c, 1); }
    // The signers of many signatures from one key listing: a message may repeat a signature, or
    // name the same keys, thousands of times.
    void fillSigners(SignatureCheck* checks, size_t count);
};

} // namespace pgpcompat
