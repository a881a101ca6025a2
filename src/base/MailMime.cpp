#include "MailMime.h"

#include <QList>
#include <QUuid>

namespace tolvane {

namespace {

constexpr int kQpLineLength = 76;

QByteArray Hex(unsigned char c)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out("=");
    out += digits[c >> 4];
    out += digits[c & 15];
    return out;
}

// One line (without its end) as quoted-printable, soft-broken so no line passes 76 characters.
QByteArray QpLine(const QByteArray& line)
{
    QByteArray out;
    int column = 0;
    for (int i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const bool last = i == line.size() - 1;
        QByteArray piece;
        // A blank at the end of a line would be stripped on the way; "From " at a line's start
        // gets quoted by mailboxes.
        const bool fromAtStart = column == 0 && c == 'F' && line.mid(i, 5) == "From ";
        if ((c >= 33 && c <= 126 && c != '=' && !fromAtStart) || ((c == ' ' || c == '\t') && !last))
            piece = QByteArray(1, char(c));
        else
            piece = Hex(c);
        if (column + piece.size() > kQpLineLength - 1) {
            out += "=\r\n";
            column = 0;
            if (piece == "F" && line.mid(i, 5) == "From ")
                piece = Hex(c);
        }
        out += piece;
        column += int(piece.size());
    }
    return out;
}

QByteArray Part(const QByteArray& boundary, const QByteArray& entity)
{
    return "--" + boundary + "\r\n" + entity + (entity.endsWith("\r\n") ? "" : "\r\n");
}

QByteArray Close(const QByteArray& boundary)
{
    return "--" + boundary + "--\r\n";
}

// Appends armour text with CR LF line ends and no stray blank lines around it. One pass, no
// copies: a package's armour may be tens of megabytes.
void AppendCrLfArmour(QByteArray& out, const QByteArray& armoured)
{
    const QByteArrayView text = QByteArrayView(armoured).trimmed();
    out.reserve(out.size() + text.size() + text.size() / 32 + 2);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf('\n', start);
        QByteArrayView line = text.sliced(start, (end < 0 ? text.size() : end) - start);
        if (line.endsWith('\r'))
            line.chop(1);
        out += line;
        out += "\r\n";
        if (end < 0)
            break;
        start = end + 1;
    }
}

QByteArray CrLfArmour(const QByteArray& armoured)
{
    QByteArray out;
    AppendCrLfArmour(out, armoured);
    return out;
}

// A part of armour under its header lines: the same bytes as Part(boundary, headers +
// CrLfArmour(armoured)), without the copies.
void AppendArmourPart(QByteArray& out, const QByteArray& boundary, const QByteArray& headers,
                      const QByteArray& armoured)
{
    out += "--" + boundary + "\r\n" + headers;
    AppendCrLfArmour(out, armoured);
}

} // namespace

QByteArray MimeFileName(const QString& path)
{
    QByteArray out;
    for (const QChar c : path.section(QLatin1Char('/'), -1)) {
        const char16_t u = c.unicode();
        out += (u < 0x20 || u > 0x7e || u == '"' || u == '\\' || u == ';') ? '_' : char(u);
    }
    return out.isEmpty() ? QByteArray("file") : out;
}

QByteArray QuotedPrintable(const QByteArray& utf8)
{
    QByteArray out;
    QByteArray line;
    for (int i = 0; i <= utf8.size(); ++i) {
        const bool end = i == utf8.size();
        const char c = end ? '\n' : utf8[i];
        if (c == '\r' || c == '\n') {
            if (end && line.isEmpty())
                break;
            out += QpLine(line) + "\r\n";
            line.clear();
            if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
                ++i;
            continue;
        }
        line += c;
    }
    return out;
}

QByteArray MailTextEntity(const QString& text)
{
    return "Content-Type: text/plain; charset=UTF-8\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n"
           "\r\n" +
           QuotedPrintable(text.toUtf8());
}

QByteArray NewMimeBoundary()
{
    // "=_" never occurs in Base64 or quoted-printable output.
    return "=_tolvane_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
}

QByteArray EncryptedEntity(const QByteArray& armoured, const QByteArray& boundary)
{
    QByteArray out;
    out.reserve(armoured.size() + armoured.size() / 32 + 1024);
    out += "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\";\r\n"
           " boundary=\"" +
           boundary +
           "\"\r\n"
           "\r\n"
           "This is an OpenPGP/MIME encrypted message (RFC 4880 and 3156)\r\n" +
           Part(boundary, "Content-Type: application/pgp-encrypted\r\n"
                          "Content-Description: PGP/MIME version identification\r\n"
                          "\r\n"
                          "Version: 1\r\n");
    AppendArmourPart(out, boundary,
                     "Content-Type: application/octet-stream; name=\"encrypted.asc\"\r\n"
                     "Content-Description: OpenPGP encrypted message\r\n"
                     "Content-Disposition: inline; filename=\"encrypted.asc\"\r\n"
                     "\r\n",
                     armoured);
    out += Close(boundary);
    return out;
}

QByteArray EncryptedAttachmentEntity(const QString& note, const QByteArray& armoured,
                                     const QString& fileName, const QByteArray& boundary)
{
    const QByteArray name = MimeFileName(fileName) + ".asc";
    QByteArray out;
    out.reserve(armoured.size() + armoured.size() / 32 + 4096);
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary +
           "\"\r\n"
           "\r\n" +
           Part(boundary, MailTextEntity(note));
    AppendArmourPart(out, boundary,
                     "Content-Type: application/pgp-encrypted; name=\"" + name +
                         "\"\r\n"
                         "Content-Disposition: attachment; filename=\"" +
                         name +
                         "\"\r\n"
                         "\r\n",
                     armoured);
    out += Close(boundary);
    return out;
}

QByteArray SignedEntity(const QByteArray& entity, const QByteArray& armouredSignature,
                        const QByteArray& boundary)
{
    const QByteArray micalg = MicalgOfSignature(armouredSignature);
    if (micalg.isEmpty())
        return {};
    // The signed part goes out byte for byte as signed; the CR LF added after it belongs to
    // the boundary (RFC 3156 section 5).
    return "Content-Type: multipart/signed; micalg=" + micalg +
           ";\r\n protocol=\"application/pgp-signature\"; boundary=\"" + boundary +
           "\"\r\n"
           "\r\n"
           "This is an OpenPGP/MIME signed message (RFC 4880 and 3156)\r\n"
           "--" +
           boundary + "\r\n" + entity + "\r\n" +
           Part(boundary, "Content-Type: application/pgp-signature; name=\"signature.asc\"\r\n"
                          "Content-Description: OpenPGP digital signature\r\n"
                          "Content-Disposition: attachment; filename=\"signature.asc\"\r\n"
                          "\r\n" +
                              CrLfArmour(armouredSignature)) +
           Close(boundary);
}

QByteArray Dearmour(const QByteArray& armoured)
{
    QList<QByteArray> lines;
    for (QByteArray line : armoured.split('\n'))
        lines << line.trimmed();
    qsizetype i = 0;
    while (i < lines.size() && !lines[i].startsWith("-----BEGIN PGP "))
        ++i;
    if (i == lines.size())
        return {};
    ++i;
    // Armour headers ("Version: ...") end at the first empty line.
    while (i < lines.size() && !lines[i].isEmpty()) {
        if (!lines[i].contains(':'))
            return {};
        ++i;
    }
    QByteArray base64;
    for (++i; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.startsWith("-----END PGP ")) {
            const auto decoded =
                QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            return decoded ? *decoded : QByteArray();
        }
        if (line.startsWith('=') && line.size() == 5)
            continue; // the checksum
        base64 += line;
    }
    return {};
}

QByteArray MicalgOfSignature(const QByteArray& armouredSignature)
{
    const QByteArray packets = Dearmour(armouredSignature);
    if (packets.isEmpty())
        return {};
    const auto byte = [&](qsizetype at) {
        return at < packets.size() ? static_cast<unsigned char>(packets[at]) : 0u;
    };
    const unsigned tag = byte(0);
    if (!(tag & 0x80))
        return {};
    qsizetype body = 0;
    if (tag & 0x40) { // new format
        if ((tag & 0x3f) != 2)
            return {};
        const unsigned first = byte(1);
        body = first < 192 ? 2 : first < 224 ? 3 : 6;
    } else {
        if (((tag >> 2) & 0x0f) != 2)
            return {};
        const unsigned lengthType = tag & 3;
        body = lengthType == 0 ? 2 : lengthType == 1 ? 3 : lengthType == 2 ? 5 : 1;
    }
    unsigned hash = 0;
    const unsigned version = byte(body);
    if (version == 3 && byte(body + 1) == 5)
        hash = byte(body + 16);
    else if (version == 4)
        hash = byte(body + 3);
    switch (hash) {
    case 1:
        return "pgp-md5";
    case 2:
        return "pgp-sha1";
    case 3:
        return "pgp-ripemd160";
    case 8:
        return "pgp-sha256";
    case 9:
        return "pgp-sha384";
    case 10:
        return "pgp-sha512";
    case 11:
        return "pgp-sha224";
    default:
        return {};
    }
}

QByteArray AutocryptHeader(const QString& address, const QByteArray& armouredKey)
{
    const QByteArray key = Dearmour(armouredKey);
    const QString addr = address.trimmed();
    if (key.isEmpty() || addr.isEmpty())
        return {};
    for (const QChar c : addr)
        if (c.unicode() <= 0x20 || c.unicode() > 0x7e || c == QLatin1Char(';'))
            return {};
    QByteArray out = "Autocrypt: addr=" + addr.toLatin1() + "; prefer-encrypt=nopreference;";
    out += "\r\n keydata=";
    const QByteArray data = key.toBase64();
    int column = 9;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (column >= 76) {
            out += "\r\n ";
            column = 1;
        }
        out += data[i];
        ++column;
    }
    return out + "\r\n";
}

QByteArray WithKeyAttached(const QByteArray& entity, const QByteArray& armouredKey,
                           const QByteArray& boundary)
{
    return "Content-Type: multipart/mixed; boundary=\"" + boundary +
           "\"\r\n"
           "\r\n" +
           Part(boundary, entity) +
           Part(boundary, "Content-Type: application/pgp-keys; name=\"publickey.asc\"\r\n"
                          "Content-Description: OpenPGP public key\r\n"
                          "Content-Disposition: attachment; filename=\"publickey.asc\"\r\n"
                          "\r\n" +
                              CrLfArmour(armouredKey)) +
           Close(boundary);
}

} // namespace tolvane
