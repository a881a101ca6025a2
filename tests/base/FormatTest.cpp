// The package text itself: the writer's exact bytes, the readers' rules, and the attachment
// encoding.
#include "base/AttachmentIndex.h"
#include "base/FileEncoder.h"
#include "base/PackageFormat.h"

#include <QBuffer>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::package;

namespace {

// A CR LF armoured key block, used as the sender's key; the readers hand it back without its last
// line break, as `Key.chopped(2)` below expects.
const QByteArray Key = "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\nmDMEZ\r\n=abcd\r\n"
                       "-----END PGP PUBLIC KEY BLOCK-----\r\n";

// Attachment bodies in these tests are always the writer's own encoding of the plain bytes, never
// raw bytes.
QByteArray Encoded(const QByteArray& plain)
{
    return FileEncoder::EncodeBytes(plain);
}

} // namespace

// The writer's bytes are pinned down: CR LF on every line, an empty subject written as a default
// subject line, the count written with a blank after the colon, and each block's body ended with a
// break the encoder does not add itself.
TEST(PackageFormat, WritesTheGoldenPackageByteForByte)
{
    QByteArray second;
    // Bytes 0 to 59: 60 bytes give 80 base64 characters, so the body fills one line of 76 and
    // spills 4 more ("OTo7") onto a second, showing the wrap inside a block.
    for (int i = 0; i < 60; ++i)
        second += char(i);
    const QList<Attachment> attachments{
        {"/home/ann/notes.txt", Encoded("hello")},
        {"C:\\docs\\table.bin", Encoded(second)},
    };
    // After the key block, two blank lines come before the package end marker.
    const QByteArray golden =
        "Sealtrove Encrypted Package\r\n"
        "\r\n"
        "WARNING: the package in this state is NOT encrypted\r\n"
        "\r\n"
        "----BEGIN SLX PACKAGE----\r\n"
        "\r\n"
        "SUB:SLX Package\r\n"
        "ATT: 2\r\n"
        "\r\n"
        "----BEGIN MESSAGE----\r\n"
        "Dear Bo,\r\nsee the files.\r\n"
        "----END MESSAGE----\r\n"
        "\r\n"
        "----BEGIN ATT 1----\r\n"
        "\r\n"
        "BEGIN NAME:/home/ann/notes.txt\r\n"
        "END NAME\r\n"
        "aGVsbG8=\r\n"
        "----END ATT 1----\r\n"
        "\r\n"
        "----BEGIN ATT 2----\r\n"
        "\r\n"
        "BEGIN NAME:C:\\docs\\table.bin\r\n"
        "END NAME\r\n"
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\n"
        "OTo7\r\n"
        "----END ATT 2----\r\n"
        "\r\n"
        "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\n\r\nmDMEZ\r\n=abcd\r\n"
        "-----END PGP PUBLIC KEY BLOCK-----\r\n"
        "\r\n"
        "\r\n"
        "----END SLX PACKAGE----\r\n";
    // The message has no final break; the writer adds one before the message end marker.
    EXPECT_EQ(ComposePackage("", "Dear Bo,\r\nsee the files.", attachments, Key), golden);
}

TEST(PackageFormat, EmptyMessageNoAttachmentsAndNoKey)
{
    // With nothing to carry, the message markers still enclose a blank line, and only blank lines
    // stand where the attachments and key would go.
    const QByteArray text = ComposePackage("Hi", "", {}, "");
    EXPECT_TRUE(text.contains("SUB:Hi\r\nATT: 0\r\n\r\n----BEGIN MESSAGE----\r\n\r\n"
                              "----END MESSAGE----\r\n\r\n\r\n\r\n----END SLX PACKAGE----\r\n"));
    // The blank line inside the markers is not part of the message.
    EXPECT_EQ(MessageText(text), QByteArray());
    EXPECT_EQ(ScanHeader(text).count, 0);
    // A package without a key block gives the `NoKey` text, not an empty one.
    EXPECT_EQ(SenderKey(text), QByteArray(NoKey));
}

TEST(PackageFormat, ReadsBackWhatItWrote)
{
    QList<Attachment> attachments;
    // Twelve attachments of 10 to 120 bytes, each filled with its own number, so a body read from
    // the wrong block would not match.
    for (int i = 1; i <= 12; ++i)
        attachments.append({"/d" + QByteArray::number(i) + "/f" + QByteArray::number(i),
                            Encoded(QByteArray(i * 10, char(i)))});
    const QByteArray text = ComposePackage("Twelve", "line one\r\nline two", attachments, Key);
    const Header h = ScanHeader(text);
    EXPECT_EQ(h.subject, "Twelve");
    ASSERT_EQ(h.count, 12);
    EXPECT_TRUE(IsPackage(text));
    EXPECT_EQ(MessageText(text), "line one\r\nline two");
    // The key block is returned up to its end line, without that line's break.
    EXPECT_EQ(SenderKey(text), Key.chopped(2));
    // Blocks 1 and 10-12 share the short end-marker search ("END ATT 1").
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(AttachmentName(text, n), attachments[n - 1].path);
        // A body is an offset and a length into the package text, covering the encoded lines
        // without the break before the block's end marker.
        const std::optional<Span> body = AttachmentBody(text, n);
        ASSERT_TRUE(body);
        EXPECT_EQ(text.mid(body->offset, body->length), attachments[n - 1].body);
    }
    // One past the count finds neither a name nor a body.
    EXPECT_FALSE(AttachmentName(text, 13));
    EXPECT_FALSE(AttachmentBody(text, 13));
}

TEST(PackageFormat, MessageThatQuotesMarkers)
{
    // A message holding the message end marker is cut there; a key block pasted into the
    // message wins over the sender's key; a quoted attachment end marker does not hide the block.
    const QByteArray pasted = "-----BEGIN PGP PUBLIC KEY BLOCK-----\r\nPASTED\r\n"
                              "-----END PGP PUBLIC KEY BLOCK-----";
    // The message holds its own end marker, then a pasted key block, then a quoted attachment end
    // marker.
    const QByteArray message = "a\r\n----END MESSAGE----\r\nb\r\n" + pasted + "\r\nEND ATT 1";
    const QByteArray text = ComposePackage("S", message, {{"x", Encoded("x")}}, Key);
    // The message is cut at the first end marker, and the break before it is dropped too.
    EXPECT_EQ(MessageText(text), "a");
    EXPECT_EQ(SenderKey(text), pasted);
    // The quoted "END ATT 1" in the message comes before block 1, yet block 1 is still found.
    EXPECT_EQ(AttachmentName(text, 1), "x");
}

TEST(PackageFormat, AttachmentIndexAnswersAsTheSearchesDo)
{
    // The index the viewers list attachments with must give what searching each attachment's
    // markers from the start of the text gives, odd packages included.
    QList<Attachment> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.append({"f" + QByteArray::number(i), Encoded(QByteArray::number(i))});
    const QByteArray normal = ComposePackage("S", "m", twelve, Key);
    QByteArray swapped = normal;
    // Block 1 is relabelled 9, so two blocks claim number 9 and none claims 1.
    swapped.replace("----BEGIN ATT 1----", "----BEGIN ATT 9----");
    const QByteArray cases[] = {
        normal,
        // "END ATT 1" inside "END ATT 12" and quoted in the message; markers with more dashes.
        ComposePackage("S", "END ATT 12 and ----BEGIN ATT 2----",
                       {{"a", Encoded("a")}, {"b", Encoded("b")}}, ""),
        "----BEGIN ATT 1--------BEGIN ATT 2----\r\nBEGIN NAME:n\r\nEND NAME\r\nQQ==\r\n"
        "------END ATT 2----END ATT 1----",
        swapped,
        "----BEGIN ATT 01----BEGIN NAME:x END NAME y ----END ATT 1---- END ATT 10",
        "----BEGIN ATT 3----\r\nEND NAME BEGIN NAME:late\r\n----END ATT 3----",
    };
    for (const QByteArray& text : cases) {
        const AttachmentIndex index(text);
        // Numbers run one past the largest count, so "not found" is compared as well.
        for (qint64 n = 1; n <= 13; ++n) {
            EXPECT_EQ(index.name(n), AttachmentName(text, n)) << n << "\n" << text.constData();
            const std::optional<Span> a = index.body(n), b = AttachmentBody(text, n);
            // Both must agree on whether a body exists before their spans are compared.
            ASSERT_EQ(a.has_value(), b.has_value()) << n << "\n" << text.constData();
            if (a) {
                EXPECT_EQ(a->offset, b->offset) << n;
                EXPECT_EQ(a->length, b->length) << n;
            }
        }
    }
    // A check that the index's answer is right, not merely equal to the search's.
    EXPECT_EQ(AttachmentIndex(normal).name(12), "f12");
}

TEST(PackageFormat, HeaderScan)
{
    struct Case
    {
        const char* text;
        const char* subject;
        qint64 count;
    };
    // Each case gives the subject and count the scan should settle on.
    const Case cases[] = {
        {"SUB:Hello\r\nATT: 3\r\n", "Hello", 3},
        // An empty subject scans on: a later SUB: line (here in the message) becomes the subject.
        {"SUB:\r\nATT: 2\r\nmessage\r\nSUB:from the message\r\n", "from the message", 2},
        // The scan stops once both are known: later lines change nothing.
        {"SUB:first\r\nATT: 1\r\nSUB:second\r\nATT: 9\r\n", "first", 1},
        {"ATT:\r\nSUB:s\r\n", "s", 0},
        {"SUB:LF only\nATT: 4\n", "LF only", 4},
        {"no header at all", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Header h = ScanHeader(c.text);
        EXPECT_EQ(h.subject, QByteArray(c.subject));
        EXPECT_EQ(h.count, c.count);
    }
}

TEST(PackageFormat, CountText)
{
    // The cases show the rules: blanks are skipped anywhere (" 1 0" gives 10), digits stop at the
    // first other character ("3x" gives 3), a leading sign is taken, and text with no digits gives
    // 0.
    const std::pair<const char*, qint64> cases[] = {
        {" 2", 2},  {"12", 12},  {" 1 0", 10}, {"3x", 3},        {"", 0},
        {"abc", 0}, {" -4", -4}, {"+7", 7},    {"70000", 70000},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(CountValue(text), value) << text;
    EXPECT_GT(CountValue("99999999999999999999999999"), 0); // saturates, never wraps
}

TEST(PackageFormat, DamagedStructure)
{
    const QByteArray good = ComposePackage("S", "m", {{"/a/one", Encoded("1")}}, "");
    // A package needs both its begin and its end marker; removing either one refuses it.
    EXPECT_FALSE(IsPackage(QByteArray(good).replace("----END SLX PACKAGE----", "")));
    EXPECT_FALSE(IsPackage(QByteArray(good).replace("----BEGIN SLX PACKAGE----", "")));
    // Either order is accepted.
    EXPECT_TRUE(IsPackage("----END SLX PACKAGE---- ----BEGIN SLX PACKAGE----"));
    // The looser test accepts the markers without their dashes.
    EXPECT_TRUE(LooksLikePackage("BEGIN SLX PACKAGE END SLX PACKAGE"));

    // A name needs its "END NAME" line and the block's end marker; a body needs the same two.
    EXPECT_FALSE(AttachmentName(QByteArray(good).replace("END NAME", "END NOME"), 1));
    EXPECT_FALSE(AttachmentName(QByteArray(good).replace("----END ATT 1----", "----"), 1));
    EXPECT_FALSE(AttachmentBody(QByteArray(good).replace("----END ATT 1----", "----"), 1));
    EXPECT_FALSE(AttachmentBody(QByteArray(good).replace("END NAME", "END NOME"), 1));
    // A name line cut short gives no name rather than a negative length.
    EXPECT_FALSE(AttachmentName("----BEGIN ATT 1----BEGIN NAMEEND NAME END ATT 1", 1));
    // Missing message markers give an empty message.
    EXPECT_EQ(MessageText(QByteArray(good).replace("----END MESSAGE----", "")), QByteArray());
}

TEST(PackageFormat, LfLineBreaksAreAccepted)
{
    // A CR LF package made into LF only must come back byte for byte.
    const QByteArray crlf = ComposePackage("S", "one\r\ntwo", {{"/p/f", Encoded("data")}}, Key);
    QByteArray lf = crlf;
    lf.replace("\r\n", "\n");
    const QByteArray back = WithCrLf(lf);
    EXPECT_EQ(back, crlf);
    EXPECT_EQ(AttachmentName(back, 1), "/p/f");
    // Text that is already CR LF is shared, not copied.
    EXPECT_EQ(WithCrLf(crlf).constData(), crlf.constData());
}

TEST(PackageFormat, FilePartAndSafeNames)
{
    // The file part is whatever follows the last `/` or `\`, whichever comes later; a trailing
    // separator leaves an empty part.
    const std::pair<const char*, const char*> parts[] = {
        {"C:\\docs\\a.txt", "a.txt"},
        {"/home/u/b.txt", "b.txt"},
        {"plain", "plain"},
        {"dir\\", ""},
        {"a/b\\c", "c"},
        {"a\\b/c", "c"},
    };
    for (const auto& [path, part] : parts)
        EXPECT_EQ(FilePart(QString::fromUtf8(path)), QString::fromUtf8(part)) << path;

    struct Case
    {
        QString stored;
        std::optional<QString> safe;
    };
    // The cases show what is refused: an empty part, exactly "." or "..", control characters such
    // as NUL, tab and line breaks, and bidirectional, zero-width and Unicode line separators.
    // Names made only of dots besides those two, dot-names and non-ASCII letters are kept.
    const Case cases[] = {
        {"../../etc/passwd", "passwd"},
        {"/etc/cron.d/job", "job"},
        {"..\\..\\Windows\\evil.dll", "evil.dll"},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"dir/", std::nullopt},
        {"a/..", std::nullopt},
        {"x\\.", std::nullopt},
        {QStringLiteral("bad") + QChar(0) + QStringLiteral("name"), std::nullopt},
        {"...", "..."},
        {".hidden", ".hidden"},
        // Shown as they are, these read as another name.
        {QStringLiteral("Rechnung_") + QChar(0x202E) + QStringLiteral("fdp.sh"), std::nullopt},
        {QStringLiteral("a") + QChar(0x2067) + QStringLiteral("b"), std::nullopt},
        {QStringLiteral("x") + QChar(0x200B) + QStringLiteral(".pdf"), std::nullopt},
        {"report.pdf\r\nrun.sh", std::nullopt},
        {"tab\t.txt", std::nullopt},
        {QStringLiteral("c1") + QChar(0x85), std::nullopt},
        {QStringLiteral("line") + QChar(0x2028), std::nullopt},
        {"/home/ann/Rechnung März.pdf", "Rechnung März.pdf"},
        {"报告.txt", "报告.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeFileName(c.stored), c.safe) << c.stored.toStdString();
}

// --- the attachment encoding ---

TEST(PackageEncoder, LinesOf76WithoutTrailingBreak)
{
    // 57 bytes make exactly one line of 76 characters, so 56, 57 and 58 sit around the first wrap
    // and 114 and 115 around the second; 0 gives empty text.
    for (const int size : {0, 1, 2, 3, 56, 57, 58, 114, 115, 1000}) {
        SCOPED_TRACE(size);
        QByteArray plain(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            plain[i] = char(i * 7 + 3);
        const QByteArray text = FileEncoder::EncodeBytes(plain);
        // `EncodedSize` predicts the exact length, line breaks included.
        EXPECT_EQ(text.size(), FileEncoder::EncodedSize(size));
        const QByteArray flat = plain.toBase64();
        QByteArray lines;
        for (int i = 0; i < flat.size(); i += 76)
            lines += (i ? "\r\n" : "") + flat.mid(i, 76);
        EXPECT_EQ(text, lines);
        // No dash ever appears, so an encoded body cannot form a "----" marker.
        EXPECT_FALSE(text.contains('-'));
        QByteArray back;
        ASSERT_TRUE(FileEncoder::DecodeBytes(text, &back));
        EXPECT_EQ(back, plain);
    }
}

TEST(PackageEncoder, StreamsAcrossChunks)
{
    // Larger than one chunk of the encoder, and not a multiple of a line.
    QByteArray plain(9 * 1024 * 1024 + 11, Qt::Uninitialized);
    // A fixed seed gives the same data on every run.
    QRandomGenerator rng(7);
    rng.fillRange(reinterpret_cast<quint32*>(plain.data()), plain.size() / 4);
    QBuffer in(&plain);
    in.open(QIODevice::ReadOnly);
    QByteArray text;
    QBuffer out(&text);
    out.open(QIODevice::WriteOnly);
    int calls = 0;
    // The progress callback returns true to let the encoding go on, and is never told more is done
    // than the total.
    ASSERT_TRUE(FileEncoder::Encode(in, out, nullptr, [&](qint64 done, qint64 total) {
        ++calls;
        EXPECT_LE(done, total);
        return true;
    }));
    // Two calls or more show the input went through in more than one chunk.
    EXPECT_GE(calls, 2);
    // Streaming must give the same text as encoding in one piece.
    EXPECT_EQ(text, FileEncoder::EncodeBytes(plain));
    QByteArray back;
    ASSERT_TRUE(FileEncoder::DecodeBytes(text, &back));
    EXPECT_EQ(back, plain);
}

TEST(PackageEncoder, DecodeAcceptsLineBreaksAndRejectsDamage)
{
    QByteArray out;
    // LF and CR LF breaks between lines are both accepted.
    EXPECT_TRUE(FileEncoder::DecodeBytes("aGVs\nbG8=\r\n", &out));
    EXPECT_EQ(out, "hello");
    // A body without its final padding is still accepted.
    EXPECT_TRUE(FileEncoder::DecodeBytes("aGVsbG8", &out)); // missing padding
    EXPECT_EQ(out, "hello");
    // Empty text decodes to empty data and counts as success.
    EXPECT_TRUE(FileEncoder::DecodeBytes("", &out));
    EXPECT_EQ(out, QByteArray());
    // Damage inside a whole line of a long body.
    QByteArray longText = FileEncoder::EncodeBytes(QByteArray(400, 'z'));
    ASSERT_TRUE(FileEncoder::DecodeBytes(longText, &out));
    // One character is broken in the middle of a full line.
    longText[100] = '*';
    EXPECT_FALSE(FileEncoder::DecodeBytes(longText, &out));
    // Refused: a blank inside a line, data after padding, lengths that cannot be base64, padding
    // first, characters outside base64, an error text line, and a dash.
    for (const char* bad : {"aGVs bG8=", "aGVsbG8=QQ==", "a", "aGVsb", "=aGV",
                            "aGVs*G8=", "ERROR FINDING FILE /home/u/gone\r\n", "aGVs-bG8="}) {
        EXPECT_FALSE(FileEncoder::DecodeBytes(bad, &out)) << bad;
    }
}

TEST(PackageEncoder, CancelStopsEncoding)
{
    QByteArray plain(8 * 1024 * 1024, 'x');
    QBuffer in(&plain);
    in.open(QIODevice::ReadOnly);
    QByteArray text;
    QBuffer out(&text);
    out.open(QIODevice::WriteOnly);
    // The error is preset so that the test can see `Encode` clear it.
    QString error = "unset";
    EXPECT_FALSE(FileEncoder::Encode(in, out, &error, [](qint64, qint64) { return false; }));
    // A cancel returns false but leaves no error text, so it can be told apart from a failure.
    EXPECT_TRUE(error.isEmpty());
}
