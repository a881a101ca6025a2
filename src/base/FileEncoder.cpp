/*
 * Implements the Base64 line codec declared in the header. Encode reads the input in chunks of
 * whole 57-byte lines and writes each chunk's text through EncodeLines, so lines never straddle
 * chunks. Decode walks an in-memory text through a 256-entry table, tries whole CRLF-ended lines
 * first, then groups of four, then single characters, and flushes the output buffer whenever it
 * passes the flush mark. Both report progress after each chunk or flush and stop when the callback
 * returns false. EncodeBytes and DecodeBytes wrap the streaming forms for in-memory data.
 */
#include "FileEncoder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <cstring>

namespace tolvane {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Input lines per chunk: about 3.7 MB read, 4.9 MB written at a time.
constexpr qint64 LinesPerChunk = 65536;

// Decoding table: 0..63 for the alphabet, Skip for line breaks, Pad for '=', Bad otherwise.
constexpr unsigned char Skip = 0x80;
constexpr unsigned char Pad = 0x81;
constexpr unsigned char Bad = 0xFF;

// Every entry starts as Bad, so any byte the loop and the three assignments below leave alone is
// rejected; the table is built at compile time.
constexpr std::array<unsigned char, 256> MakeDecodeTable()
{
    std::array<unsigned char, 256> t{};
    for (auto& v : t)
        v = Bad;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(Alphabet[i])] = static_cast<unsigned char>(i);
    t['\r'] = Skip;
    t['\n'] = Skip;
    t['='] = Pad;
    return t;
}
constexpr std::array<unsigned char, 256> DecodeTable = MakeDecodeTable();

// Packs three bytes into 24 bits and maps each 6-bit slice, from the top, to one alphabet
// character: three bytes always give four characters.
inline void EncodeTriple(const unsigned char* s, char* d)
{
    const unsigned v = (unsigned(s[0]) << 16) | (unsigned(s[1]) << 8) | unsigned(s[2]);
    d[0] = Alphabet[(v >> 18) & 63];
    d[1] = Alphabet[(v >> 12) & 63];
    d[2] = Alphabet[(v >> 6) & 63];
    d[3] = Alphabet[v & 63];
}

// Encodes n bytes that start a new line (n is a multiple of 57 except for the file's last
// chunk). A line break goes before every line but the file's first. Returns the bytes written.
qsizetype EncodeLines(const unsigned char* src, qsizetype n, char* dst, bool firstLine)
{
    // The caller's firstLine decides only whether the first line gets a leading CR LF; every later
    // line in the same call always does.
    char* d = dst;
    while (n > 0) {
        if (!firstLine) {
            *d++ = '\r';
            *d++ = '\n';
        }
        firstLine = false;
        // Only the input's final line can be shorter than 57 bytes.
        const qsizetype take = n < FileEncoder::BytesPerLine ? n : FileEncoder::BytesPerLine;
        qsizetype i = 0;
        for (; i + 3 <= take; i += 3, d += 4)
            EncodeTriple(src + i, d);
        // One or two bytes left over: for example, one byte gives two characters and "==", and two
        // bytes give three characters and "=".
        const qsizetype rest = take - i;
        if (rest > 0) {
            const unsigned v =
                (unsigned(src[i]) << 16) | (rest == 2 ? unsigned(src[i + 1]) << 8 : 0);
            d[0] = Alphabet[(v >> 18) & 63];
            d[1] = Alphabet[(v >> 12) & 63];
            d[2] = rest == 2 ? Alphabet[(v >> 6) & 63] : '=';
            d[3] = '=';
            d += 4;
        }
        src += take;
        n -= take;
    }
    return d - dst;
}

// Reads until `size` bytes are in or the device has no more. -1 on a read error.
qint64 ReadFull(QIODevice& in, char* data, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        const qint64 r = in.read(data + got, size - got);
        if (r < 0)
            return -1;
        // A read of zero bytes on a sequential device may only mean no data yet, so this waits
        // without a time limit unless the device is already at its end.
        if (r == 0) {
            if (in.atEnd() || !in.waitForReadyRead(-1))
                break;
            continue;
        }
        got += r;
    }
    return got;
}

// A single write: any short count is a failure, with the device's reason.
bool WriteAll(QIODevice& out, const char* data, qint64 size, QString* error)
{
    if (out.write(data, size) == size)
        return true;
    if (error)
        *error = out.errorString();
    return false;
}

void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Four characters' values, 24 bits, as three bytes; returns the place after them.
inline char* PutGroup(char* d, unsigned a, unsigned b, unsigned c, unsigned e)
{
    const unsigned v = (a << 18) | (b << 12) | (c << 6) | e;
    d[0] = char(v >> 16);
    d[1] = char(v >> 8);
    d[2] = char(v);
    return d + 3;
}

// Padding ends the text: only '=' and line breaks may follow it.
bool OnlyPaddingFollows(const unsigned char* s, qsizetype from, qsizetype n)
{
    // Skips over Skip and Pad entries only; any alphabet character or bad byte after the first '='
    // fails.
    for (qsizetype j = from; j < n; ++j) {
        const unsigned char w = DecodeTable[s[j]];
        if (w != Skip && w != Pad)
            return false;
    }
    return true;
}

} // namespace

// For example, 58 bytes give (60 / 3) * 4 = 80 characters on 2 lines, plus one CR LF between them:
// 82.
qint64 FileEncoder::EncodedSize(qint64 plainBytes)
{
    if (plainBytes <= 0)
        return 0;
    const qint64 chars = (plainBytes + 2) / 3 * 4;
    const qint64 lines = (plainBytes + BytesPerLine - 1) / BytesPerLine;
    return chars + 2 * (lines - 1);
}

bool FileEncoder::Encode(QIODevice& in, QIODevice& out, QString* error,
                         const EncoderProgress& progress)
{
    // A chunk holds whole lines, so each chunk after the first starts a new line.
    const qint64 chunk = LinesPerChunk * BytesPerLine;
    QByteArray plain(chunk, Qt::Uninitialized);
    // Two extra bytes hold the CR LF that a chunk after the first puts before its first line.
    QByteArray text(EncodedSize(chunk) + 2, Qt::Uninitialized);
    // A sequential device has no known size; the progress callback then gets -1 as the total.
    const qint64 total = in.isSequential() ? -1 : in.size();
    qint64 done = 0;
    bool first = true;
    for (;;) {
        const qint64 got = ReadFull(in, plain.data(), chunk);
        if (got < 0) {
            SetError(error, in.errorString());
            return false;
        }
        if (got == 0)
            break;
        const qsizetype n = EncodeLines(reinterpret_cast<const unsigned char*>(plain.constData()),
                                        got, text.data(), first);
        first = false;
        if (!WriteAll(out, text.constData(), n, error))
            return false;
        done += got;
        if (progress && !progress(done, total)) {
            SetError(error, QString());
            return false;
        }
        // A short read means the device has no more data, so no further read is tried.
        if (got < chunk)
            break;
    }
    return true;
}

bool FileEncoder::Decode(QByteArrayView encoded, QIODevice& out, QString* error,
                         const EncoderProgress& progress)
{
    const auto* s = reinterpret_cast<const unsigned char*>(encoded.data());
    const qsizetype n = encoded.size();
    // Output is flushed whenever this much is ready.
    const qsizetype flushAt = std::min<qsizetype>(LinesPerChunk * BytesPerLine, n / 4 * 3 + 3);
    // Room for one whole line beyond the flush mark.
    QByteArray buffer(flushAt + BytesPerLine + 3, Qt::Uninitialized);
    char* d = buffer.data();
    // Writing past this mark triggers a flush; the spare room after it takes the 57 bytes one
    // fast-path line can write in a single step.
    const char* bufferEnd = buffer.constData() + flushAt;
    // Writes what the buffer holds, rewinds d and reports consumed, the input bytes read so far,
    // against the whole text size.
    auto flush = [&](qsizetype consumed) {
        const qint64 size = d - buffer.constData();
        if (size > 0 && !WriteAll(out, buffer.constData(), size, error))
            return false;
        d = buffer.data();
        if (progress && !progress(consumed, n)) {
            SetError(error, QString());
            return false;
        }
        return true;
    };
    const QString damaged =
        QCoreApplication::translate("FileEncoder", "The encoded text is damaged.");

    // Values of a group that the fast paths could not take, collected one character at a time.
    unsigned quad[4];
    int have = 0;
    qsizetype i = 0;
    while (i < n) {
        // Fastest path: a whole line of 76 alphabet characters and its CR LF.
        if (have == 0 && i + LineLength + 2 <= n && s[i + LineLength] == '\r' &&
            s[i + LineLength + 1] == '\n') {
            // Skip, Pad and Bad are all above 63, so OR-ing every value shows whether any
            // character of the line is outside the alphabet.
            unsigned bad = 0;
            char* line = d;
            for (int q = 0; q < LineLength; q += 4) {
                const unsigned a = DecodeTable[s[i + q]], b = DecodeTable[s[i + q + 1]],
                               c = DecodeTable[s[i + q + 2]], e = DecodeTable[s[i + q + 3]];
                bad |= a | b | c | e;
                line = PutGroup(line, a, b, c, e);
            }
            // Only when every character was in the alphabet is the decoded line kept; otherwise d
            // stays put and the bytes written after it are overwritten later.
            if (bad < 64) {
                d = line;
                i += LineLength + 2;
                if (d >= bufferEnd && !flush(i))
                    return false;
                continue;
            }
            // Not a plain line: decode it character by character below.
        }
        // Fast path: four alphabet characters in a row.
        if (have == 0 && i + 4 <= n) {
            // Tried only at a group boundary; a line break or '=' among the four characters sends
            // them to the character-by-character path.
            const unsigned a = DecodeTable[s[i]], b = DecodeTable[s[i + 1]],
                           c = DecodeTable[s[i + 2]], e = DecodeTable[s[i + 3]];
            if ((a | b | c | e) < 64) {
                d = PutGroup(d, a, b, c, e);
                i += 4;
                if (d >= bufferEnd && !flush(i))
                    return false;
                continue;
            }
        }
        const unsigned char v = DecodeTable[s[i]];
        if (v == Skip) {
            ++i;
            continue;
        }
        if (v == Bad) {
            SetError(error, damaged);
            return false;
        }
        if (v == Pad) {
            // It must complete a group of two or three characters.
            if (have < 2 || !OnlyPaddingFollows(s, i, n)) {
                SetError(error, damaged);
                return false;
            }
            // The group ended by padding is written after the loop, from the values already in
            // quad.
            break;
        }
        quad[have++] = v;
        ++i;
        if (have == 4) {
            d = PutGroup(d, quad[0], quad[1], quad[2], quad[3]);
            have = 0;
            if (d >= bufferEnd && !flush(i))
                return false;
        }
    }
    // A single leftover character carries only six bits, less than one byte.
    if (have == 1) {
        SetError(error, damaged);
        return false;
    }
    // Two characters give 12 bits and one byte; three give 18 bits and two bytes.
    if (have >= 2) {
        const unsigned x = (quad[0] << 18) | (quad[1] << 12) | (have == 3 ? quad[2] << 6 : 0);
        *d++ = char(x >> 16);
        if (have == 3)
            *d++ = char(x >> 8);
    }
    // The last flush reports all n bytes consumed, also for an empty text.
    return flush(n);
}

// EncodedSize is the exact length EncodeLines produces for a whole buffer, which starts as the
// first line with no break before it.
QByteArray FileEncoder::EncodeBytes(QByteArrayView plain)
{
    QByteArray text(EncodedSize(plain.size()), Qt::Uninitialized);
    const qsizetype n = EncodeLines(reinterpret_cast<const unsigned char*>(plain.data()),
                                    plain.size(), text.data(), true);
    text.truncate(n);
    return text;
}

// Decodes without an error text; *plain is left untouched when the text is damaged.
bool FileEncoder::DecodeBytes(QByteArrayView encoded, QByteArray* plain)
{
    QByteArray result;
    QBuffer buffer(&result);
    buffer.open(QIODevice::WriteOnly);
    if (!Decode(encoded, buffer))
        return false;
    buffer.close();
    *plain = result;
    return true;
}

} // namespace tolvane
