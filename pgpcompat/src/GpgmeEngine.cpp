#include "GpgmeEngine.h"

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

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <mutex>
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

extern "C" char** environ;

} // namespace

struct GpgmeEngine::Impl
{
    std::string home;
    PassphraseSource passphrases;
    Provider provider{&passphrases};

    // GPGME starts a few helper programs to learn about the installation; only the commands
    // that need it pay for that.
    void init()
    {
        std::call_once(g_init, [this] {
            gpgme_set_global_flag("disable-gpgconf", "1");
            GpgME::initializeLibrary();
            gpgme_set_engine_info(GPGME_PROTOCOL_OpenPGP, nullptr, home.c_str());
        });
    }

    std::unique_ptr<GpgME::Context> context()
    {
        init();
        auto ctx = GpgME::Context::create(GpgME::OpenPGP);
        if (!ctx)
            throw EngineError("cannot start GnuPG through GPGME");
        ctx->setPinentryMode(GpgME::Context::PinentryLoopback);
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
        context(); // initialises the library
        CheckC(gpgme_new(&c.ctx), "GPGME");
        CheckC(gpgme_ctx_set_engine_info(c.ctx, GPGME_PROTOCOL_OpenPGP, nullptr, home.c_str()),
               "GPGME");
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
            c.signerKeyId = Str(k.keyID());
        }
    }
};

GpgmeEngine::GpgmeEngine(const std::string& home, PassphraseSource passphrases)
    : d(new Impl{home, std::move(passphrases)})
{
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

// The listing runs gpg directly and reads its colon format: the key listing is what users wait
// for most, and this way it costs one gpg run, like gpg's own listing.
void GpgmeEngine::listKeys(const std::string& pattern, bool secretOnly, bool withSignatures,
                           const std::function<bool(const KeyRecord&)>& onKey)
{
    std::vector<std::string> args{"gpg",
                                  "--homedir",
                                  d->home,
                                  "--batch",
                                  "--no-tty",
                                  "--with-colons",
                                  "--fixed-list-mode",
                                  "--with-fingerprint"};
    if (secretOnly)
        args.push_back("--list-secret-keys");
    else if (withSignatures)
        args.push_back("--check-sigs");
    else
        args.push_back("--list-keys");
    if (!pattern.empty()) {
        args.push_back("--");
        args.push_back(pattern);
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw EngineError("key listing: cannot make a pipe");
    char errName[] = "/tmp/pgpcompat-err.XXXXXX";
    const int errFd = mkostemp(errName, O_CLOEXEC);
    if (errFd >= 0)
        unlink(errName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "gpg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        if (errFd >= 0)
            close(errFd);
        throw EngineError(std::string("key listing: cannot start gpg: ") + std::strerror(rc));
    }

    ColonParser parser(onKey);
    FILE* in = fdopen(out[0], "r");
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, in)) > 0) {
        if (line[n - 1] == '\n')
            line[--n] = '\0';
        parser.line(std::string(line, static_cast<size_t>(n)));
    }
    free(line);
    fclose(in);
    parser.finish();
    int status = 0;
    waitpid(pid, &status, 0);

    std::string errText;
    if (errFd >= 0) {
        lseek(errFd, 0, SEEK_SET);
        char buf[4096];
        ssize_t r;
        while ((r = read(errFd, buf, sizeof buf)) > 0 && errText.size() < 65536)
            errText.append(buf, static_cast<size_t>(r));
        close(errFd);
    }
    // gpg exits with 2 when a pattern matches nothing; that is an empty result, not a failure.
    const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    const bool nothingFound = errText.find("No public key") != std::string::npos ||
                              errText.find("No secret key") != std::string::npos || errText.empty();
    if (failed && !nothingFound && !parser.stopped())
        throw EngineError("key listing: " + errText);
}

void GpgmeEngine::encrypt(const EncryptRequest& r, int inFd, int outFd)
{
    auto ctx = d->context();
    ctx->setArmor(r.armor || r.clearSign);
    ctx->setTextMode(r.text || r.clearSign);
    GpgME::Data in(inFd);
    GpgME::Data out(outFd);
    if (!r.literalName.empty())
        in.setFileName(r.literalName.c_str());

    std::vector<GpgME::Key> recipients;
    for (const std::string& fpr : r.recipients)
        recipients.push_back(d->keyByFingerprint(*ctx, fpr, false));
    if (r.sign && !r.signer.empty())
        Check(ctx->addSigningKey(d->keyByFingerprint(*ctx, r.signer, true)), "signing key");

    const bool encrypting = r.symmetric || !recipients.empty();
    unsigned flags = GpgME::Context::AlwaysTrust;
    if (r.symmetric)
        flags |= GpgME::Context::Symmetric;
    const auto eflags = static_cast<GpgME::Context::EncryptionFlags>(flags);

    if (!encrypting) {
        const GpgME::SignatureMode mode = r.detached    ? GpgME::Detached
                                          : r.clearSign ? GpgME::Clearsigned
                                                        : GpgME::NormalSignatureMode;
        const GpgME::SigningResult res = ctx->sign(in, out, mode);
        Check(res.error(), "signing");
        if (res.invalidSigningKeys().size() > 0 || res.createdSignatures().empty())
            throw EngineError("signing: no usable secret key");
        return;
    }
    if (r.sign) {
        const auto res = ctx->signAndEncrypt(recipients, in, out, eflags);
        Check(res.first.error(), "signing");
        Check(res.second.error(), "encryption");
        if (res.first.createdSignatures().empty())
            throw EngineError("signing: no usable secret key");
        return;
    }
    const GpgME::EncryptionResult res = ctx->encrypt(recipients, in, out, eflags);
    Check(res.error(), "encryption");
    if (!res.invalidEncryptionKeys().empty())
        throw EngineError("encryption: a recipient key cannot be used");
}

DecryptOutcome GpgmeEngine::decrypt(int inFd, int outFd, bool signedOnly)
{
    auto ctx = d->context();
    GpgME::Data in(inFd);
    GpgME::Data out(outFd);
    DecryptOutcome outcome;
    GpgME::VerificationResult verification;
    if (signedOnly) {
        verification = ctx->verifyOpaqueSignature(in, out);
        Check(verification.error(), "signature check");
        outcome.fileName = Str(verification.fileName());
    } else {
        const auto res = ctx->decryptAndVerify(in, out);
        Check(res.first.error(), "decryption");
        outcome.wasEncrypted = true;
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
    GpgME::Data sig(signatureFd);
    GpgME::Data data(dataFd);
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
