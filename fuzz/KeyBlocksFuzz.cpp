// The key-block finder on arbitrary text: every block it gives is one whole, clean block, and
// its work stays within a fixed multiple of the input's size.
#include "FuzzCheck.h"
#include "KeyBlocks.h"

#include <cstdint>
#include <string>

using fuzzcheck::Check;
using namespace pgpcompat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Small limits too, so that the fuzzer reaches the paths that stop the scan.
    for (const KeyBlockLimits limits : {KeyBlockLimits{}, KeyBlockLimits{2, 200}}) {
        const KeyBlockScan scan = ScanKeyBlocks(text, limits);
        Check(scan.work <= 6 * size + 16);
        Check(scan.stop == KeyBlockStop::None || scan.blocks.empty());
        Check(scan.blocks.size() <= scan.beginLines && scan.beginLines <= size / 36 + 1);
        size_t total = 0;
        for (const std::string& b : scan.blocks) {
            Check(b.rfind("-----BEGIN PGP ", 0) == 0);
            Check(b.size() >= 2 && b.back() == '\n');
            const size_t last = b.rfind('\n', b.size() - 2);
            Check(last != std::string::npos && b.compare(last + 1, 13, "-----END PGP ") == 0);
            Check(b.find("\r\n") == std::string::npos); // LF line ends
            // A BEGIN line inside a block starts it anew: no line after the first holds one.
            const size_t second = b.find('\n');
            Check(b.find("-----BEGIN PGP PUBLIC KEY BLOCK-----", second) == std::string::npos);
            Check(b.find("-----BEGIN PGP PRIVATE KEY BLOCK-----", second) == std::string::npos);
            total += b.size();
        }
        Check(total <= limits.maxBytes);
    }
    return 0;
}
