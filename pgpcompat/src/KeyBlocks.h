// Finding ASCII-armoured key blocks in arbitrary text, such as a saved web page.
#pragma once

#include <string>
#include <vector>

namespace pgpcompat {

// Every "-----BEGIN PGP PUBLIC/PRIVATE KEY BLOCK-----" ... "-----END ...-----" block, cleaned of
// HTML markup and character references and of leading and trailing blanks on each line, with
// LF line ends. Blocks without an END line are left out.
std::vector<std::string> ExtractKeyBlocks(const std::string& text);

} // namespace pgpcompat
