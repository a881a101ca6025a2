// Feeds arbitrary text to the package readers, and checks that what the writer writes from
// arbitrary pieces reads back unchanged.
#include "FuzzCheck.h"
#include "base/AttachmentIndex.h"
#include "base/FileEncoder.h"
#include "base/PackageFormat.h"

#include <cstdint>

using fuzzcheck::Check;
using namespace tolvane;
using namespace tolvane::package;

namespace {

void ReadAll(const QByteArray& input)
{
    const QByteArray text = WithCrLf(input);
    Check(text.size() >= input.size());
    const Header header = ScanHeader(text);
    IsPackage(text);
    LooksLikePackage(text);
    // The viewer lists blocks until the first that is missing; bound the walk here. The index
    // it lists them with answers as the searches from the start do.
    const AttachmentIndex index(text);
    for (qint64 n = 1; n <= 64; ++n) {
        const std::optional<QByteArray> name = AttachmentName(text, n);
        Check(index.name(n) == name);
        const std::optional<Span> span = AttachmentBody(text, n);
        const std::optional<Span> indexed = index.body(n);
        Check(span.has_value() == indexed.has_value());
        Check(!span || (span->offset == indexed->offset && span->length == indexed->length));
        if (n > header.count)
            continue;
        if (!name)
            break;
        const QString listed = FilePart(QString::fromUtf8(*name));
        if (const std::optional<QString> safe = SafeFileName(listed)) {
            Check(!safe->contains(QLatin1Char('/')) && !safe->contains(QLatin1Char('\\')));
            Check(*safe != QLatin1String("..") && *safe != QLatin1String("."));
        }
        if (const std::optional<Span> body = AttachmentBody(text, n)) {
            Check(body->offset >= 0 && body->length >= 0 &&
                  body->offset + body->length <= text.size());
            QByteArray plain;
            FileEncoder::DecodeBytes(QByteArrayView(text).sliced(body->offset, body->length),
                                     &plain);
        }
    }
    MessageText(text);
    const QByteArray key = SenderKey(text);
    Check(key.size() <= text.size() || key == NoKey);
}

bool Clean(const QByteArray& piece, bool oneLine)
{
    if (oneLine && (piece.contains('\r') || piece.contains('\n')))
        return false;
    return !piece.contains('-') && !piece.contains("NAME") && !piece.contains("ATT");
}

void RoundTrip(const QByteArray& input)
{
    // subject \0 message \0 name \0 attachment bytes
    const QList<QByteArray> parts = input.split('\0');
    if (parts.size() < 4)
        return;
    const QByteArray subject = parts[0], message = parts[1], name = parts[2];
    const QByteArray plain = input.mid(subject.size() + message.size() + name.size() + 3);
    if (!Clean(subject, true) || !Clean(message, false) || !Clean(name, true))
        return;
    const QByteArray text =
        ComposePackage(subject, message, {{name, FileEncoder::EncodeBytes(plain)}}, "");
    Check(IsPackage(text));
    const Header header = ScanHeader(text);
    Check(header.count == 1);
    Check(header.subject == (subject.isEmpty() ? QByteArray(DefaultSubject) : subject));
    Check(MessageText(text) == message);
    Check(AttachmentName(text, 1) == name);
    const std::optional<Span> body = AttachmentBody(text, 1);
    Check(body.has_value());
    QByteArray back;
    Check(FileEncoder::DecodeBytes(QByteArrayView(text).sliced(body->offset, body->length), &back));
    Check(back == plain);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    ReadAll(input);
    RoundTrip(input);
    return 0;
}
