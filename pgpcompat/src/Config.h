// PGP's config.txt in the home directory: the few settings this program honours.
#pragma once

#include <optional>
#include <string>

namespace pgpcompat {

struct Config
{
    std::string myName;                 // MyName: default user for signing and certifying
    bool armor = false;                 // Armor
    bool textMode = false;              // TextMode
    std::optional<std::string> comment; // Comment
};

// Reads "Name = value" lines; '#' starts a comment; names are case-insensitive; values may be
// double-quoted; LF or CR LF line ends. Unknown names are ignored, as PGP's own options are.
Config ParseConfig(const std::string& text);

// The commented default written on first use (CR LF line ends).
std::string DefaultConfigText();

} // namespace pgpcompat
