// The engine's state behind every operation: GPGME contexts with the passphrase hook, and what
// kind of message a file holds.
#include "GpgmeEngine.h"

#include "AgentCache.h"
#include "GpgmeInternal.h"

#include <gpgme++/data.h>
#include <gpgme++/global.h>
#include <gpgme++/keylistresult.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

namespace pgpcompat {

using namespace detail;

namespace {

// GPGME's C passphrase callback. hook is the engine's PassphraseSource, and a source that gives no
// passphrase cancels the operation.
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
    // gpgme_io_write may write only part of the line, so the loop goes on until the whole line and
    // its newline are sent.
    while (left > 0) {
        const ssize_t n = gpgme_io_write(fd, buf, left);
        if (n <= 0)
            return gpgme_error_from_syserror();
        buf += n;
        left -= static_cast<size_t>(n);
    }
    // The copy is overwritten with zeros once sent; the early returns above leave it as it was.
    std::fill(line.begin(), line.end(), '\0');
    return 0;
}

std::once_flag g_init;

} // namespace

void GpgmeEngine::Impl::init()
{
    // This runs once per process, so only the home of the first engine to call init is set in
    // GNUPGHOME.
    std::call_once(g_init, [this] {
        // GPGME's global flags take effect only before the library is initialised, hence this
        // order.
        gpgme_set_global_flag("disable-gpgconf", "1");
        // The home goes to gpg through the environment: setting it in GPGME's engine
        // information would make GPGME run gpg once more to check its version.
        setenv("GNUPGHOME", home.c_str(), 1);
        GpgME::initializeLibrary();
    });
}

std::unique_ptr<GpgME::Context> GpgmeEngine::Impl::context()
{
    init();
    auto ctx = GpgME::Context::create(GpgME::OpenPGP);
    if (!ctx)
        throw EngineError("cannot start GnuPG through GPGME");
    ctx->setPinentryMode(GpgME::Context::PinentryLoopback);
    // PGP never kept a conventional passphrase; neither does the agent for us.
    ctx->setFlag("no-symkey-cache", "1");
    // The C++ contexts get their passphrase through provider, the C contexts of cContext through
    // the callback on passphrases.
    ctx->setPassphraseProvider(&provider);
    return ctx;
}

void GpgmeEngine::Impl::cContext(CContext& c)
{
    init();
    CheckC(gpgme_new(&c.ctx), "GPGME");
    gpgme_set_ctx_flag(c.ctx, "no-symkey-cache", "1");
    CheckC(gpgme_set_pinentry_mode(c.ctx, GPGME_PINENTRY_MODE_LOOPBACK), "GPGME");
    gpgme_set_passphrase_cb(c.ctx, &CPassphrase, &passphrases);
}

GpgME::Key GpgmeEngine::Impl::keyByFingerprint(GpgME::Context& ctx, const std::string& fpr,
                                               bool secret)
{
    GpgME::Error e;
    GpgME::Key k = ctx.key(fpr.c_str(), e, secret);
    if (e || k.isNull())
        throw EngineError("key " + fpr + " not found",
                          e ? Code(e) : static_cast<unsigned>(GPG_ERR_NOT_FOUND));
    return k;
}

void GpgmeEngine::Impl::noteUnlocking(const std::string& hint)
{
    // The hint starts with the key id, up to its first space. An empty id, or a failing lookup
    // below, is skipped quietly so unlocking still goes on.
    const std::string keyId = hint.substr(0, hint.find(' '));
    if (keyId.empty())
        return;
    gpgme_ctx_t c = nullptr;
    if (gpgme_new(&c) != 0)
        return;
    gpgme_key_t key = nullptr;
    if (gpgme_get_key(c, keyId.c_str(), &key, 1) == 0 && key) {
        std::vector<std::string> grips;
        // The keygrips of every subkey are noted, since the hint does not say which subkey is
        // being unlocked.
        for (gpgme_subkey_t sub = key->subkeys; sub; sub = sub->next) {
            if (sub->keygrip)
                grips.emplace_back(sub->keygrip);
        }
        NoteUnlockedKeygrips(grips);
        gpgme_key_unref(key);
    }
    gpgme_release(c);
}

void GpgmeEngine::Impl::fillSigners(SignatureCheck* checks, size_t count)
{
    const auto upper = [](std::string text) {
        for (char& ch : text)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return text;
    };
    // A set drops duplicate signers, and ids are upper-cased so they match the map keys regardless
    // of case.
    std::set<std::string> wanted;
    for (size_t i = 0; i < count; ++i)
        if (!checks[i].signerKeyId.empty() && checks[i].result != SignatureCheck::MissingKey)
            wanted.insert(upper(checks[i].signerKeyId));
    if (wanted.empty())
        return;
    std::vector<const char*> patterns;
    for (const std::string& w : wanted)
        patterns.push_back(w.c_str());
    // The pattern list must end with a null pointer. Its strings point into wanted, which outlives
    // the listing.
    patterns.push_back(nullptr);
    // Each key under the fingerprints and key ids of its primary key and subkeys.
    std::map<std::string, GpgME::Key> keys;
    auto ctx = context();
    // startKeyListing returns an error that is false on success. On failure no keys are found and
    // the checks stay as they were.
    if (!ctx->startKeyListing(patterns.data(), false)) {
        for (;;) {
            GpgME::Error e;
            const GpgME::Key k = ctx->nextKey(e);
            if (e || k.isNull())
                break;
            for (const GpgME::Subkey& sub : k.subkeys()) {
                // emplace keeps the first key stored under a fingerprint or id, so a later key
                // sharing one does not replace it.
                keys.emplace(upper(Str(sub.fingerprint())), k);
                keys.emplace(upper(Str(sub.keyID())), k);
            }
        }
        ctx->endKeyListing();
    }
    for (size_t i = 0; i < count; ++i) {
        SignatureCheck& c = checks[i];
        if (c.signerKeyId.empty() || c.result == SignatureCheck::MissingKey)
            continue;
        const auto found = keys.find(upper(c.signerKeyId));
        if (found == keys.end())
            continue;
        const GpgME::Key& k = found->second;
        if (k.numUserIDs() > 0)
            c.signerUid = Str(k.userID(0).id());
        // The signature names the key that made it, a subkey perhaps.
        const std::string signing = c.signerKeyId;
        c.fingerprint = Str(k.primaryFingerprint());
        // Only a full fingerprint is as long as the primary one. A subkey's 40-hex fingerprint
        // that differs from the primary's is kept as subkeyFingerprint, while a 16-character key
        // id never is.
        if (signing.size() == c.fingerprint.size() && upper(signing) != upper(c.fingerprint))
            c.subkeyFingerprint = signing;
        // signerKeyId is replaced by the primary key's id, after signing has kept the original.
        c.signerKeyId = Str(k.keyID());
    }
}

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
    // false: the data is not copied, so head must outlive data.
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

} // namespace pgpcompat
