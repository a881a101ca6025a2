// Key listings: gpg's colon format, and the listing with signature checks through the signature
// cache.
#include "GpgmeEngine.h"

#include "Colons.h"
#include "Files.h"
#include "GpgmeInternal.h"
#include "SigCache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <unistd.h>

namespace pgpcompat {

using namespace detail;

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

} // namespace pgpcompat
