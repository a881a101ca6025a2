// Telling key material that holds secret keys from public keys alone, before anything is
// imported: PGP's -ka adds public keys; a page, a mail or the clipboard never adds a secret key.
#pragma once

#include <string>

namespace pgpcompat {

// The bytes of an ASCII-armoured block (the text between its BEGIN and END lines, headers and
// checksum included), decoded from base64; empty when it cannot be decoded.
std::string Dearmor(const std::string& block);

// True when the OpenPGP packets in data hold a secret key or secret subkey packet, or when
// they cannot be read to their end (unreadable data is never taken for public).
bool HoldsSecretKey(const std::string& data);

} // namespace pgpcompat
