/*
 * File helpers shared by the commands. AtomicOutput writes through a hidden temporary beside the
 * target, registered as a partial file, and either renames it over the target (commit, commitAs),
 * renames it only if the target is absent (commitNew), or removes it (discard, destructor);
 * WriteFileAtomically wraps that whole sequence. WipeFile overwrites and unlinks one regular file,
 * refusing links and swapped files. The rest are path and name helpers: extensions, size-capped
 * reads, scratch patterns, and checks that keep restored names and output folders away from PGP's
 * and GnuPG's own files.
 */
#include "Files.h"
#include "Signals.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pgpcompat {

namespace {

// Reads errno at the call, so it must run before anything that can change errno.
std::string Errno()
{
    return std::strerror(errno);
}

} // namespace

// The temporary sits in the target's directory, so the rename stays on one file system and
// replaces the target in one step; for example "out/msg.asc" uses "out/.msg.asc.XXXXXX".
AtomicOutput::AtomicOutput(const std::string& path, bool ownerOnly) : path_(path)
{
    std::string pattern = DirName(path) + "/." + BaseName(path) + ".XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    fd_ = mkstemp(buf.data()); // mode 0600
    if (fd_ < 0)
        throw std::runtime_error("Cannot write to directory '" + DirName(path) + "': " + Errno());
    temp_ = buf.data();
    // Stays registered until finish or discard unregisters it.
    RegisterPartialFile(temp_);
    if (!ownerOnly) {
        // umask can only be read by setting it, so it is set to 0 and put straight back; with a
        // umask of 022 the file becomes 0666 & ~022 = 0644.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd_, 0666 & ~mask);
    }
}

// Removes a temporary that was never committed; after a commit this does nothing.
AtomicOutput::~AtomicOutput()
{
    discard();
}

void AtomicOutput::commit()
{
    commitAs(path_);
}

void AtomicOutput::commitAs(const std::string& path)
{
    path_ = path;
    finish(false);
}

// Returns false, leaving nothing behind, when the destination already exists; other failures
// throw.
bool AtomicOutput::commitNew()
{
    return finish(true);
}

bool AtomicOutput::finish(bool onlyNew)
{
    // A finish after a commit or discard does nothing: commit then returns quietly, commitNew
    // reports false.
    if (done_)
        return !onlyNew;
    // close reports delayed write errors, so a failed close discards the temporary instead of
    // renaming an incomplete file.
    if (close(fd_) != 0) {
        const std::string why = Errno();
        // Cleared first so discard does not close the descriptor a second time.
        fd_ = -1;
        discard();
        throw std::runtime_error("Cannot write '" + path_ + "': " + why);
    }
    fd_ = -1;
    // RENAME_NOREPLACE makes the existence check and the rename one step, so a file created at the
    // destination meanwhile is not overwritten.
    const int moved =
        onlyNew ? renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE)
                : rename(temp_.c_str(), path_.c_str());
    if (moved != 0) {
        // Saved before discard, whose close and unlink could change errno.
        const int why = errno;
        discard();
        if (onlyNew && why == EEXIST)
            return false;
        throw std::runtime_error("Cannot create '" + path_ + "': " + std::strerror(why));
    }
    UnregisterPartialFile(temp_);
    done_ = true;
    return true;
}

// Marks the object done, so a later commit cannot rename a temporary that is gone; a second call
// does nothing.
void AtomicOutput::discard()
{
    if (done_)
        return;
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        UnregisterPartialFile(temp_);
    }
    done_ = true;
}

// stat follows links, so a dangling link counts as missing.
bool FileExists(const std::string& path)
{
    struct stat st
    {
    };
    return stat(path.c_str(), &st) == 0;
}

// Everything after the last slash; "dir/" gives an empty name.
std::string BaseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// No slash gives ".", a name at the root gives "/"; "a/b/c" gives "a/b".
std::string DirName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Cuts at the first dot of the last component, so "x.tar.gz" with ".pgp" gives "x.pgp", dots in
// directory names are ignored, and ".profile" gives ".profile.pgp".
std::string ReplaceExtension(const std::string& path, const std::string& ext)
{
    const auto slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = path.find('.', nameStart);
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot == nameStart)
        return path + ext;
    return path.substr(0, dot) + ext;
}

// Returns the path without a .pgp, .asc, .gpg or .sig ending matched in any case, or empty when it
// has none; "Msg.ASC" gives "Msg", while ".asc" alone gives empty.
std::string DropCipherExtension(const std::string& path)
{
    const std::string name = BaseName(path);
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string ext = name.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".pgp" && ext != ".asc" && ext != ".gpg" && ext != ".sig")
        return {};
    return path.substr(0, path.size() - ext.size());
}

std::string WipeFile(const std::string& path)
{
    // Only the file itself is overwritten: never what a symbolic link names (the link may have
    // come in an archive and point at a keyring), never a file with other names (hard links).
    struct stat before
    {
    };
    // lstat, not stat, so a symbolic link is seen as the link itself.
    if (lstat(path.c_str(), &before) != 0)
        return Errno();
    if (S_ISLNK(before.st_mode))
        return "it is a symbolic link; neither the link nor the file it names was wiped";
    if (!S_ISREG(before.st_mode))
        return "it is not a regular file";
    if (before.st_nlink > 1)
        return "the file has other names (hard links); it was not wiped";
    // O_NOFOLLOW: a link put in its place since the look above is refused, not followed.
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? "it is a symbolic link; neither the link nor the file it names "
                                "was wiped"
                              : Errno();
    struct stat st
    {
    };
    // Device and inode must match the lstat result, so the file overwritten is the one checked,
    // not one swapped in between.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != before.st_dev ||
        st.st_ino != before.st_ino || st.st_nlink > 1) {
        close(fd);
        return "the file was replaced while it was being wiped; it was not wiped";
    }
    // Writes 64 KiB blocks of zeros up to the size fstat saw; a 100000-byte file takes one full
    // block and one of 34464 bytes.
    std::vector<char> zeros(1 << 16, 0);
    off_t left = st.st_size;
    while (left > 0) {
        const size_t n =
            left < static_cast<off_t>(zeros.size()) ? static_cast<size_t>(left) : zeros.size();
        const ssize_t w = write(fd, zeros.data(), n);
        if (w <= 0)
            break;
        left -= w;
    }
    // Pushes the zeros to the disk before the name is removed.
    fsync(fd);
    close(fd);
    // The name is removed only while it still names the file that was overwritten.
    struct stat now
    {
    };
    if (lstat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
        return "the file was replaced while it was being wiped; the new one was left as it is";
    if (unlink(path.c_str()) != 0)
        return Errno();
    // Empty means overwritten and removed; any other return is the reason it was not.
    return {};
}

// Throws once more than limit bytes have been read, so a file of exactly limit bytes is accepted;
// the check runs after each 64 KiB chunk.
std::string ReadWholeFile(const std::string& path, size_t limit)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        throw std::runtime_error("Cannot open '" + path + "': " + Errno());
    std::string data;
    char buf[1 << 16];
    while (true) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            const std::string why = Errno();
            close(fd);
            throw std::runtime_error("Cannot read '" + path + "': " + why);
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
        if (data.size() > limit) {
            close(fd);
            throw std::runtime_error("File '" + path + "' is too large.");
        }
    }
    close(fd);
    return data;
}

// Loops because write may take less than asked; if it throws, commit is never reached and the
// AtomicOutput destructor removes the temporary, leaving any old file as it was.
void WriteFileAtomically(const std::string& path, const std::string& text, bool ownerOnly)
{
    AtomicOutput out(path, ownerOnly);
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(out.fd(), p, left);
        if (n <= 0)
            throw std::runtime_error("Cannot write '" + path + "': " + Errno());
        p += n;
        left -= static_cast<size_t>(n);
    }
    out.commit();
}

// A pattern whose six X's a mkstemp-style call fills in, under TMPDIR or /tmp when TMPDIR is unset
// or empty; TMPDIR=/var/tmp and stem "pgp" give "/var/tmp/pgp.XXXXXX".
std::string ScratchTemplate(const char* stem)
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir && *dir ? dir : "/tmp";
    if (path.back() != '/')
        path += '/';
    return path + stem + ".XXXXXX";
}

} // namespace pgpcompat

namespace pgpcompat {

namespace {

bool EndsWithText(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

} // namespace

// Only the last path component is compared, ignoring case, so "/x/PubRing.PGP" matches; any name
// ending in .kbx matches too.
bool IsKeyRingName(const std::string& name)
{
    std::string lower;
    for (const unsigned char c : BaseName(name))
        lower += static_cast<char>(std::tolower(c));
    static const char* const rings[] = {"pubring.pgp", "secring.pgp", "pubring.gpg", "secring.gpg",
                                        "pubring.kbx", "trustdb.gpg", "pubring.bak", "secring.bak"};
    for (const char* ring : rings) {
        if (lower == ring)
            return true;
    }
    return EndsWithText(lower, ".kbx");
}

namespace {

// Characters that change how a name is shown rather than adding to it: C1 controls, the line
// and paragraph separators and the format characters (right-to-left overrides and isolates,
// zero-width characters, the byte order mark), by which "Rechnung_<RLO>fdp.sh" shows as
// "Rechnung_hs.pdf".
bool ShapesTheShownName(char32_t c)
{
    static const std::pair<char32_t, char32_t> ranges[] = {
        {0x80, 0x9F},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
        {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},
        {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F}};
    for (const auto& [first, last] : ranges)
        if (c >= first && c <= last)
            return true;
    return false;
}

// The name read as UTF-8 holds none of those. Bytes that are not UTF-8 (a Latin-1 name from an
// old system) are shown as such, escaped, and are let be.
bool ShowsAsItIs(const std::string& name)
{
    size_t i = 0;
    while (i < name.size()) {
        const unsigned char lead = static_cast<unsigned char>(name[i]);
        // Sequence length from the lead byte: 110xxxxx gives two, 1110xxxx three, 11110xxx four; a
        // continuation byte or any other lead gives 0.
        const size_t length = lead < 0x80         ? 1
                              : (lead >> 5) == 6  ? 2
                              : (lead >> 4) == 14 ? 3
                              : (lead >> 3) == 30 ? 4
                                                  : 0;
        bool whole = length > 0 && i + length <= name.size();
        // Keeps the payload bits of the lead byte: for length 2 the mask 0x7F >> 2 = 0x1F keeps
        // five bits.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; whole && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(name[i + k]);
            whole = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // A broken or truncated sequence skips only its first byte, and the next byte is read as a
        // new start.
        if (!whole) {
            ++i;
            continue;
        }
        if (ShapesTheShownName(c))
            return false;
        i += length;
    }
    return true;
}

} // namespace

bool IsSafeRestoredName(const std::string& name)
{
    // Hidden names are refused along with "." and "..", so a restored name never starts with a
    // dot.
    if (name.empty() || name == "." || name == ".." || name.front() == '.')
        return false;
    for (const unsigned char c : name) {
        // Control bytes and both kinds of slash are refused, so the name cannot name a path or
        // carry line breaks.
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
    }
    if (!ShowsAsItIs(name))
        return false;
    std::string lower;
    for (const unsigned char c : name)
        lower += static_cast<char>(std::tolower(c));
    // Names PGP and GnuPG use in their home folders, compared ignoring case; a file with one of
    // these names is refused.
    static const char* const own[] = {"config.txt",        "pubring.pgp",         "secring.pgp",
                                      "randseed.bin",      "pubring.gpg",         "secring.gpg",
                                      "pubring.kbx",       "trustdb.gpg",         "random_seed",
                                      "gpg.conf",          "gpg-agent.conf",      "dirmngr.conf",
                                      "common.conf",       "scdaemon.conf",       "gpgsm.conf",
                                      "tofu.db",           "sshcontrol",          "trustlist.txt",
                                      "private-keys-v1.d", "openpgp-revocs.d",    "crls.d",
                                      "pubring.bak",       "secring.bak",         "pubring.gpg~",
                                      "pubring.kbx~",      "pgpcompat-sigs.cache"};
    for (const char* file : own) {
        if (lower == file)
            return false;
    }
    // Keyboxes, lock files, GnuPG's sockets (S.gpg-agent, S.dirmngr, ...) and backups.
    if (EndsWithText(lower, ".kbx") || EndsWithText(lower, ".lock") ||
        EndsWithText(lower, ".kbx~") || name.rfind("S.", 0) == 0)
        return false;
    return true;
}

// True when the folder is one of homes, is one of GnuPG's own subfolders by its real name, or
// holds a file or folder those programs keep. A folder that cannot be examined counts too, so any
// doubt ends in a refusal.
bool IsPgpOrGnupgFolder(const std::string& folder, const std::vector<std::string>& homes)
{
    struct stat target
    {
    };
    if (stat(folder.c_str(), &target) != 0)
        return true;
    for (const std::string& home : homes) {
        struct stat st
        {
        };
        // Device and inode catch a home reached through a symbolic link or another spelling of its
        // path.
        if (!home.empty() && stat(home.c_str(), &st) == 0 && st.st_dev == target.st_dev &&
            st.st_ino == target.st_ino)
            return true;
    }
    // GnuPG's own subfolders (the agent reads every key file in private-keys-v1.d), however
    // the folder was reached.
    if (char* real = realpath(folder.c_str(), nullptr)) {
        std::string name = real;
        free(real);
        name = name.substr(name.find_last_of('/') + 1);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const char* own : {"private-keys-v1.d", "public-keys.d", "openpgp-revocs.d", "crls.d"})
            if (name == own)
                return true;
    }
    // A folder that cannot be listed counts as one.
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return true;
    static const char* const marks[] = {"pubring.pgp",          "secring.pgp",  "pubring.gpg",
                                        "secring.gpg",          "pubring.kbx",  "trustdb.gpg",
                                        "gpg-agent.conf",       "dirmngr.conf", "common.conf",
                                        "private-keys-v1.d",    "randseed.bin", "random_seed",
                                        "pgpcompat-sigs.cache", "tofu.db"};
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        std::string lower;
        for (const char* c = entry->d_name; *c; ++c)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        // gpg.conf and the versioned ones GnuPG reads first (gpg.conf-2, gpg.conf-2.2, ...).
        if (lower.rfind("gpg.conf", 0) == 0)
            found = true;
        for (const char* mark : marks)
            found = found || lower == mark;
        if (found)
            break;
    }
    closedir(dir);
    return found;
}

// Keeps at most 200 bytes and turns control bytes into '?'; bytes of 0x80 and above pass
// unchanged.
std::string Printable(const std::string& name)
{
    std::string out = name.substr(0, 200);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return out;
}

} // namespace pgpcompat
