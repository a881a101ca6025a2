// The key listing in PGP 2.6's fixed-column layout, which other programs read by column:
//   cols 1-3 "pub", 6-18 size right-aligned in 4, "/", short key id; 20-29 YYYY/MM/DD; 31- user id
//   further user ids from column 31 on lines of their own
//   cols 1-3 "sig", 4 status mark, 11-18 signer's short key id, 32- signer's user id
#pragma once

#include "Engine.h"

#include <string>

namespace pgpcompat {

std::string ListingHeader(const std::string& keyringPath);
// The lines of one key, each ending in '\n'.
std::string FormatKey(const KeyRecord& key, bool withSignatures);
std::string ListingFooter(int count);
std::string FormatDate(std::time_t t);

} // namespace pgpcompat
