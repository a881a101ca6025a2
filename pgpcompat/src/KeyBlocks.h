// Finding ASCII-armoured key blocks in arbitrary text, such as a saved web page.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pgpcompat {

// Bounds on what one file may hand to GnuPG: every block is imported on its own.
struct KeyBlockLimits
{
    size_t maxBlocks = 256;      // BEGIN lines, complete or not
    size_t maxBytes = 32u << 20; // the cleaned blocks together
};

enum class KeyBlockStop
{
    None,
    TooManyBlocks,
    TooLarge,
};

struct KeyBlockScan
{
    std::vector<std::string> blocks;
    size_t beginLines = 0;                  // BEGIN lines seen, with or without an END line
    KeyBlockStop stop = KeyBlockStop::None; // set when a limit ended the scan
    size_t work = 0;                        // characters examined, for the linearity test
};

// Every "-----BEGIN PGP PUBLIC/PRIVATE KEY BLOCK-----" ... "-----END ...-----" block, cleaned of
// HTML markup and character references and of leading and trailing blanks on each line, with
// LF line ends. Blocks without an END line are left out; a BEGIN line inside a block starts the
// block anew. One pass over the text: no character is looked at more than a few times.
KeyBlockScan ScanKeyBlocks(const std::string& text, const KeyBlockLimits& limits = {});

// The blocks of ScanKeyBlocks with the default limits.
std::vector<std::string> ExtractKeyBlocks(const std::string& text);

} // namespace pgpcompat
