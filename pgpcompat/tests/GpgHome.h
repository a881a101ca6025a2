// Throw-away GnuPG homes with small fast keys, and running programs with captured output.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pgpcompat::test {

struct RunResult
{
    int status = -1; // exit status; -1 when killed or not started
    std::string out;
    std::string err;
};

// Runs argv[0] (searched in PATH) with extra environment entries (an empty value removes the
// variable) in dir; stdin is /dev/null unless input is given. Killed after timeoutSeconds.
RunResult RunProgram(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env = {},
                     const std::string& dir = {}, const std::string& input = {},
                     int timeoutSeconds = 180);

// The pgpcompat executable under test.
std::string PgpcompatPath();

class GpgHome
{
public:
    GpgHome(); // a new empty home, mode 0700, at a short path
    ~GpgHome();
    GpgHome(const GpgHome&) = delete;
    GpgHome& operator=(const GpgHome&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Makes an Ed25519/Curve25519 key; an empty passphrase leaves it unprotected.
    // Returns the fingerprint.
    std::string generate(const std::string& name, const std::string& email,
                         const std::string& passphrase = {});
    // gpg with --homedir, in batch mode.
    RunResult gpg(std::vector<std::string> args, const std::string& input = {}) const;
    std::string exportKey(const std::string& fpr) const; // armoured public key
    void importKey(const std::string& armored) const;
    // pgpcompat with PGPPATH = this home, run in this home, no terminal; pass = PGPPASS
    // (empty: unset).
    RunResult pgp(const std::vector<std::string>& args, const std::string& pass = {},
                  const std::string& input = {}) const;
    void killAgent() const;

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
bool Exists(const std::string& path);
// 16-hex key id = the fingerprint's tail; the short id is its last 8.
inline std::string ShortId(const std::string& fpr)
{
    return fpr.substr(fpr.size() - 8);
}

} // namespace pgpcompat::test
