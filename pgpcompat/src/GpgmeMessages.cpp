// Messages: encryption and signing, decryption, signature checks.
#include "GpgmeEngine.h"

#include "GpgmeInternal.h"

#include <gpgme++/data.h>
#include <gpgme++/decryptionresult.h>
#include <gpgme++/encryptionresult.h>
#include <gpgme++/signingresult.h>
#include <gpgme++/verificationresult.h>

#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace pgpcompat {

using namespace detail;

namespace {

// Turns GPGME's verdict into a SignatureCheck: the signer is named by the fingerprint GPGME
// reports, and the key's trust comes from the signature's validity.
SignatureCheck ToCheck(const GpgME::Signature& sig)
{
    SignatureCheck c;
    c.signerKeyId = Str(sig.fingerprint());
    c.created = sig.creationTime();
    const unsigned code = Code(sig.status());
    // The expiry and revocation flags only qualify the verdict: each of these cases is still
    // reported as Good below.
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
    // An expired signature, an expired key or a revoked key still counts as a mathematically good
    // signature. Any status not named here becomes Error, with GPGME's text in detail.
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

// Owns a C data object on a file descriptor, for encrypt, which works through the C API, and
// releases it on scope exit.
struct RawData
{
    gpgme_data_t d = nullptr;
    explicit RawData(int fd)
    {
        if (gpgme_data_new_from_fd(&d, fd) != 0 || !d)
            throw EngineError("GPGME: cannot use the file");
        // 262144 bytes is a 256 KB buffer, the same size FdData and BoundedData use.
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
    // written counts only the bytes that reached fd; after a rewind the caller must reset it.
    int fd = -1;
    std::uint64_t written = 0;
    OutputBound* bound = nullptr;
    // asked makes allowMore be called at most once per sink; refused records that a write was
    // turned away, so checkBound can name the failure.
    bool asked = false;
    bool refused = false;

    // A chunk is refused whole before any of its bytes are written. For example, with a limit of
    // 1000, written at 900 and a 200-byte chunk, 1100 exceeds 1000, so allowMore is asked; if it
    // declines, nothing of the 200 bytes is written and GPGME sees -1 with EFBIG.
    static ssize_t Write(void* handle, const void* buffer, size_t size)
    {
        auto* sink = static_cast<BoundedSink*>(handle);
        OutputBound& b = *sink->bound;
        if (b.limit != 0 && sink->written + size > b.limit) {
            if (!sink->asked) {
                sink->asked = true;
                // A yes sets the shared bound's limit to 0, meaning no limit, so later output and
                // a second decryption pass are no longer bounded.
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
        // Short writes and EINTR are retried until the whole chunk is written; any other failure
        // returns -1 without counting the partial bytes.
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
    // Passes the seek straight to the descriptor, so the output position follows fd itself.
    static off_t Seek(void* handle, off_t offset, int whence)
    {
        return ::lseek(static_cast<BoundedSink*>(handle)->fd, offset, whence);
    }
};

GpgME::Data BoundedData(BoundedSink& sink)
{
    // There is no read or release callback: the sink is output only and belongs to the caller, so
    // it must outlive the returned data object.
    static gpgme_data_cbs callbacks{nullptr, &BoundedSink::Write, &BoundedSink::Seek, nullptr};
    gpgme_data_t d = nullptr;
    if (gpgme_data_new_from_cbs(&d, &callbacks, &sink) != 0 || !d)
        throw EngineError("GPGME: cannot use the file");
    gpgme_data_set_flag(d, "io-buffer-size", "262144");
    return GpgME::Data(d);
}

} // namespace

// Written against the C API: it takes the recipients as fingerprints, so GPGME need not look
// each key up with another gpg run first.
void GpgmeEngine::encrypt(const EncryptRequest& r, int inFd, int outFd)
{
    // Only plain encryption to keys, or storing without encryption, takes the direct gpg path;
    // anything that signs or uses a passphrase goes through GPGME.
    if (!r.sign && !r.symmetric) {
        // Public-key encryption (or plain armouring) needs no secret. gpg then reads and writes
        // the files itself: through GPGME every byte would pass our process in pipes, which on
        // a busy machine costs a good part of gpg's own time.
        std::vector<std::string> args{"gpg", "--homedir", d->home, "--batch", "--no-tty"};
        // With no recipients and no symmetric mode, the input is only wrapped in a literal packet,
        // armoured if asked.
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
        // gpg writes to its standard output, which GpgRun connects to outFd.
        args.insert(args.end(), {"--output", "-"});
        GpgRun run(args, inFd, outFd);
        if (run.wait() != 0)
            throw EngineError((r.recipients.empty() ? "armouring: " : "encryption: ") +
                              run.messages());
        return;
    }
    Impl::CContext c;
    d->cContext(c);
    // A clear-signed message is always armoured and in text mode, whatever armor and text say.
    gpgme_set_armor(c.ctx, r.armor || r.clearSign);
    gpgme_set_textmode(c.ctx, r.text || r.clearSign);
    RawData in(inFd), out(outFd);
    if (!r.literalName.empty())
        gpgme_data_set_file_name(in.d, r.literalName.c_str());
    // Without a named signer, no signer is added and GPGME's default signing key applies.
    if (r.sign && !r.signer.empty())
        CheckC(gpgme_signers_add(c.ctx, c.key(r.signer, true)), "signing key");

    const bool encrypting = r.symmetric || !r.recipients.empty();
    if (!encrypting) {
        // detached takes precedence over clearSign when both are set.
        const gpgme_sig_mode_t mode = r.detached    ? GPGME_SIG_MODE_DETACH
                                      : r.clearSign ? GPGME_SIG_MODE_CLEAR
                                                    : GPGME_SIG_MODE_NORMAL;
        CheckC(gpgme_op_sign(c.ctx, in.d, out.d, mode), "signing");
        gpgme_sign_result_t res = gpgme_op_sign_result(c.ctx);
        // A sign call can succeed while producing no signature, so the result is checked for
        // rejected signers and for the presence of a signature.
        if (!res || res->invalid_signers || !res->signatures)
            throw EngineError("signing: no usable secret key");
        return;
    }
    std::string recipients;
    // The extended encrypt calls take recipients as one newline-separated string.
    for (const std::string& fpr : r.recipients)
        recipients += fpr + "\n";
    unsigned flags = GPGME_ENCRYPT_ALWAYS_TRUST;
    if (r.symmetric)
        flags |= GPGME_ENCRYPT_SYMMETRIC;
    // A null recipient list with the symmetric flag means passphrase-only encryption.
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
    // An invalid recipient is reported even though the encrypt call itself did not fail.
    if (res && res->invalid_recipients)
        throw EngineError("encryption: a recipient key cannot be used");
}

DecryptOutcome GpgmeEngine::decrypt(int inFd, int outFd, bool signedOnly, bool allowNoIntegrity)
{
    DecryptOutcome outcome;
    GpgME::VerificationResult verification;
    BoundedSink sink;
    sink.fd = outFd;
    // sink.bound points at the engine's own bound, so a lifted limit persists beyond this call.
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
        // This runs before Check, so a refused output is reported as OutputTooLargeError and not
        // as GPGME's write error.
        checkBound();
        Check(verification.error(), "signature check");
        outcome.fileName = Str(verification.fileName());
    } else {
        auto ctx = d->context();
        GpgME::Data in = FdData(inFd);
        GpgME::Data out = BoundedData(sink);
        auto res = ctx->decryptAndVerify(in, out);
        checkBound();
        // Set even when decryption fails later; the Check further down decides whether the outcome
        // is returned.
        outcome.wasEncrypted = true;
        outcome.cipher = Str(res.first.symkeyAlgo());
        // GPGME names the mode of a message without modification detection "PGPCFB".
        const std::string plainCfb = ".PGPCFB";
        // As an example, a cipher reported as "CAST5.PGPCFB" is 12 characters long and ends in the
        // 7-character suffix, so it counts as unprotected, just as a legacy no-MDC result does.
        outcome.integrityProtected =
            !res.first.isLegacyCipherNoMDC() &&
            !(outcome.cipher.size() > plainCfb.size() &&
              outcome.cipher.compare(outcome.cipher.size() - plainCfb.size(), plainCfb.size(),
                                     plainCfb) == 0);
        for (const auto& r : res.first.recipients())
            outcome.recipients.push_back(Str(r.keyID()));
        // The recipients are gathered before this point, so NoIntegrityError carries them.
        if (!outcome.integrityProtected) {
            // GnuPG refuses such a message; read it again only when the caller allows it.
            if (!allowNoIntegrity)
                throw NoIntegrityError(outcome);
            // The second pass needs seekable descriptors: the input is rewound and the output
            // emptied, so nothing from the first attempt remains.
            if (::lseek(inFd, 0, SEEK_SET) != 0 || ::ftruncate(outFd, 0) != 0 ||
                ::lseek(outFd, 0, SEEK_SET) != 0)
                throw EngineError("decryption: cannot read the message again");
            auto again = d->context();
            again->setFlag("ignore-mdc-error", "1");
            // The byte count starts again for the second pass, but asked stays set, so the caller
            // is not asked a second time.
            sink.written = 0;
            GpgME::Data in2 = FdData(inFd);
            GpgME::Data out2 = BoundedData(sink);
            res = again->decryptAndVerify(in2, out2);
            checkBound();
            // The cipher name from the first pass is kept when the second pass reports none.
            if (const char* algo = res.first.symkeyAlgo())
                outcome.cipher = algo;
        }
        // Only the final pass's error counts; a failed first pass without integrity protection is
        // superseded by the second.
        Check(res.first.error(), "decryption");
        outcome.fileName = Str(res.first.fileName());
        verification = res.second;
    }
    for (const GpgME::Signature& sig : verification.signatures())
        outcome.signatures.push_back(ToCheck(sig));
    // All signers are completed in one pass, which matters when a message repeats signatures many
    // times.
    d->fillSigners(outcome.signatures.data(), outcome.signatures.size());
    return outcome;
}

SignatureCheck GpgmeEngine::verifyDetached(int signatureFd, int dataFd)
{
    auto ctx = d->context();
    GpgME::Data sig = FdData(signatureFd);
    GpgME::Data data = FdData(dataFd);
    const GpgME::VerificationResult res = ctx->verifyDetachedSignature(sig, data);
    Check(res.error(), "signature check");
    // A detached signature file with no signature fails with GPG_ERR_NO_DATA; when there are
    // several, only the first is reported.
    if (res.numSignatures() == 0)
        throw EngineError("signature check: the file holds no signature", GPG_ERR_NO_DATA);
    SignatureCheck c = ToCheck(res.signature(0));
    d->fillSigner(c);
    return c;
}

} // namespace pgpcompat
