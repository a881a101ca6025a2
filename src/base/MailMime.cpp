/*
 * Builds the MIME entities of PGP/MIME and plain mail and reads just enough OpenPGP data to label
 * and shrink keys. Text, encrypted, signed and key-carrying entities are headers and parts joined
 * with Part and Close around one boundary, with armour copied in as CR LF lines. Dearmour turns
 * armour into packets, and MicalgOfSignature reads them for the hash name that multipart/signed
 * needs. MinimalKey splits a key with KeyPackets, files each signature under the packet before it,
 * and keeps the primary key, one user ID and one encryption subkey with their self-signatures, for
 * AutocryptHeader.
 */
#include "MailMime.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QList>
#include <QUuid>

#include <optional>

namespace tolvane {

namespace {

constexpr int kQpLineLength = 76;

// Upper-case hex as quoted-printable requires: byte 0xE9 gives "=E9".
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
        // A blank or tab stays literal only when another character follows it on the line, so "a "
        // ends as "a=20".
        if ((c >= 33 && c <= 126 && c != '=' && !fromAtStart) || ((c == ' ' || c == '\t') && !last))
            piece = QByteArray(1, char(c));
        else
            piece = Hex(c);
        // A soft break comes before any piece that would pass column 75, leaving room for the '='.
        // A line of 80 letters gives 75 letters, "=", CR LF, then the other 5, and an encoded
        // "=XX" is never split.
        if (column + piece.size() > kQpLineLength - 1) {
            out += "=\r\n";
            column = 0;
            // After a soft break the next character starts a line, so an 'F' that opens "From "
            // there is encoded as well.
            if (piece == "F" && line.mid(i, 5) == "From ")
                piece = Hex(c);
        }
        out += piece;
        column += int(piece.size());
    }
    return out;
}

// The CR LF after the entity belongs to the next boundary (RFC 2046 section 5.1.1), so the
// entity's own last line break is kept.
QByteArray Part(const QByteArray& boundary, const QByteArray& entity)
{
    return "--" + boundary + "\r\n" + entity + "\r\n";
}

QByteArray Close(const QByteArray& boundary)
{
    // The closing delimiter, with "--" on both sides of the boundary.
    return "--" + boundary + "--\r\n";
}

// Appends armour text with CR LF line ends and no stray blank lines around it. One pass, no
// copies: a package's armour may be tens of megabytes.
void AppendCrLfArmour(QByteArray& out, const QByteArray& armoured)
{
    // Trimming drops blank lines and spaces around the armour. Each remaining line, the last
    // included, gets exactly one CR LF, and a CR already before an LF is removed so that none is
    // doubled.
    const QByteArrayView text = QByteArrayView(armoured).trimmed();
    out.reserve(out.size() + text.size() + text.size() / 32 + 2);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf('\n', start);
        // The last line has no LF after it and runs to the end of the text; end < 0 then stops the
        // loop once it is written.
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
    // Delimiter and part headers first, then the armour written straight into out, then the CR LF
    // that belongs to the next delimiter.
    out += "--" + boundary + "\r\n" + headers;
    AppendCrLfArmour(out, armoured);
    out += "\r\n";
}

} // namespace

// Keeps the text after the last '/' and turns each control, non-ASCII, '"', backslash or ';' into
// '_', so that "dir/rés;1.txt" gives "r_s_1.txt". An empty result becomes "file".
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
    // Runs one step past the end with a virtual LF to flush the last line. When the text already
    // ends in a line break, that step meets an empty line and stops, so "a" plus LF gives "a" plus
    // CR LF with no extra line. Empty input gives empty output.
    for (int i = 0; i <= utf8.size(); ++i) {
        const bool end = i == utf8.size();
        const char c = end ? '\n' : utf8[i];
        if (c == '\r' || c == '\n') {
            if (end && line.isEmpty())
                break;
            out += QpLine(line) + "\r\n";
            line.clear();
            // CR LF is one line end; a lone CR or a lone LF is one as well.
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
    // A whole text/plain entity (header lines, empty line, encoded body), ready to hand to Part.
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

// Preamble, the "Version: 1" identification part, the armour part and the closing delimiter, in
// that order. The reserve covers the armour, one CR per 32 bytes and room for the headers, which
// avoids most reallocation for a large package.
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

// The note comes first as a quoted-printable text part, then the armour as an attachment named
// after fileName's last segment plus ".asc", e.g. "dir/report" gives "report.asc".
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
    // An unreadable signature, or a hash with no name below, gives an empty micalg, and then no
    // entity at all: the caller gets an empty array.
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
    // Lines are trimmed, so CR LF, LF and stray blanks all read alike; header lines before the
    // first empty one must each hold ':' or nothing is returned.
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
    // The ++i steps over the empty line that ended the headers.
    for (++i; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // Only an END line closes the data. Armour that stops before one, or Base64 that fails to
        // decode, gives an empty result.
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
    // Only the first packet is read, and it must carry tag 2. The header length sets the body
    // offset: in the new format a first length byte under 192 means 2 header bytes, under 224
    // means 3, and otherwise 6; in the old format, length type 0, 1, 2 or 3 gives 2, 3, 5 or 1.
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
    // The hash algorithm is at body+16 in a version 3 signature (after version, hashed length 5,
    // type, 4-byte time, 8-byte key id and public-key algorithm) and at body+3 in version 4.
    // byte() reads past the end as 0, which maps to no name.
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

namespace {

// One OpenPGP packet of a key: where its bytes are.
struct KeyPacket
{
    int tag = 0;
    qsizetype start = 0; // header included
    qsizetype body = 0;
    // One past the packet's last byte, which is also where the next packet starts.
    qsizetype end = 0;
};

// The packets of binary key data; nothing when it is damaged or uses partial lengths (which
// key material never does).
std::optional<QList<KeyPacket>> KeyPackets(const QByteArray& d)
{
    // byte has no bounds test; each read below comes after a size check.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(d[i]); };
    QList<KeyPacket> out;
    qsizetype pos = 0;
    while (pos < d.size()) {
        KeyPacket p;
        p.start = pos;
        const unsigned head = byte(pos);
        if (!(head & 0x80))
            return std::nullopt;
        qsizetype at = pos + 1;
        quint64 len = 0;
        if (head & 0x40) {
            p.tag = int(head & 0x3f);
            if (at >= d.size())
                return std::nullopt;
            const unsigned o = byte(at);
            // New-format lengths: under 192 is one byte; 192 to 223 uses two, e.g. 200 then 10
            // gives (8 << 8) + 10 + 192 = 2250; 255 is followed by four big-endian bytes. 224 to
            // 254 (partial lengths) end the parse.
            if (o < 192) {
                len = o;
                at += 1;
            } else if (o < 224) {
                if (at + 2 > d.size())
                    return std::nullopt;
                len = ((o - 192) << 8) + byte(at + 1) + 192;
                at += 2;
            } else if (o == 255) {
                if (at + 5 > d.size())
                    return std::nullopt;
                for (int i = 1; i <= 4; ++i)
                    len = (len << 8) | byte(at + i);
                at += 5;
            } else {
                return std::nullopt;
            }
        } else {
            p.tag = int((head >> 2) & 0x0f);
            const int type = int(head & 3);
            if (type == 3)
                return std::nullopt;
            // Old-format length types 0, 1 and 2 mean 1, 2 and 4 length bytes; type 3 is refused
            // above.
            const int n = type == 0 ? 1 : type == 1 ? 2 : 4;
            if (at + n > d.size())
                return std::nullopt;
            for (int i = 0; i < n; ++i)
                len = (len << 8) | byte(at + i);
            at += n;
        }
        // A length that reaches past the data ends the parse with nothing rather than a shortened
        // packet.
        if (len > quint64(d.size() - at))
            return std::nullopt;
        p.body = at;
        p.end = at + qsizetype(len);
        out.append(p);
        pos = p.end;
    }
    return out;
}

// What a signature packet says about itself.
struct SignatureFacts
{
    // Stays -1 unless the packet is a version 3 or 4 signature.
    int type = -1;
    quint32 created = 0;
    QByteArray issuer;                   // key id, 8 bytes
    QByteArray issuerFpr;                // v4 fingerprint, 20 bytes
    std::optional<quint32> expiresAfter; // key expiration time, seconds after the key's creation
    std::optional<unsigned> keyFlags;
};

// Reads version 3 signatures at fixed offsets, and version 4 ones by walking the hashed area and
// then the unhashed one. A damaged area ends the walk and returns what has been read so far.
SignatureFacts ReadSignature(const QByteArray& d, const KeyPacket& p)
{
    SignatureFacts f;
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(d[i]); };
    const auto be32 = [&](qsizetype i) {
        return (quint32(byte(i)) << 24) | (quint32(byte(i + 1)) << 16) |
               (quint32(byte(i + 2)) << 8) | byte(i + 3);
    };
    const qsizetype n = p.end - p.body;
    // A v3 hashed part is always 5 bytes long, and 19 body bytes leave room for the type, time and
    // key id read here.
    if (n >= 19 && byte(p.body) == 3 && byte(p.body + 1) == 5) {
        f.type = byte(p.body + 2);
        f.created = be32(p.body + 3);
        f.issuer = d.mid(p.body + 7, 8);
        return f;
    }
    if (n < 6 || byte(p.body) != 4)
        return f;
    f.type = byte(p.body + 1);
    // Version, type, public-key and hash algorithm take the first four bytes; the hashed area's
    // two-byte length follows.
    qsizetype at = p.body + 4;
    for (int area = 0; area < 2; ++area) {
        if (at + 2 > p.end)
            return f;
        const qsizetype areaEnd = at + 2 + ((qsizetype(byte(at)) << 8) | byte(at + 1));
        at += 2;
        if (areaEnd > p.end)
            return f;
        while (at < areaEnd) {
            // 192 to 254 start a two-byte length and 255 a four-byte one, e.g. 192 then 0 gives
            // 192.
            qsizetype len = byte(at);
            if (len < 192) {
                at += 1;
            } else if (len < 255) {
                if (at + 2 > areaEnd)
                    return f;
                len = ((len - 192) << 8) + byte(at + 1) + 192;
                at += 2;
            } else {
                if (at + 5 > areaEnd)
                    return f;
                len = qsizetype(be32(at + 1));
                at += 5;
            }
            // A zero length cannot hold the type byte, and one that passes the area means damage;
            // both end the walk.
            if (len == 0 || len > areaEnd - at)
                return f;
            // The top bit marks a critical subpacket and is masked off.
            const int type = byte(at) & 0x7f;
            const qsizetype data = at + 1;
            const qsizetype size = len - 1;
            // What decides validity counts only from the hashed area.
            if (area == 0 && type == 2 && size == 4)
                f.created = be32(data);
            else if (area == 0 && type == 9 && size == 4)
                f.expiresAfter = be32(data);
            else if (area == 0 && type == 27 && size >= 1)
                f.keyFlags = byte(data);
            else if (type == 16 && size == 8)
                f.issuer = d.mid(data, 8);
            else if (type == 33 && size == 21 && byte(data) == 4)
                f.issuerFpr = d.mid(data + 1, 20);
            at += len;
        }
        at = areaEnd;
    }
    return f;
}

// A v4 key packet's fingerprint; empty for other versions.
QByteArray V4Fingerprint(const QByteArray& d, const KeyPacket& p)
{
    const qsizetype n = p.end - p.body;
    // Other versions are refused, and so are bodies over 65535 bytes, whose length would not fit
    // the two-byte field hashed below.
    if (n < 6 || d[p.body] != 4 || n > 0xffff)
        return {};
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    // The v4 fingerprint is SHA-1 over 0x99, the body length as two big-endian bytes, and the
    // body.
    const char head[3] = {char(0x99), char(n >> 8), char(n & 0xff)};
    sha1.addData(QByteArrayView(head, 3));
    sha1.addData(QByteArrayView(d).sliced(p.body, n));
    return sha1.result();
}

// A user ID names the address: "Name <addr>" or the bare address, in any case.
bool UserIdNames(const QByteArray& userId, const QString& address)
{
    const QString uid = QString::fromUtf8(userId).trimmed();
    // Both tests ignore case, so "Ann <A1>" names the address "a1".
    return uid.compare(address, Qt::CaseInsensitive) == 0 ||
           uid.contains(QLatin1Char('<') + address + QLatin1Char('>'), Qt::CaseInsensitive);
}

// A key, user ID or subkey packet with the signatures that follow it.
struct KeyComponent
{
    KeyPacket packet;
    QList<KeyPacket> signatures;
};

} // namespace

// Returns key unchanged when it does not parse, does not begin with a primary key packet (tag 6)
// or is not version 4. Otherwise it writes the primary key with its own self-signatures of types
// 0x1f and 0x20, then the chosen user ID with its newest self-certification, then the chosen
// subkey with its newest 0x18 self-signature. Anything after a second tag-6 packet is left out.
QByteArray MinimalKey(const QByteArray& key, const QString& address, const QDateTime& now)
{
    const auto packets = KeyPackets(key);
    if (!packets || packets->isEmpty() || packets->first().tag != 6)
        return key;
    const QByteArray fpr = V4Fingerprint(key, packets->first());
    if (fpr.isEmpty())
        return key; // older key versions are kept whole
    // The last 8 bytes of a v4 fingerprint are the key id, which identifies self-signatures that
    // carry only an issuer key id.
    const QByteArray keyId = fpr.right(8);

    KeyComponent primary{packets->first(), {}};
    QList<KeyComponent> userIds, subkeys;
    // Signatures belong to the last key, user ID or subkey packet before them.
    QList<KeyComponent>* owner = nullptr; // null: the primary key
    for (qsizetype i = 1; i < packets->size(); ++i) {
        const KeyPacket& p = packets->at(i);
        if (p.tag == 6)
            break; // the next key
        // Tags 13 and 17 both take ownership of the signatures that follow, though only 13 can be
        // chosen below; any other tag neither owns nor adds a signature.
        if (p.tag == 13 || p.tag == 17) {
            userIds.append({p, {}});
            owner = &userIds;
        } else if (p.tag == 14) {
            subkeys.append({p, {}});
            owner = &subkeys;
        } else if (p.tag == 2) {
            (owner ? owner->last().signatures : primary.signatures).append(p);
        }
    }
    const auto selfSigned = [&](const SignatureFacts& f) {
        // A signature that carries an issuer fingerprint must match the full fingerprint; only one
        // without a fingerprint falls back to the key id.
        return f.issuerFpr == fpr || (f.issuerFpr.isEmpty() && f.issuer == keyId);
    };
    // The newest of the component's own signatures of the given types.
    const auto newest = [&](const KeyComponent& c, auto wanted) -> std::optional<KeyPacket> {
        std::optional<KeyPacket> best;
        quint32 bestTime = 0;
        for (const KeyPacket& s : c.signatures) {
            const SignatureFacts f = ReadSignature(key, s);
            // With >=, a later signature with the same creation time replaces the earlier one.
            if (selfSigned(f) && wanted(f.type) && (!best || f.created >= bestTime)) {
                best = s;
                bestTime = f.created;
            }
        }
        return best;
    };
    const auto revoked = [&](const KeyComponent& c, int revocationType) {
        for (const KeyPacket& s : c.signatures) {
            const SignatureFacts f = ReadSignature(key, s);
            if (selfSigned(f) && f.type == revocationType)
                return true;
        }
        return false;
    };
    const auto bytes = [&](const KeyPacket& p) { return key.mid(p.start, p.end - p.start); };

    QByteArray out = bytes(primary.packet);
    for (const KeyPacket& s : primary.signatures) {
        const SignatureFacts f = ReadSignature(key, s);
        if (selfSigned(f) && (f.type == 0x1f || f.type == 0x20))
            out += bytes(s);
    }

    // The user ID of the address (else the first one), with its newest self-certification.
    const auto certification = [](int type) { return type >= 0x10 && type <= 0x13; };
    const KeyComponent* chosenUid = nullptr;
    std::optional<KeyPacket> uidSignature;
    // Pass 0 looks only at user IDs that name the address. Pass 1 runs when none of those has a
    // self-certification and takes the first that does. A user ID revoked by its own 0x30
    // signature is skipped in both passes.
    for (int pass = 0; pass < 2 && !chosenUid; ++pass) {
        for (const KeyComponent& u : userIds) {
            if (u.packet.tag != 13 || revoked(u, 0x30))
                continue;
            if (pass == 0 &&
                !UserIdNames(key.mid(u.packet.body, u.packet.end - u.packet.body), address))
                continue;
            if (const auto sig = newest(u, certification)) {
                chosenUid = &u;
                uidSignature = sig;
                break;
            }
        }
    }
    // When no user ID or subkey qualifies, that part is simply left out of the output.
    if (chosenUid)
        out += bytes(chosenUid->packet) + bytes(*uidSignature);

    // One encryption subkey: the newest one neither revoked nor expired.
    const qint64 nowSeconds = now.toSecsSinceEpoch();
    const KeyComponent* chosenSub = nullptr;
    std::optional<KeyPacket> binding;
    quint32 chosenCreated = 0;
    for (const KeyComponent& sub : subkeys) {
        const qsizetype n = sub.packet.end - sub.packet.body;
        // Skips subkeys that are not version 4, or that carry their own 0x28 revocation, or that
        // have no 0x18 self-signature.
        if (n < 6 || key[sub.packet.body] != 4 || revoked(sub, 0x28))
            continue;
        const auto sig = newest(sub, [](int type) { return type == 0x18; });
        if (!sig)
            continue;
        const SignatureFacts f = ReadSignature(key, *sig);
        const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(key[i]); };
        // Creation time is the four big-endian bytes after the subkey's version byte; the
        // algorithm byte follows them.
        const quint32 created = (quint32(byte(sub.packet.body + 1)) << 24) |
                                (quint32(byte(sub.packet.body + 2)) << 16) |
                                (quint32(byte(sub.packet.body + 3)) << 8) |
                                byte(sub.packet.body + 4);
        const int algorithm = byte(sub.packet.body + 5);
        // Key flags in the binding decide when present (bit 0x04 or 0x08). Without them, the
        // algorithm number must be 1, 2, 16 or 18.
        const bool encrypts =
            f.keyFlags ? (*f.keyFlags & 0x0c) != 0
                       : algorithm == 1 || algorithm == 2 || algorithm == 16 || algorithm == 18;
        // An expiry of 0 means none. Otherwise the subkey counts as expired from creation plus
        // expiry on: created at 1000 with expiry 500, it is expired at now = 1500.
        const bool expired = f.expiresAfter && *f.expiresAfter != 0 &&
                             qint64(created) + *f.expiresAfter <= nowSeconds;
        // The newest usable subkey by creation time wins; on a tie the later one in the key
        // replaces the earlier.
        if (!encrypts || expired || (chosenSub && created < chosenCreated))
            continue;
        chosenSub = &sub;
        binding = sig;
        chosenCreated = created;
    }
    if (chosenSub)
        out += bytes(chosenSub->packet) + bytes(*binding);
    return out;
}

QByteArray AutocryptHeader(const QString& address, const QByteArray& armouredKey)
{
    const QByteArray key = Dearmour(armouredKey);
    const QString addr = address.trimmed();
    if (key.isEmpty() || addr.isEmpty())
        return {};
    // An address holding a blank, a control or non-ASCII character, or ';', would break the
    // header's attribute list and gives an empty result, as does an unreadable key.
    for (const QChar c : addr)
        if (c.unicode() <= 0x20 || c.unicode() > 0x7e || c == QLatin1Char(';'))
            return {};
    // Autocrypt carries the smallest usable key: what a reply needs, nothing more.
    const QByteArray minimal = MinimalKey(key, addr, QDateTime::currentDateTimeUtc());
    QByteArray out = "Autocrypt: addr=" + addr.toLatin1() + "; prefer-encrypt=nopreference;";
    out += "\r\n keydata=";
    const QByteArray data = minimal.toBase64();
    // column counts the characters on the current header line, and " keydata=" is 9. A line breaks
    // once it holds 76, and each continuation starts with one blank, so no folded line passes 76.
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
    // The entity goes unchanged as the first part, and the key follows as a publickey.asc
    // attachment with CR LF armour.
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
