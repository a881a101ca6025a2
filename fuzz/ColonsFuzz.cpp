// GnuPG's colon listing read line by line: every key handed over is one the text described,
// and unescaping never lengthens a field.
#include "Colons.h"
#include "FuzzCheck.h"

#include <cstdint>
#include <string>

using fuzzcheck::Check;
using namespace pgpcompat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t keyLines = 0, keys = 0;
    ColonParser parser([&](const KeyRecord& k) {
        ++keys;
        Check(k.keyId.size() <= size);
        for (const UserIdRecord& u : k.userIds)
            Check(u.id.size() <= size);
        return keys < 1000;
    });
    size_t from = 0;
    while (from <= size) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = size;
        const std::string line = text.substr(from, end - from);
        if (line.rfind("pub", 0) == 0 || line.rfind("sec", 0) == 0)
            keyLines += line.size() >= 4;
        parser.line(line);
        Check(UnescapeColonField(line).size() <= line.size());
        from = end + 1;
    }
    parser.finish();
    Check(keys <= keyLines);
    return 0;
}
