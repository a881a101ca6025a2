// The fixed-column key listing: arbitrary text reads without going out of bounds, and a key
// that pgpcompat lists reads back with its user ids, key id and date where they were written.
#include "FuzzCheck.h"
#include "Listing.h"
#include "base/KeyListing.h"

#include <cstdint>
#include <string>

using fuzzcheck::Check;
using namespace tolvane;

namespace {

void ReadAny(const uint8_t* data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    const KeyListing listing = ParseKeyListing(text);
    Check(qsizetype(listing.keys.size() + listing.signatures.size()) <= text.count('\n') + 1);
    for (size_t i = 0; i < listing.keys.size(); ++i) {
        KeyNodeText(listing.keys[i]);
        KeyIdOf(listing.keys[i]);
        Check(SelectedKeyIndexForNode(KeyNodeKey(qsizetype(i))) == qsizetype(i));
    }
    for (const SignatureRow& s : listing.signatures) {
        Check(s.owningKey >= 0 && s.owningKey <= qsizetype(listing.keys.size()));
        SignatureNodeKey(s.owningKey, s);
    }
}

// user id \0 user id \0 ... : one key with those user ids, each with one signature.
void RoundTrip(const uint8_t* data, size_t size)
{
    pgpcompat::KeyRecord key;
    key.keyId = "0123456789ABCDEF";
    key.bits = 2048;
    key.created = 86400 * 365;
    std::string word;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            pgpcompat::UserIdRecord u;
            u.id = word;
            u.signatures.push_back({"FEDCBA9876543210", word, '!', {}});
            key.userIds.push_back(u);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    const std::string text = pgpcompat::FormatKey(key, true);
    const KeyListing listing = ParseKeyListing(QByteArrayView(text.data(), qsizetype(text.size())));
    Check(listing.keys.size() == 1);
    Check(KeyIdOf(listing.keys[0]) == QLatin1String("89ABCDEF"));
    Check(listing.keys[0].date() == QLatin1String("1971/01/01"));
    Check(listing.signatures.size() == key.userIds.size());
    for (const SignatureRow& s : listing.signatures) {
        Check(s.owningKey == 1);
        Check(s.signerKeyId() == QLatin1String("76543210"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReadAny(data, size);
    if (size <= 65536) // one user id a byte at most: keep the listing small
        RoundTrip(data, size);
    return 0;
}
