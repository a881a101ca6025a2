// pgpcompat's argument parser on arbitrary argument vectors (words separated by NUL bytes):
// either an operation or an error, never both and never neither.
#include "Args.h"
#include "FuzzCheck.h"

#include <cstdint>
#include <string>
#include <vector>

using fuzzcheck::Check;
using namespace pgpcompat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args;
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (!word.empty())
        args.push_back(word);
    const ParseResult r = ParseArguments(args);
    Check(r.operation.has_value() != !r.error.empty());
    if (r.operation) {
        Check(r.operation->files.size() <= args.size());
        Check(r.operation->users.size() <= args.size());
    }
    return 0;
}
