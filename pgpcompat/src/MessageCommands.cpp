/*
 * Encrypts, signs or only armours a file, and decrypts or verifies a message, with output written
 * through AtomicOutput so a named file appears only once it is complete. EncryptSign builds an
 * EncryptRequest from the operation and the configuration, resolves the recipients and the signer
 * through the Session, and hands both descriptors to the engine. Process reads the first 64 KiB of
 * the input and lets engine.identify pick the path: a detached signature check, armouring alone,
 * or decryption by the legacy reader or the engine. The head is read first and the descriptor
 * rewound, which is why standard input is spooled to a seekable file first. Signature verdicts go
 * through ReportSignature, whose return values are ORed into the exit status.
 */
#include "App.h"
#include "Commands.h"

#include "Files.h"
#include "LegacyCommands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace pgpcompat {

namespace {

// Owns a descriptor and closes it once; copying is deleted, so two owners cannot close the same
// descriptor.
class Fd
{
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        // Only descriptors above 2 are closed, so wrapping STDIN_FILENO or STDOUT_FILENO never
        // closes a standard stream.
        if (fd_ > STDERR_FILENO)
            close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A missing file and other open errors get different messages; a directory opens read-only without
// error, so it is caught by fstat and closed before throwing.
int OpenInput(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            throw std::runtime_error("Input file '" + path + "' does not exist.");
        throw std::runtime_error("Cannot open input file '" + path + "': " + std::strerror(errno));
    }
    struct stat st
    {
    };
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        throw std::runtime_error("Input '" + path + "' is a directory, not a file.");
    }
    return fd;
}

// Loops because read may return fewer bytes than asked; stops at end of file or error, so a short
// file gives a short head.
std::string ReadHead(int fd, size_t n)
{
    std::string head(n, '\0');
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, head.data() + got, n - got);
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    head.resize(got);
    // Rewinds so the engine or legacy reader that gets this descriptor next reads from byte 0; on
    // a pipe this seek does nothing, hence SpoolStdin.
    lseek(fd, 0, SEEK_SET);
    return head;
}

// Standard input copied to an unnamed file, so it can be looked at and then read again.
int SpoolStdin()
{
    std::string path = ScratchTemplate("pgpcompat-in");
    const int fd = mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error(std::string("Cannot buffer standard input: ") +
                                 std::strerror(errno));
    // Unlinked at once: the open descriptor keeps the data, and no named copy of the input is left
    // behind when the process ends.
    unlink(path.c_str());
    char buf[1 << 16];
    while (true) {
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0)
            break;
        if (write(fd, buf, static_cast<size_t>(n)) != n) {
            close(fd);
            throw std::runtime_error("Cannot buffer standard input.");
        }
    }
    // Rewound so ReadHead and then the decryption read from the start.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string SignatureTime(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d GMT", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min);
    return buf;
}

// PGP's line naming when and with which key a signature was made. GnuPG cannot read the time of
// a signature that does not match; then the line names none.
std::string SignatureMade(std::time_t t, const std::string& keyId)
{
    // A time of 0 or below means the engine had none, as for a signature that does not match.
    if (t <= 0)
        return "Signature made at an unknown time using key ID " + keyId;
    return "Signature made " + SignatureTime(t) + " using key ID " + keyId;
}

std::string ShortOf(const std::string& keyId)
{
    // Keeps the last 8 hex digits, upper case: "0123456789abcdef" gives "89ABCDEF"; shorter ids
    // are only upper-cased.
    return keyId.size() >= 8 ? Upper(keyId.substr(keyId.size() - 8)) : Upper(keyId);
}

void AddComment(const std::string& path, const std::string& comment)
{
    // Rewrites the temporary output in place, before AtomicOutput commits it, so the final file
    // gets the comment or nothing.
    const std::string armored = ReadWholeFile(path, static_cast<size_t>(-1));
    const std::string with = InsertArmorComment(armored, comment);
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        throw std::runtime_error("Cannot rewrite '" + path + "': " + std::strerror(errno));
    const char* p = with.data();
    size_t left = with.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n <= 0) {
            close(fd);
            throw std::runtime_error("Cannot rewrite '" + path + "'.");
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    close(fd);
}

} // namespace

std::uint64_t DecryptionOutputLimit(std::uint64_t inputSize)
{
    // Real files compress far less than 256:1 (text 3-10:1, logs rarely 50:1); a message that
    // expands more is near-uniform data, which is how a compression bomb is made. The floor
    // keeps any ordinary message whole.
    const std::uint64_t floor = std::uint64_t(64) << 20;
    const std::uint64_t ratio = 256;
    // If inputSize * 256 would overflow 64 bits, 0 is returned instead of a wrapped product.
    if (inputSize > (std::numeric_limits<std::uint64_t>::max() / ratio))
        return 0;
    // Examples: 100 KiB of input gives 25 MiB, below the floor, so 64 MiB; 1 MiB gives 256 MiB.
    return std::max(floor, inputSize * ratio);
}

int EncryptSign(Session& s, const Operation& op)
{
    const bool armor = op.armor.value_or(s.ctx.config.armor);
    const bool text = op.text.value_or(s.ctx.config.textMode);
    // In filter mode the message comes from standard input and every name is a recipient.
    const bool useStdin = op.filter;
    if (op.files.empty() && !useStdin)
        throw Failure{"No input file given."};
    const std::string input = useStdin ? std::string() : op.files.front();
    if (op.wipe && !useStdin && IsKeyRingName(input))
        throw Failure{"'" + input + "' is a key ring; it is never wiped. Nothing was done."};
    // Without filter mode files[0] is the input and the recipients follow it.
    const size_t firstRecipient = useStdin ? 0 : 1;

    EncryptRequest req;
    req.symmetric = op.conventional;
    req.sign = op.sign;
    // A detached signature exists only when signing without encrypting; clear-signing is likewise
    // only for plain signing, and yields to -b when both are asked.
    req.detached = op.sign && op.detached && !op.encrypt && !op.conventional;
    req.clearSign = op.sign && op.clearSign && !op.encrypt && !op.conventional && !req.detached;
    req.armor = armor;
    req.text = text;
    if (op.eyesOnly)
        req.literalName = "_CONSOLE";
    else if (!useStdin)
        req.literalName = BaseName(input);

    Fd in(useStdin ? STDIN_FILENO : OpenInput(input));

    if (op.encrypt) {
        if (op.files.size() <= firstRecipient)
            throw Failure{"No recipient given. Name the recipients' key ids or user ids after the "
                          "input file."};
        // Recipients are kept by fingerprint without repeats, so a key named twice, by id and by
        // user id, is encrypted to once.
        for (size_t i = firstRecipient; i < op.files.size(); ++i) {
            const KeyRecord key = s.findKey(op.files[i], false, Session::Purpose::Encrypt);
            s.acceptUncertified(op, key);
            if (std::find(req.recipients.begin(), req.recipients.end(), key.fingerprint) ==
                req.recipients.end())
                req.recipients.push_back(key.fingerprint);
        }
    }
    if (op.sign) {
        if (const auto user = s.defaultUser(op))
            req.signer = s.findKey(*user, true, Session::Purpose::Sign).fingerprint;
    }

    // Without -o only filter mode writes to standard output; "-o -" forces it in any mode.
    const bool toStdout = !op.output ? useStdin : *op.output == "-";
    std::string output;
    if (!toStdout) {
        if (op.output)
            output = *op.output;
        else
            output = ReplaceExtension(input, req.detached               ? (armor ? ".asc" : ".sig")
                                             : (armor || req.clearSign) ? ".asc"
                                                                        : ".pgp");
        s.confirmOverwrite(op, output);
    }

    const std::string comment = op.comment ? *op.comment : s.ctx.config.comment.value_or("");
    const bool armored = armor || req.clearSign;
    if (toStdout) {
        s.engine.encrypt(req, in.get(), STDOUT_FILENO);
    } else {
        // No armour comment is added on standard output, since the data has already gone out by
        // then.
        AtomicOutput out(output, false);
        s.engine.encrypt(req, in.get(), out.fd());
        if (armored && !comment.empty())
            AddComment(out.temporaryPath(), comment);
        out.commit();
        if (req.detached)
            s.err << "Signature file: " << output << "\n";
        else if (armored)
            s.err << "Transport armor file: " << output << "\n";
        else
            s.err << "Ciphertext file: " << output << "\n";
    }

    // Wiping comes after commit, so a wipe failure leaves the finished output in place and only
    // reports the input left unwiped.
    if (op.wipe && !useStdin) {
        const std::string why = WipeFile(input);
        if (!why.empty())
            throw Failure{"Output written, but input file '" + input +
                          "' could not be wiped: " + why};
        s.err << "File " << input << " wiped and deleted.\n";
    }
    return 0;
}

std::string InsertArmorComment(const std::string& armored, const std::string& comment)
{
    // Control characters are dropped so the comment stays one armour header line; a comment of
    // only such characters changes nothing.
    std::string clean;
    for (unsigned char c : comment)
        if (c >= 0x20 && c != 0x7f)
            clean += static_cast<char>(c);
    if (clean.empty())
        return armored;
    std::string out;
    out.reserve(armored.size() + 64);
    size_t pos = 0;
    while (pos < armored.size()) {
        auto nl = armored.find('\n', pos);
        const size_t end = nl == std::string::npos ? armored.size() : nl + 1;
        const std::string_view line(armored.data() + pos, end - pos);
        out.append(line);
        // Every BEGIN line gets the comment right after it except the clear-signed header, so in
        // clear-signed output only the signature block gets one.
        if (line.rfind("-----BEGIN PGP ", 0) == 0 &&
            line.rfind("-----BEGIN PGP SIGNED MESSAGE-----", 0) != 0) {
            // The comment keeps the line ending of the BEGIN line: after "-----BEGIN PGP
            // MESSAGE-----\r\n" it is written with "\r\n".
            const bool crlf = line.size() >= 2 && line[line.size() - 2] == '\r';
            // A BEGIN line at the very end without a newline gets one, so the comment starts a
            // line of its own.
            if (nl == std::string::npos)
                out += '\n';
            out += "Comment: " + clean + (crlf ? "\r\n" : "\n");
        }
        pos = end;
    }
    return out;
}

namespace {

// "-a FILE" on a file that is not PGP data: the file in ASCII armour, neither encrypted nor signed.
int ArmorOnly(Session& s, const Operation& op, const std::string& input, int inFd)
{
    EncryptRequest req;
    req.armor = true;
    req.text = op.text.value_or(s.ctx.config.textMode);
    req.literalName = BaseName(input);
    const std::string output = op.output ? *op.output : ReplaceExtension(input, ".asc");
    s.confirmOverwrite(op, output);
    AtomicOutput out(output, false);
    s.engine.encrypt(req, inFd, out.fd());
    const std::string comment = op.comment ? *op.comment : s.ctx.config.comment.value_or("");
    if (!comment.empty())
        AddComment(out.temporaryPath(), comment);
    out.commit();
    s.err << "Transport armor file: " << output << "\n";
    return 0;
}

int ReportSignature(const SignatureCheck& c, std::ostream& to)
{
    // Without a user id the signer is named by short key id.
    const std::string who = c.signerUid.empty() ? "key ID " + ShortOf(c.signerKeyId) : c.signerUid;
    // What a PGP 2.x signature is worth goes with every verdict on one.
    if (c.legacy && (c.result == SignatureCheck::Good || c.result == SignatureCheck::Bad))
        to << kLegacySignatureNote << "\n";
    switch (c.result) {
    case SignatureCheck::Good:
        to << "Good signature from user \"" << who << "\".\n";
        to << SignatureMade(c.created, ShortOf(c.signerKeyId)) << "\n";
        if (c.keyRevoked)
            to << "WARNING: The signing key has been revoked.\n";
        else if (c.keyExpired)
            to << "WARNING: The signing key has expired.\n";
        // Only Marginal, Full and Ultimate validity spare the uncertified-key warning; every other
        // validity prints it.
        if (c.validity != Validity::Full && c.validity != Validity::Ultimate &&
            c.validity != Validity::Marginal)
            to << "\nWARNING:  Because this public key is not certified with a trusted\n"
                  "signature, it is not known with high confidence that this public key\n"
                  "actually belongs to: \""
               << who << "\".\n";
        to.flush();
        return 0;
    // Good returns 0; Bad, MissingKey and Error return 1, which Process ORs into its exit status.
    case SignatureCheck::Bad:
        to << "WARNING: Bad signature, doesn't match file contents!\n\n";
        to << "Bad signature from user \"" << who << "\".\n";
        to << SignatureMade(c.created, ShortOf(c.signerKeyId)) << "\n";
        to.flush();
        return 1;
    case SignatureCheck::MissingKey:
        to << "Key matching expected Key ID " << ShortOf(c.signerKeyId)
           << " not found in the key ring.\n";
        to << "WARNING: Can't find the right public key-- can't check signature integrity.\n";
        to.flush();
        return 1;
    case SignatureCheck::Error:
        to << "Signature could not be checked: " << c.detail << "\n";
        to.flush();
        return 1;
    }
    return 1;
}

int CheckDetached(Session& s, const Operation& op, const std::string& sigFile,
                  const std::string& dataFile)
{
    (void)op;
    Fd sig(OpenInput(sigFile));
    Fd data(OpenInput(dataFile));
    s.err << "File '" << sigFile << "' has signature, text is in file '" << dataFile << "'.\n";
    s.err.flush();
    s.status.operation = "detached";
    // The first 64 KiB of the signature decide the reader; the legacy reader takes file names, the
    // engine the open descriptors, which ReadHead has rewound.
    const SignatureCheck c = ReadsAsLegacy(s, ReadHead(sig.get(), 64 * 1024))
                                 ? s.legacy().verifyDetached(sigFile, dataFile)
                                 : s.engine.verifyDetached(sig.get(), data.get());
    s.status.signatures.push_back(c);
    return ReportSignature(c, s.out);
}

} // namespace

int Process(Session& s, const Operation& op)
{
    // Standard input is used only in filter mode with no file named.
    const bool useStdin = op.files.empty() && op.filter;
    if (op.files.empty() && !useStdin)
        throw Failure{"No input file given."};
    // Two names or more are always SIGFILE DATAFILE; names after the second are not used.
    if (op.files.size() >= 2)
        return CheckDetached(s, op, op.files[0], op.files[1]);

    const std::string input = useStdin ? std::string("(standard input)") : op.files.front();
    Fd in(useStdin ? SpoolStdin() : OpenInput(input));
    const std::string head = ReadHead(in.get(), 64 * 1024);

    const MessageKind kind = s.engine.identify(head);
    if (kind == MessageKind::Key)
        throw Failure{"'" + input + "' holds keys, not a message. Add them with -ka."};
    if (kind == MessageKind::DetachedSignature) {
        if (useStdin)
            throw Failure{"A detached signature needs its signed file: give both file names."};
        // The signed file's name is the signature's name without its extension, e.g.
        // "report.txt.sig" to "report.txt" if DropCipherExtension strips ".sig".
        const std::string data = DropCipherExtension(input);
        if (data.empty() || !FileExists(data))
            throw Failure{"'" + input +
                          "' is a detached signature; give the signed file after "
                          "it: SIGFILE DATAFILE."};
        return CheckDetached(s, op, input, data);
    }
    if (kind == MessageKind::Other) {
        // Non-PGP data is armoured only when -a was given explicitly and the input is a named
        // file.
        if (op.armor.value_or(false) && !useStdin)
            return ArmorOnly(s, op, input, in.get());
        throw Failure{"'" + input + "' is not a cipher, signature, or key file."};
    }

    // Standard input goes to standard output unless -p asks for the stored name; -o decides
    // whenever it is given.
    const bool toStdout = op.output ? *op.output == "-" : (useStdin && !op.keepName);
    // The signature verdict goes to standard output, unless the plaintext does.
    std::ostream& verdict = toStdout ? s.err : s.out;

    // Checked before anything is written: with -p the stored name comes from the sender, and it
    // must not land among key rings or configuration.
    if (op.keepName && !op.output && !toStdout) {
        // The stored name lands in the current directory: never one that PGP or GnuPG reads.
        const char* home = std::getenv("HOME");
        const std::string user = home && *home ? home : "";
        const std::vector<std::string> homes = {s.ctx.home, s.ctx.gnupgHome,
                                                user.empty() ? "" : user + "/.gnupg",
                                                user.empty() ? "" : user + "/.pgp"};
        if (IsPgpOrGnupgFolder(".", homes))
            throw Failure{"The current directory holds PGP's or GnuPG's own files (keys, "
                          "settings); -p does not restore a stored file name here. Run it in "
                          "another directory, or give an output name with -o."};
    }

    std::string output;
    std::unique_ptr<AtomicOutput> file;
    // With -p and no -o, output stays empty here; the temporary file is made as "./pgpout" and
    // renamed further down.
    if (!toStdout && op.output) {
        output = *op.output;
    } else if (!toStdout && !op.keepName) {
        output = DropCipherExtension(input);
        if (output.empty())
            throw Failure{"Cannot choose an output name for '" + input + "'; give one with -o."};
    }
    if (!output.empty())
        s.confirmOverwrite(op, output);
    // With -p the name comes from the message and is known only afterwards: the temporary file
    // is made in the current directory and renamed when the name is known.
    if (!toStdout)
        file =
            std::make_unique<AtomicOutput>(output.empty() ? std::string("./pgpout") : output, true);

    s.status.operation = kind == MessageKind::Signed ? "verify" : "decrypt";
    struct stat inputStat
    {
    };
    // If fstat fails the size counts as 0, so the limit falls to the 64 MiB floor.
    const std::uint64_t inputSize =
        fstat(in.get(), &inputStat) == 0 ? static_cast<std::uint64_t>(inputStat.st_size) : 0;
    const std::uint64_t outputLimit = DecryptionOutputLimit(inputSize);
    OutputBound bound;
    bound.limit = outputLimit;
    // The limit can be passed only on an interactive console and with a yes; limit >> 20 shows it
    // in MiB.
    bound.allowMore = [&s, inputSize](std::uint64_t limit) {
        return s.console.interactive() &&
               s.console.askYesNo("\nThe message of " + std::to_string(inputSize) +
                                  " bytes expands to more than " + std::to_string(limit >> 20) +
                                  " MB. A message made to fill the disk does this. Go on "
                                  "writing it (y/N)? ");
    };
    s.engine.setOutputBound(std::move(bound));
    DecryptOutcome outcome;
    try {
        const int outFd = toStdout ? STDOUT_FILENO : file->fd();
        // The legacy reader gets the limit and the cached pass phrases directly; the engine uses
        // the bound set just above and the +nomdc choice.
        outcome = ReadsAsLegacy(s, head)
                      ? s.legacy().decrypt(in.get(), outFd, kind == MessageKind::Signed,
                                           s.passphrases, outputLimit)
                      : s.engine.decrypt(in.get(), outFd, kind == MessageKind::Signed,
                                         op.allowNoIntegrity);
    } catch (const OutputTooLargeError& e) {
        // The failure propagates before commit, so the named output is never made.
        throw Failure{"The message expands to more than " + std::to_string(e.limit >> 20) +
                      " MB (from " + std::to_string(inputSize) +
                      " bytes); it may be made to fill the disk. Nothing was written."};
    } catch (const NoIntegrityError& e) {
        // The outcome and the refusal are recorded before the failure, so the status report still
        // says what the message was.
        s.status.message = e.outcome;
        s.status.refused = "no-integrity";
        throw Failure{"This message is not integrity protected: it may have been altered. Nothing "
                      "was decrypted; add +nomdc=on to decrypt it anyway."};
    }
    s.status.message = outcome;
    s.status.signatures = outcome.signatures;
    // PGP 2.x had no integrity protection: its messages are opened, and said to be unprotected.
    if (outcome.legacy && outcome.wasEncrypted && !outcome.integrityProtected)
        s.err << "WARNING: Not protected against changes (PGP 2.x message): it may have been "
                 "altered.\n";
    else if (outcome.wasEncrypted && !outcome.integrityProtected)
        s.err << "WARNING: This message was not integrity protected; it may have been altered.\n";

    int status = 0;
    bool bad = false;
    for (const SignatureCheck& c : outcome.signatures) {
        // Each verdict is printed; status ends as 1 if any signature was not Good.
        const int s = ReportSignature(c, verdict);
        status |= s;
        bad = bad || c.result == SignatureCheck::Bad;
    }
    // A bad signature fails before commit, so the plaintext does not reach a named file.
    if (bad)
        throw Failure{"The signature does not match; no output written."};

    // For "_CONSOLE" with standard output the text has already gone there, so only the file case
    // needs work.
    if (outcome.fileName == "_CONSOLE") {
        // Eyes only: shown, never stored.
        if (file) {
            // The whole temporary file is read back, then discarded, so the plaintext is shown but
            // never kept under a name.
            const std::string text = ReadWholeFile(file->temporaryPath(), static_cast<size_t>(-1));
            file->discard();
            s.err << "\nThis message is marked \"For your eyes only\"; it is shown here and not "
                     "saved.\n\n";
            s.err.flush();
            s.out << text;
            s.out.flush();
            s.status.plaintext = "shown";
            // The caller learns it now, not only once the reader has pressed Enter.
            if (s.settleFacts)
                s.settleFacts(status);
            // The terminal would close with the text: it stays until the reader is done.
            if (s.console.interactive())
                s.console.waitForEnter("\nPress Enter to close this window.");
        }
        return status;
    }
    // No file means the plaintext went to standard output.
    if (!file) {
        s.status.plaintext = "written";
        return status;
    }

    if (op.keepName && !op.output) {
        // Only the last component of the stored name, which may come from another system, and
        // written in the current directory (PGPPATH when started by the front end).
        const std::string& name = outcome.fileName;
        // Both separators count, so "C:\docs\note.txt" and "../../note.txt" both give "note.txt".
        const auto cut = name.find_last_of("/\\");
        output = cut == std::string::npos ? name : name.substr(cut + 1);
        if (output.empty() || output == "." || output == "..")
            throw Failure{"The message stores no usable file name; give one with -o."};
        if (!IsSafeRestoredName(output))
            throw Failure{"The message stores the file name '" + Printable(output) +
                          "', which names a key, configuration or hidden file; it is not "
                          "written. Give an output name with -o."};
        // The sender chose this name: replacing a file of the same name is asked even with
        // +force.
        s.confirmOverwrite(op, output, true);
        // Renames the temporary "./pgpout" to the name taken from the message.
        file->commitAs(output);
    } else {
        file->commit();
    }
    s.status.plaintext = "written";
    s.err << "Plaintext filename: " << output << "\n";
    return status;
}

} // namespace pgpcompat
