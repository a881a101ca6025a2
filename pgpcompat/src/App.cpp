#include "App.h"

#include "Files.h"
#include "KeyBlocks.h"
#include "KeyDetails.h"
#include "Listing.h"
#include "SecretPackets.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gpg-error.h>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace pgpcompat {

namespace {

constexpr size_t kKeyFileLimit = 64u << 20;

bool IsHex(const std::string& s)
{
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// "0x" and 8, 16 or 40 hex digits; returns the hex digits in upper case.
std::optional<std::string> HexKeyId(const std::string& spec)
{
    if (spec.size() < 3 || spec[0] != '0' || (spec[1] != 'x' && spec[1] != 'X'))
        return std::nullopt;
    const std::string hex = spec.substr(2);
    if (!IsHex(hex) || (hex.size() != 8 && hex.size() != 16 && hex.size() != 40))
        return std::nullopt;
    return Upper(hex);
}

// GnuPG's pattern for a PGP key selector: key ids as they are, anything else as a user id
// substring ("*" makes GnuPG match case-insensitive substrings, as PGP did).
std::string GnupgPattern(const std::string& spec)
{
    if (HexKeyId(spec))
        return spec;
    return "*" + spec;
}

Validity BestValidity(const KeyRecord& k)
{
    Validity best = Validity::Unknown;
    for (const UserIdRecord& u : k.userIds)
        if (!u.revoked && static_cast<int>(u.validity) > static_cast<int>(best) &&
            u.validity != Validity::Never)
            best = u.validity;
    return best;
}

bool Usable(const KeyRecord& k)
{
    return !k.revoked && !k.expired && !k.disabled;
}

class Fd
{
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ > STDERR_FILENO)
            close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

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
    if (t <= 0)
        return "Signature made at an unknown time using key ID " + keyId;
    return "Signature made " + SignatureTime(t) + " using key ID " + keyId;
}

std::string ShortOf(const std::string& keyId)
{
    return keyId.size() >= 8 ? Upper(keyId.substr(keyId.size() - 8)) : Upper(keyId);
}

} // namespace

// ---------------------------------------------------------------------------------------------

Passphrases::Passphrases(std::optional<std::string> given, Console& console)
    : given_(std::move(given)), console_(console)
{
}

std::optional<std::string> Passphrases::operator()(const std::string& hint, bool previousWasBad)
{
    if (given_) {
        if (previousWasBad) {
            wrong_ = true;
            return std::nullopt;
        }
        return given_;
    }
    if (!console_.interactive()) {
        missing_ = true;
        return std::nullopt;
    }
    if (previousWasBad)
        wrong_ = true;
    if (++tries_ > 3)
        return std::nullopt;
    std::string prompt = "\nYou need a pass phrase to unlock your secret key.\n";
    if (!hint.empty()) {
        // GnuPG's hint is "KEYID user id".
        const auto blank = hint.find(' ');
        prompt += "Key for user ID \"" +
                  (blank == std::string::npos ? hint : hint.substr(blank + 1)) + "\"\n";
    }
    prompt += "Enter pass phrase: ";
    auto p = console_.readSecret(prompt);
    if (!p)
        missing_ = true;
    else
        wrong_ = false;
    return p;
}

// ---------------------------------------------------------------------------------------------

App::App(Engine& engine, Console& console, Passphrases& passphrases, std::ostream& out,
         std::ostream& err, Context context)
    : engine_(engine), console_(console), passphrases_(passphrases), out_(out), err_(err),
      ctx_(std::move(context))
{
}

int App::run(const Operation& op)
{
    int status = 1;
    std::string error;
    try {
        switch (op.command) {
        case Command::EncryptSign:
            status = encryptSign(op);
            break;
        case Command::Process:
            status = process(op);
            break;
        case Command::KeyView:
            status = op.details ? listKeyDetails(op) : listKeys(op, false);
            break;
        case Command::KeyCheck:
            status = listKeys(op, true);
            break;
        case Command::KeyAdd:
            status = addKeys(op);
            break;
        case Command::KeyExtract:
            status = extractKey(op);
            break;
        case Command::KeyRemove:
            status = removeKey(op);
            break;
        case Command::KeySign:
            status = certifyKey(op);
            break;
        case Command::KeyGenerate:
            status = generateKey(op);
            break;
        case Command::KeyEdit:
            status = editKey(op);
            break;
        case Command::Help:
            status = help();
            break;
        }
    } catch (const Failure& f) {
        error = f.message;
    } catch (const EngineError& e) {
        error = describeEngineError(e);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!error.empty()) {
        err_ << "\nError: " << error << "\n";
        err_.flush();
        status = 1;
        status_.error = error;
    }
    writeStatus(op, status);
    return status;
}

void App::writeStatus(const Operation& op, int exitStatus)
{
    if (!op.statusFile)
        return;
    if (status_.operation.empty())
        status_.operation = "none";
    try {
        WriteFileAtomically(*op.statusFile, FormatStatus(status_, exitStatus), true);
    } catch (const std::exception& e) {
        err_ << "Cannot write the status file '" << *op.statusFile << "': " << e.what() << "\n";
        err_.flush();
    }
}

std::string App::describeEngineError(const EngineError& e) const
{
    if (passphrases_.wrong())
        return "Bad pass phrase.";
    if (passphrases_.missing())
        return "No pass phrase available: PGPPASS is not set and there is no terminal to ask on.";
    if (e.code == GPG_ERR_BAD_PASSPHRASE)
        return "Bad pass phrase.";
    if (e.code == GPG_ERR_NO_SECKEY)
        return "The secret key needed is not in the key ring (" + std::string(e.what()) + ").";
    return e.what();
}

std::optional<std::string> App::defaultUser(const Operation& op) const
{
    if (!op.users.empty())
        return op.users.back();
    if (!ctx_.config.myName.empty())
        return ctx_.config.myName;
    return std::nullopt;
}

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

// The user ID is the text itself, or its e-mail address is (either case).
bool UserIdIsExactly(const std::string& uid, const std::string& text)
{
    if (uid == text)
        return true;
    const auto open = uid.rfind('<');
    const auto close = uid.rfind('>');
    std::string mail = uid;
    if (open != std::string::npos && close != std::string::npos && close > open)
        mail = uid.substr(open + 1, close - open - 1);
    std::string wanted = text;
    if (wanted.size() > 2 && wanted.front() == '<' && wanted.back() == '>')
        wanted = wanted.substr(1, wanted.size() - 2);
    return !mail.empty() && SameIgnoringCase(mail, wanted);
}

} // namespace

KeyRecord App::findKey(const std::string& spec, bool secret, Purpose purpose)
{
    const auto hex = HexKeyId(spec);
    std::vector<KeyRecord> found;
    engine_.listKeys(GnupgPattern(spec), secret, false, [&](const KeyRecord& k) {
        if (hex) {
            bool match = EndsWith(Upper(k.fingerprint), *hex);
            for (const std::string& sub : k.subkeyIds)
                match = match || EndsWith(Upper(sub), *hex);
            if (!match)
                return true;
        }
        if (std::none_of(found.begin(), found.end(),
                         [&](const KeyRecord& f) { return f.fingerprint == k.fingerprint; }))
            found.push_back(k);
        return true;
    });
    const std::string where = secret ? "secret key ring" : "key ring";
    if (found.empty())
        throw Failure{"Key matching \"" + spec + "\" not found in the " + where + "."};
    if (hex && hex->size() == 8 && found.size() > 1) {
        std::string msg = "Key ID " + spec +
                          " matches more than one key. Short key ids can be forged; give the "
                          "long key id or the fingerprint instead. Matching keys:\n";
        for (const KeyRecord& k : found)
            msg += FormatKey(k, false) + "  fingerprint " + k.fingerprint + "\n";
        throw Failure{msg};
    }
    if (!hex && found.size() > 1) {
        // A name that fits several keys never picks one of them silently: only a key whose
        // whole user ID or e-mail address is the text counts.
        std::vector<KeyRecord> exact;
        for (const KeyRecord& k : found) {
            if (std::any_of(k.userIds.begin(), k.userIds.end(),
                            [&](const UserIdRecord& u) { return UserIdIsExactly(u.id, spec); }))
                exact.push_back(k);
        }
        if (exact.size() != 1) {
            std::string msg = "User ID \"" + spec +
                              "\" matches more than one key; give the key id of the one you "
                              "mean. Matching keys:\n";
            for (const KeyRecord& k : found)
                msg += FormatKey(k, false) + "  fingerprint " + k.fingerprint + "\n";
            throw Failure{msg};
        }
        found = exact;
    }
    for (const KeyRecord& k : found) {
        if (purpose == Purpose::Encrypt && !(Usable(k) && k.canEncrypt))
            continue;
        if (purpose == Purpose::Sign && !(Usable(k) && k.canSign))
            continue;
        return k;
    }
    const KeyRecord& k = found.front();
    const std::string who = "\"" + k.primaryUid() + "\" (" + k.shortId() + ")";
    if (k.revoked)
        throw Failure{"Key " + who + " has been revoked."};
    if (k.expired)
        throw Failure{"Key " + who + " has expired."};
    if (k.disabled)
        throw Failure{"Key " + who + " is disabled."};
    throw Failure{"Key " + who + " cannot be used to " +
                  (purpose == Purpose::Encrypt ? "encrypt." : "sign.")};
}

bool App::confirmOverwrite(const Operation& op, const std::string& path, bool evenWithForce)
{
    if (!FileExists(path) || (op.force && !evenWithForce))
        return true;
    if (op.batch || !console_.interactive())
        throw Failure{"Output file '" + path + "' already exists; add +force to replace it."};
    if (console_.askYesNo("Output file '" + path + "' already exists. Overwrite (y/N)? "))
        return true;
    throw Failure{"Output file '" + path + "' not replaced."};
}

bool App::acceptUncertified(const Operation& op, const KeyRecord& key)
{
    if (BestValidity(key) >= Validity::Marginal)
        return true;
    err_ << "\nWARNING:  Because this public key is not certified with a trusted\n"
            "signature, it is not known with high confidence that this public key\n"
            "actually belongs to: \""
         << key.primaryUid() << "\".\n";
    if (op.force) {
        err_ << "Using it because of +force.\n";
        return true;
    }
    if (op.batch || !console_.interactive())
        throw Failure{"Key \"" + key.primaryUid() + "\" (" + key.shortId() +
                      ") is not certified; not used. Certify it with -ks or add +force."};
    if (console_.askYesNo("\nAre you sure you want to use this public key (y/N)? "))
        return true;
    throw Failure{"Key \"" + key.primaryUid() + "\" not used; nothing encrypted."};
}

// ---------------------------------------------------------------------------------------------

int App::encryptSign(const Operation& op)
{
    const bool armor = op.armor.value_or(ctx_.config.armor);
    const bool text = op.text.value_or(ctx_.config.textMode);
    // In filter mode the message comes from standard input and every name is a recipient.
    const bool useStdin = op.filter;
    if (op.files.empty() && !useStdin)
        throw Failure{"No input file given."};
    const std::string input = useStdin ? std::string() : op.files.front();
    const size_t firstRecipient = useStdin ? 0 : 1;

    EncryptRequest req;
    req.symmetric = op.conventional;
    req.sign = op.sign;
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
        for (size_t i = firstRecipient; i < op.files.size(); ++i) {
            const KeyRecord key = findKey(op.files[i], false, Purpose::Encrypt);
            acceptUncertified(op, key);
            if (std::find(req.recipients.begin(), req.recipients.end(), key.fingerprint) ==
                req.recipients.end())
                req.recipients.push_back(key.fingerprint);
        }
    }
    if (op.sign) {
        if (const auto user = defaultUser(op))
            req.signer = findKey(*user, true, Purpose::Sign).fingerprint;
    }

    const bool toStdout = !op.output ? useStdin : *op.output == "-";
    std::string output;
    if (!toStdout) {
        if (op.output)
            output = *op.output;
        else
            output = ReplaceExtension(input, req.detached               ? (armor ? ".asc" : ".sig")
                                             : (armor || req.clearSign) ? ".asc"
                                                                        : ".pgp");
        confirmOverwrite(op, output);
    }

    const std::string comment = op.comment ? *op.comment : ctx_.config.comment.value_or("");
    const bool armored = armor || req.clearSign;
    if (toStdout) {
        engine_.encrypt(req, in.get(), STDOUT_FILENO);
    } else {
        AtomicOutput out(output, false);
        engine_.encrypt(req, in.get(), out.fd());
        if (armored && !comment.empty())
            addComment(out.temporaryPath(), comment);
        out.commit();
        if (req.detached)
            err_ << "Signature file: " << output << "\n";
        else if (armored)
            err_ << "Transport armor file: " << output << "\n";
        else
            err_ << "Ciphertext file: " << output << "\n";
    }

    if (op.wipe && !useStdin) {
        const std::string why = WipeFile(input);
        if (!why.empty())
            throw Failure{"Output written, but input file '" + input +
                          "' could not be wiped: " + why};
        err_ << "File " << input << " wiped and deleted.\n";
    }
    return 0;
}

void App::addComment(const std::string& path, const std::string& comment)
{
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

std::string InsertArmorComment(const std::string& armored, const std::string& comment)
{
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
        if (line.rfind("-----BEGIN PGP ", 0) == 0 &&
            line.rfind("-----BEGIN PGP SIGNED MESSAGE-----", 0) != 0) {
            const bool crlf = line.size() >= 2 && line[line.size() - 2] == '\r';
            if (nl == std::string::npos)
                out += '\n';
            out += "Comment: " + clean + (crlf ? "\r\n" : "\n");
        }
        pos = end;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

// "-a FILE" on a file that is not PGP data: the file in ASCII armour, neither encrypted nor signed.
int App::armorOnly(const Operation& op, const std::string& input, int inFd)
{
    EncryptRequest req;
    req.armor = true;
    req.text = op.text.value_or(ctx_.config.textMode);
    req.literalName = BaseName(input);
    const std::string output = op.output ? *op.output : ReplaceExtension(input, ".asc");
    confirmOverwrite(op, output);
    AtomicOutput out(output, false);
    engine_.encrypt(req, inFd, out.fd());
    const std::string comment = op.comment ? *op.comment : ctx_.config.comment.value_or("");
    if (!comment.empty())
        addComment(out.temporaryPath(), comment);
    out.commit();
    err_ << "Transport armor file: " << output << "\n";
    return 0;
}

int App::reportSignature(const SignatureCheck& c, std::ostream& to)
{
    const std::string who = c.signerUid.empty() ? "key ID " + ShortOf(c.signerKeyId) : c.signerUid;
    switch (c.result) {
    case SignatureCheck::Good:
        to << "Good signature from user \"" << who << "\".\n";
        to << SignatureMade(c.created, ShortOf(c.signerKeyId)) << "\n";
        if (c.keyRevoked)
            to << "WARNING: The signing key has been revoked.\n";
        else if (c.keyExpired)
            to << "WARNING: The signing key has expired.\n";
        if (c.validity != Validity::Full && c.validity != Validity::Ultimate &&
            c.validity != Validity::Marginal)
            to << "\nWARNING:  Because this public key is not certified with a trusted\n"
                  "signature, it is not known with high confidence that this public key\n"
                  "actually belongs to: \""
               << who << "\".\n";
        to.flush();
        return 0;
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

int App::checkDetached(const Operation& op, const std::string& sigFile, const std::string& dataFile)
{
    (void)op;
    Fd sig(OpenInput(sigFile));
    Fd data(OpenInput(dataFile));
    err_ << "File '" << sigFile << "' has signature, text is in file '" << dataFile << "'.\n";
    err_.flush();
    status_.operation = "detached";
    const SignatureCheck c = engine_.verifyDetached(sig.get(), data.get());
    status_.signatures.push_back(c);
    return reportSignature(c, out_);
}

int App::process(const Operation& op)
{
    const bool useStdin = op.files.empty() && op.filter;
    if (op.files.empty() && !useStdin)
        throw Failure{"No input file given."};
    if (op.files.size() >= 2)
        return checkDetached(op, op.files[0], op.files[1]);

    const std::string input = useStdin ? std::string("(standard input)") : op.files.front();
    Fd in(useStdin ? SpoolStdin() : OpenInput(input));
    const std::string head = ReadHead(in.get(), 64 * 1024);

    const MessageKind kind = engine_.identify(head);
    if (kind == MessageKind::Key)
        throw Failure{"'" + input + "' holds keys, not a message. Add them with -ka."};
    if (kind == MessageKind::DetachedSignature) {
        if (useStdin)
            throw Failure{"A detached signature needs its signed file: give both file names."};
        const std::string data = DropCipherExtension(input);
        if (data.empty() || !FileExists(data))
            throw Failure{"'" + input +
                          "' is a detached signature; give the signed file after "
                          "it: SIGFILE DATAFILE."};
        return checkDetached(op, input, data);
    }
    if (kind == MessageKind::Other) {
        if (op.armor.value_or(false) && !useStdin)
            return armorOnly(op, input, in.get());
        throw Failure{"'" + input + "' is not a cipher, signature, or key file."};
    }

    const bool toStdout = op.output ? *op.output == "-" : (useStdin && !op.keepName);
    // The signature verdict goes to standard output, unless the plaintext does.
    std::ostream& verdict = toStdout ? err_ : out_;

    std::string output;
    std::unique_ptr<AtomicOutput> file;
    if (!toStdout && op.output) {
        output = *op.output;
    } else if (!toStdout && !op.keepName) {
        output = DropCipherExtension(input);
        if (output.empty())
            throw Failure{"Cannot choose an output name for '" + input + "'; give one with -o."};
    }
    if (!output.empty())
        confirmOverwrite(op, output);
    // With -p the name comes from the message and is known only afterwards: the temporary file
    // is made in the current directory and renamed when the name is known.
    if (!toStdout)
        file =
            std::make_unique<AtomicOutput>(output.empty() ? std::string("./pgpout") : output, true);

    status_.operation = kind == MessageKind::Signed ? "verify" : "decrypt";
    DecryptOutcome outcome;
    try {
        outcome = engine_.decrypt(in.get(), toStdout ? STDOUT_FILENO : file->fd(),
                                  kind == MessageKind::Signed, op.allowNoIntegrity);
    } catch (const NoIntegrityError& e) {
        status_.message = e.outcome;
        status_.refused = "no-integrity";
        throw Failure{"This message is not integrity protected: it may have been altered. Nothing "
                      "was decrypted; add +nomdc=on to decrypt it anyway."};
    }
    status_.message = outcome;
    status_.signatures = outcome.signatures;
    if (outcome.wasEncrypted && !outcome.integrityProtected)
        err_ << "WARNING: This message was not integrity protected; it may have been altered.\n";

    int status = 0;
    bool bad = false;
    for (const SignatureCheck& c : outcome.signatures) {
        const int s = reportSignature(c, verdict);
        status |= s;
        bad = bad || c.result == SignatureCheck::Bad;
    }
    if (bad)
        throw Failure{"The signature does not match; no output written."};

    if (outcome.fileName == "_CONSOLE") {
        // Eyes only: shown, never stored.
        if (file) {
            const std::string text = ReadWholeFile(file->temporaryPath(), static_cast<size_t>(-1));
            file->discard();
            err_ << "\nThis message is marked \"For your eyes only\"; it is shown here and not "
                    "saved.\n\n";
            err_.flush();
            out_ << text;
            out_.flush();
            status_.plaintext = "shown";
            // The terminal would close with the text: it stays until the reader is done.
            if (console_.interactive())
                console_.waitForEnter("\nPress Enter to close this window.");
        }
        return status;
    }
    if (!file) {
        status_.plaintext = "written";
        return status;
    }

    if (op.keepName && !op.output) {
        // Only the last component of the stored name, which may come from another system, and
        // written in the current directory (PGPPATH when started by the front end).
        const std::string& name = outcome.fileName;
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
        confirmOverwrite(op, output, true);
        file->commitAs(output);
    } else {
        file->commit();
    }
    status_.plaintext = "written";
    err_ << "Plaintext filename: " << output << "\n";
    return status;
}

// ---------------------------------------------------------------------------------------------

int App::listKeys(const Operation& op, bool withSignatures)
{
    const std::string pattern = op.files.empty() ? std::string() : GnupgPattern(op.files.front());
    const auto hex = op.files.empty() ? std::nullopt : HexKeyId(op.files.front());
    out_ << ListingHeader(ctx_.keyring);
    int count = 0;
    engine_.listKeys(pattern, false, withSignatures, [&](const KeyRecord& k) {
        if (hex) {
            bool match = EndsWith(Upper(k.fingerprint), *hex);
            for (const std::string& sub : k.subkeyIds)
                match = match || EndsWith(Upper(sub), *hex);
            if (!match)
                return true;
        }
        out_ << FormatKey(k, withSignatures);
        if (withSignatures)
            out_.flush(); // a long check shows its progress in the capture file
        ++count;
        return true;
    });
    out_ << ListingFooter(count);
    out_.flush();
    return 0;
}

int App::listKeyDetails(const Operation& op)
{
    std::set<std::string> own;
    engine_.listKeys("", true, false, [&](const KeyRecord& k) {
        own.insert(k.keyId);
        return true;
    });
    const std::string pattern = op.files.empty() ? std::string() : GnupgPattern(op.files.front());
    const auto hex = op.files.empty() ? std::nullopt : HexKeyId(op.files.front());
    engine_.listKeysWithSignatureList(pattern, [&](const KeyRecord& k) {
        if (hex && !EndsWith(Upper(k.fingerprint), *hex))
            return true;
        out_ << FormatKeyDetails(k, own);
        return true;
    });
    out_.flush();
    return 0;
}

int App::addKeys(const Operation& op)
{
    if (op.files.empty())
        throw Failure{"No key file given: -ka FILE."};
    const std::string& path = op.files.front();
    if (!FileExists(path))
        throw Failure{"Key file '" + path + "' does not exist."};
    const std::string data = ReadWholeFile(path, kKeyFileLimit);
    const KeyBlockScan scan = ScanKeyBlocks(data);
    if (scan.stop == KeyBlockStop::TooManyBlocks)
        throw Failure{"Too many key blocks in '" + path + "': more than " +
                      std::to_string(KeyBlockLimits().maxBlocks) + " are not read."};
    if (scan.stop == KeyBlockStop::TooLarge)
        throw Failure{"The key blocks in '" + path + "' are too large: more than " +
                      std::to_string(KeyBlockLimits().maxBytes >> 20) + " MB are not read."};
    const std::vector<std::string>& blocks = scan.blocks;

    ImportOutcome total;
    auto add = [&](const std::string& keyData) {
        const ImportOutcome o = engine_.importKeys(keyData);
        total.considered += o.considered;
        total.imported += o.imported;
        total.unchanged += o.unchanged;
        total.newUserIds += o.newUserIds;
        total.newSignatures += o.newSignatures;
        total.fingerprints.insert(total.fingerprints.end(), o.fingerprints.begin(),
                                  o.fingerprints.end());
    };
    // Secret keys come in only when asked for; whatever a block's header says, its packets
    // decide.
    int secretLeftOut = 0;
    auto addUnlessSecret = [&](const std::string& keyData, const std::string& packets) {
        if (!op.secretKeys && HoldsSecretKey(packets)) {
            ++secretLeftOut;
            return;
        }
        add(keyData);
    };
    if (!blocks.empty()) {
        for (const std::string& b : blocks)
            addUnlessSecret(b, Dearmor(b));
    } else if (scan.beginLines == 0 &&
               engine_.identify(data.substr(0, 64 * 1024)) == MessageKind::Key) {
        addUnlessSecret(data, data); // a binary key file; armour without a whole block is not one
    }
    if (secretLeftOut > 0)
        err_ << "\n"
             << secretLeftOut
             << " key block(s) holding a secret key left out; add +secretkeys to import "
                "secret keys.\n";
    if (total.considered == 0 && secretLeftOut > 0)
        throw Failure{"Only secret keys found in '" + path + "'; none added."};
    if (total.considered == 0)
        throw Failure{"No keys found in '" + path + "'."};

    err_ << "\nLooking for new keys in '" << path << "'...\n";
    for (const std::string& fpr : total.fingerprints) {
        engine_.listKeys(fpr, false, false, [&](const KeyRecord& k) {
            err_ << FormatKey(k, false);
            return false;
        });
    }
    err_ << "\nKeys processed: " << total.considered << "; new keys: " << total.imported
         << "; unchanged: " << total.unchanged << "; new user ids: " << total.newUserIds
         << "; new signatures: " << total.newSignatures << ".\n";
    if (total.imported + total.unchanged + total.newUserIds + total.newSignatures == 0)
        throw Failure{"None of the keys in '" + path + "' could be added."};
    return 0;
}

int App::extractKey(const Operation& op)
{
    if (op.files.empty())
        throw Failure{"No key given: -kx 0xKEYID FILE."};
    if (op.files.size() < 2)
        throw Failure{"No output file given: -kx 0xKEYID FILE."};
    const KeyRecord key = findKey(op.files[0], false, Purpose::Any);
    std::string path = op.files[1];
    if (BaseName(path).find('.') == std::string::npos)
        path += op.keyArmor ? ".asc" : ".pgp";
    confirmOverwrite(op, path);
    AtomicOutput out(path, false);
    engine_.exportKey(key.fingerprint, op.keyArmor, out.fd());
    out.commit();
    err_ << "\nExtracting from key ring: key ID " << key.shortId() << ".\n"
         << FormatKey(key, false) << "\nKey extracted to file '" << path << "'.\n";
    return 0;
}

int App::removeKey(const Operation& op)
{
    if (op.files.empty())
        throw Failure{"No key given: -kr 0xKEYID."};
    const KeyRecord key = findKey(op.files[0], false, Purpose::Any);
    err_ << "\nKey for user ID: " << key.primaryUid() << "\n" << FormatKey(key, false);
    bool withSecret = false;
    bool hasSecret = false;
    engine_.listKeys(key.fingerprint, true, false, [&](const KeyRecord&) {
        hasSecret = true;
        return false;
    });
    if (hasSecret) {
        // Never removed without an explicit yes on the terminal: a lost secret key cannot be
        // made again.
        if (!console_.interactive())
            throw Failure{"This key's secret part is in the secret key ring; it is removed only "
                          "after a yes on a terminal. Nothing removed."};
        if (!console_.askYesNo("\nKey or user ID is also present in secret keyring.\n"
                               "Do you also want to remove it from the secret keyring (y/N)? "))
            throw Failure{"The public key cannot be removed while its secret key stays. Nothing "
                          "removed."};
        withSecret = true;
    } else if (!op.force && !op.batch) {
        if (!console_.interactive())
            throw Failure{"Cannot ask for confirmation without a terminal; add +force to remove "
                          "the key. Nothing removed."};
        if (!console_.askYesNo("\nAre you sure you want this key removed (y/N)? "))
            throw Failure{"Key not removed."};
    }
    engine_.deleteKey(key.fingerprint, withSecret);
    err_ << "\nKey removed from key ring.\n";
    return 0;
}

int App::certifyKey(const Operation& op)
{
    if (op.files.empty())
        throw Failure{"No key given: -ks 0xKEYID."};
    const KeyRecord key = findKey(op.files[0], false, Purpose::Any);
    KeyRecord signer;
    if (const auto user = defaultUser(op)) {
        signer = findKey(*user, true, Purpose::Sign);
    } else {
        bool found = false;
        engine_.listKeys("", true, false, [&](const KeyRecord& k) {
            if (Usable(k) && k.canSign) {
                signer = k;
                found = true;
                return false;
            }
            return true;
        });
        if (!found)
            throw Failure{"There is no secret key to certify with; make one with -kg."};
    }
    if (signer.fingerprint == key.fingerprint)
        throw Failure{"A key cannot certify itself; choose another key with -u."};
    err_ << "\nKey to certify:\n"
         << FormatKey(key, false) << "  fingerprint " << key.fingerprint
         << "\nCertifying with key \"" << signer.primaryUid() << "\" (" << signer.shortId()
         << ").\n";
    if (!op.force && !op.batch && console_.interactive() &&
        !console_.askYesNo("\nAre you sure you want to certify this key with your key (y/N)? "))
        throw Failure{"Key not certified."};
    engine_.certifyKey(key.fingerprint, signer.fingerprint);
    err_ << "\nKey signature certificate added.\n";
    return 0;
}

int App::generateKey(const Operation& op)
{
    // -kg takes its user id from the -u right after it; the front end may add a second one.
    const std::string uid = op.users.empty() ? std::string() : op.users.front();
    if (uid.empty())
        throw Failure{"No user id given: -kg -u \"Name <address>\"."};

    if (!passphrases_.hasGiven()) {
        if (!console_.interactive())
            throw Failure{"No pass phrase available: PGPPASS is not set and there is no terminal "
                          "to ask on."};
        for (int attempt = 0;; ++attempt) {
            const auto first = console_.readSecret(
                "\nYou need a pass phrase to protect your secret key.\nEnter pass phrase: ");
            const auto second = console_.readSecret("Enter same pass phrase again: ");
            if (!first || !second)
                throw Failure{"No pass phrase entered; no key made."};
            if (*first == *second) {
                passphrases_.setGiven(*first);
                break;
            }
            err_ << "\nError: Pass phrases were different. Try again.\n";
            if (attempt == 2)
                throw Failure{"Pass phrases were different; no key made."};
        }
    }

    err_ << "\nGenerating an Ed25519 signing key with a Curve25519 encryption subkey for\n\"" << uid
         << "\"";
    if (!op.files.empty())
        err_ << " (the size choice \"" << op.files.front()
             << "\" is not used: those sizes are no longer safe)";
    err_ << ".\n";
    err_.flush();
    const std::string fpr = engine_.generateKey(uid);

    // The secret key ring file tells waiting programs that the key exists.
    AtomicOutput secring(ctx_.home + "/secring.pgp", true);
    engine_.exportSecretKey(fpr, secring.fd());
    secring.commit();

    err_ << "\nKey generation completed.\n";
    engine_.listKeys(fpr, false, false, [&](const KeyRecord& k) {
        err_ << FormatKey(k, false);
        return false;
    });
    return 0;
}

int App::help()
{
    out_ << "pgpcompat: the PGP 2.6 command line on GnuPG.\n"
            "  pgpcompat -e[s][a][t][m][w] file 0xKEYID|userid ... [-o out]  encrypt\n"
            "  pgpcompat -c[a] file [-o out]                             conventional encryption\n"
            "  pgpcompat -s[b][a][t] file [-o out] [+clear] [-u user]    sign\n"
            "  pgpcompat [-p] file [-o out]                              decrypt or verify\n"
            "  pgpcompat sigfile datafile                                check a detached "
            "signature\n"
            "  pgpcompat -kv|-kc [userid]                                list keys (-kc with "
            "signatures)\n"
            "  pgpcompat -ka keyfile                                     add keys (also from web "
            "pages)\n"
            "  pgpcompat -kxa 0xKEYID file                               extract a key, armoured\n"
            "  pgpcompat -kr 0xKEYID                                     remove a key\n"
            "  pgpcompat -ks 0xKEYID [-u user]                           certify a key\n"
            "  pgpcompat -kg 3 -u \"Name <address>\"                       make a key pair\n"
            "  pgpcompat -ke userid +expire=1y                           extend your key\n"
            "Settings: +force +batchmode +f +clear +comment=\"text\" +secretkeys -z passphrase.\n"
            "The home directory is $PGPPATH (else ~/.pgp); the pass phrase comes from PGPPASS.\n";
    return 0;
}

} // namespace pgpcompat
