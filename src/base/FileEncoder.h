#pragma once

// Turns any bytes into printable text and back: Base64 in lines of 76 characters separated by
// CR LF, with no line break after the last line. Its alphabet holds no '-', so encoded text can
// never contain a package marker. Both directions stream in chunks, so the memory they need does
// not grow with the size of the file.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

class QIODevice;

namespace tolvane {

// Called after each chunk with the bytes done so far and the total; returning false stops the
// operation, which then fails with an empty error text.
using EncoderProgress = std::function<bool(qint64 done, qint64 total)>;

class FileEncoder
{
public:
    static constexpr int LineLength = 76;
    static constexpr int BytesPerLine = 57;

    // Encodes everything read from `in` and writes the text to `out`. False on a read or write
    // error, with the reason in *error.
    static bool Encode(QIODevice& in, QIODevice& out, QString* error = nullptr,
                       const EncoderProgress& progress = {});
    // Decodes encoded text into `out`. Line breaks (CR, LF) are skipped anywhere; any other
    // character outside the alphabet, or padding that is not at the very end, makes the text
    // damaged: false, with the reason in *error. Bytes already written to `out` then are
    // meaningless; callers write to a temporary file and keep it only on success.
    static bool Decode(QByteArrayView encoded, QIODevice& out, QString* error = nullptr,
                       const EncoderProgress& progress = {});

    // Whole-buffer forms for small data and tests.
    static QByteArray EncodeBytes(QByteArrayView plain);
    static bool DecodeBytes(QByteArrayView encoded, QByteArray* plain);

    // The encoded size of n plain bytes, line breaks included.
    static qint64 EncodedSize(qint64 plainBytes);
};

} // namespace tolvane
