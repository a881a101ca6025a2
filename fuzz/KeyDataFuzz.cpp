// The program's reader of outside key data on arbitrary text and bytes: the finder's work stays
// within a fixed multiple of the input, and whatever it offers reads back as the same keys, so
// that what the user is shown and what PGP is given cannot differ.
#include "FuzzCheck.h"
#include "base/KeyData.h"

#include <cstdint>

using fuzzcheck::Check;
using namespace tolvane;

namespace {

QStringList Fingerprints(const QList<ShownKey>& keys)
{
    QStringList out;
    for (const ShownKey& k : keys)
        out << k.fingerprint;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // As text: a page or an armoured answer.
    const QString text = QString::fromLatin1(bytes);
    qsizetype work = 0;
    const QList<FoundKeyBlock> found = FindKeyBlocks(text, &work);
    Check(work <= 6 * text.size() + 16);
    const ShownKeyBlocks shown = FindShownKeyBlocks(text);
    Check(shown.publicBlocks.size() + shown.secretBlocks + shown.unreadableBlocks == found.size());
    QList<ShownKey> again;
    for (const QString& block : shown.publicBlocks) {
        const std::optional<QByteArray> packets = DearmorBlock(block);
        Check(packets.has_value());
        const KeyData read = ReadKeyData(*packets);
        Check(read.kind == KeyDataKind::PublicKeys);
        again << read.keys;
    }
    Check(Fingerprints(again) == Fingerprints(shown.keys));
    const RequestedKey requested = TakeRequestedKey(bytes, QStringLiteral("0123456789ABCDEF"));
    Check(requested.packets.isEmpty() || (!requested.secret && !requested.unreadable));

    // As packets: a binary answer.
    const KeyData read = ReadKeyData(bytes);
    Check((read.kind == KeyDataKind::PublicKeys) == !read.keys.isEmpty());
    if (read.kind == KeyDataKind::PublicKeys) {
        qsizetype end = 0;
        for (const ShownKey& k : read.keys) {
            Check(k.start == end && k.end > k.start && !k.fingerprint.isEmpty());
            end = k.end;
        }
        Check(end == bytes.size());
        const ShownKeyBlocks armoured = FindShownKeyBlocks(ArmoredKeyBlock(bytes));
        Check(armoured.publicBlocks.size() == 1);
        Check(Fingerprints(armoured.keys) == Fingerprints(read.keys));
    }
    return 0;
}
