#include "AttachmentIndex.h"

#include <algorithm>

namespace tolvane::package {

namespace {

// Longest attachment number read: more digits than any count of attachments can reach.
constexpr qsizetype kMaxDigits = 18;

// Every position of needle in text, overlapping ones included, in order.
std::vector<qsizetype> AllPositions(QByteArrayView text, QByteArrayView needle)
{
    std::vector<qsizetype> out;
    for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1))
        out.push_back(at);
    return out;
}

// The digits at `from` (at most kMaxDigits, the first not '0'); empty when there are none.
QByteArrayView DigitsAt(QByteArrayView text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && end - from < kMaxDigits && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end == from || text[from] == '0')
        return {};
    return text.sliced(from, end - from);
}

qint64 Value(QByteArrayView digits)
{
    qint64 n = 0;
    for (const char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

// The first position at or after `from`, or -1.
qsizetype FirstFrom(const std::vector<qsizetype>& positions, qsizetype from)
{
    const auto it = std::lower_bound(positions.begin(), positions.end(), from);
    return it == positions.end() ? -1 : *it;
}

} // namespace

AttachmentIndex::AttachmentIndex(QByteArrayView text) : text_(text)
{
    // "----BEGIN ATT n----" and "----END ATT n----": the number, then the dashes.
    for (const qsizetype at : AllPositions(text, "----BEGIN ATT ")) {
        const QByteArrayView digits = DigitsAt(text, at + 14);
        if (!digits.isEmpty() && text.sliced(at + 14 + digits.size()).startsWith("----"))
            begins_.try_emplace(Value(digits), at);
    }
    // The ends are kept only for attachments that begin, and only the first after the beginning:
    // the occurrences come in order.
    auto firstAfterBegin = [this](Places& ends, qint64 n, qsizetype at) {
        const qsizetype s = At(begins_, n);
        if (s >= 0 && s <= at)
            ends.try_emplace(n, at);
    };
    for (const qsizetype at : AllPositions(text, "----END ATT ")) {
        const QByteArrayView digits = DigitsAt(text, at + 12);
        if (!digits.isEmpty() && text.sliced(at + 12 + digits.size()).startsWith("----"))
            firstAfterBegin(endMarker_, Value(digits), at);
    }
    // "END ATT 1" is found inside "END ATT 12" as well: every leading part of the number counts.
    for (const qsizetype at : AllPositions(text, "END ATT ")) {
        const QByteArrayView digits = DigitsAt(text, at + 8);
        for (qsizetype k = 1; k <= digits.size(); ++k)
            firstAfterBegin(endShort_, Value(digits.first(k)), at);
    }
    beginName_ = AllPositions(text, "BEGIN NAME");
    endName_ = AllPositions(text, "END NAME");
}

qsizetype AttachmentIndex::At(const Places& places, qint64 n)
{
    const auto it = places.find(n);
    return it == places.end() ? -1 : it->second;
}

std::optional<QByteArray> AttachmentIndex::name(qint64 n) const
{
    const qsizetype s = At(begins_, n);
    if (s < 0)
        return std::nullopt;
    const qsizetype e = At(endShort_, n);
    if (e < 0)
        return std::nullopt;
    // Both name markers lie wholly inside the attachment's stretch [s, e).
    const qsizetype b = FirstFrom(beginName_, s);
    const qsizetype d = FirstFrom(endName_, s);
    if (b < 0 || b + 10 > e || d < 0 || d + 8 > e)
        return std::nullopt;
    const qsizetype length = d - b - 13;
    if (length < 0)
        return std::nullopt;
    return text_.sliced(b + 11, length).toByteArray();
}

std::optional<Span> AttachmentIndex::body(qint64 n) const
{
    const qsizetype s = At(begins_, n);
    if (s < 0)
        return std::nullopt;
    return BodyBetween(FirstFrom(endName_, s), At(endMarker_, n));
}

} // namespace tolvane::package
