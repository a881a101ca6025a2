// Output files that appear only complete: written under a temporary name beside the target and
// renamed over it on success; removed when the work fails.
#pragma once

#include <string>
#include <vector>

namespace pgpcompat {

class AtomicOutput
{
public:
    // ownerOnly: mode 0600 (plaintext, secret keys); otherwise 0666 less the umask.
    // Throws std::runtime_error naming the cause when the directory cannot be written.
    AtomicOutput(const std::string& path, bool ownerOnly);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    int fd() const { return fd_; }
    const std::string& temporaryPath() const { return temp_; }
    void commit(); // throws on failure
    void commitAs(const std::string& path);
    // As commit, but never over an existing file: false (and nothing written) when one is there.
    bool commitNew();
    void discard();

private:
    bool finish(bool onlyNew);

    std::string path_;
    std::string temp_;
    int fd_ = -1;
    bool done_ = false;
};

bool FileExists(const std::string& path);
std::string BaseName(const std::string& path);
std::string DirName(const std::string& path); // "." when the path has no directory part
// PGP's default output name: the extension (from the first dot of the file name) replaced.
std::string ReplaceExtension(const std::string& path, const std::string& ext);
// The input name with a trailing .pgp/.asc/.gpg/.sig dropped; empty when it has none of them.
std::string DropCipherExtension(const std::string& path);
// Overwrites the file with zeros, then removes it. Returns an error text, empty on success.
std::string WipeFile(const std::string& path);
// Reads a whole file; throws std::runtime_error with the cause.
std::string ReadWholeFile(const std::string& path, size_t limit);
// Writes text to path through a temporary file; throws on failure.
void WriteFileAtomically(const std::string& path, const std::string& text, bool ownerOnly);
// A mkstemp template for a scratch file named after stem in $TMPDIR, else /tmp.
std::string ScratchTemplate(const char* stem);

} // namespace pgpcompat

namespace pgpcompat {

// A file name stored in a message may be restored under its own name (-p): never a file PGP or
// GnuPG reads (key rings, trust database, configuration, agent sockets, locks), never a dot file,
// never a name with a directory, a control character or a character that changes how the name
// is shown (a right-to-left override, say).
bool IsSafeRestoredName(const std::string& name);

// A key ring or trust file of PGP or GnuPG (pubring.pgp, secring.pgp, pubring.kbx, ...), in any
// folder: the user's keys, never replaced, rewritten or wiped by a command.
bool IsKeyRingName(const std::string& name);

// Whether folder is one PGP or GnuPG keeps its own files in: one of homes, the same folder
// reached another way (links, ".."), or a folder holding a keyring, a trust database or a GnuPG
// configuration file, or one of GnuPG's own subfolders (private-keys-v1.d and the like). No list
// of names can tell which file GnuPG reads next, so a stored name is
// never restored in such a folder. A folder that cannot be looked at counts as one.
bool IsPgpOrGnupgFolder(const std::string& folder, const std::vector<std::string>& homes);

// The name with control characters shown as '?', for messages.
std::string Printable(const std::string& name);

} // namespace pgpcompat
