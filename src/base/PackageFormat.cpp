#include "PackageFormat.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

namespace tolvane::package {

namespace {

// First occurrence of needle in text at or after `from`, or -1. Packages run to hundreds of
// megabytes and the readers search them several times, so this uses the C library's
// vectorised search where there is one.
qsizetype Find(QByteArrayView text, QByteArrayView needle, qsizetype from = 0)
{
    if (from < 0 || from > text.size() || needle.size() > text.size() - from)
        return -1;
    if (needle.isEmpty())
        return from;
#if defined(__GLIBC__)
    const void* hit =
        memmem(text.data() + from, size_t(text.size() - from), needle.data(), needle.size());
    return hit ? static_cast<const char*>(hit) - text.data() : -1;
#else
    const std::string_view hay(text.data() + from, size_t(text.size() - from));
    const std::string_view pattern(needle.data(), size_t(needle.size()));
    const auto it = std::search(hay.begin(), hay.end(),
                                std::boyer_moore_horspool_searcher(pattern.begin(), pattern.end()));
    return it == hay.end() ? -1 : from + (it - hay.begin());
#endif
}

QByteArray BeginAttMarker(qint64 n)
{
    return QByteArray("----BEGIN ATT") + NumberText(n) + QByteArray("----");
}

QByteArray EndAttMarker(qint64 n)
{
    return QByteArray("----END ATT") + NumberText(n) + QByteArray("----");
}

// The end marker without its dashes, as the name readers search for it.
QByteArray EndAttShort(qint64 n)
{
    return QByteArray("END ATT") + NumberText(n);
}

bool StartsWith(QByteArrayView line, const char* prefix)
{
    return line.startsWith(QByteArrayView(prefix));
}

} // namespace

QByteArray NumberText(qint64 n)
{
    return QByteArray(" ") + QByteArray::number(n);
}

QByteArray PackageHead(QByteArrayView subject, qint64 count, QByteArrayView message)
{
    QByteArray out;
    out.reserve(200 + subject.size() + message.size());
    out += Title;
    out += NewLine;
    out += NewLine;
    out += Warning;
    out += NewLine;
    out += NewLine;
    out += BeginPackage;
    out += NewLine;
    out += NewLine;
    out += "SUB:";
    if (subject.isEmpty())
        out += DefaultSubject;
    else
        out += subject;
    out += NewLine;
    out += "ATT:";
    out += NumberText(count);
    out += NewLine;
    out += NewLine;
    out += BeginMessage;
    out += NewLine;
    out += message;
    out += NewLine;
    out += EndMessage;
    return out;
}

QByteArray AttachmentHead(qint64 n, QByteArrayView path)
{
    QByteArray out;
    out += NewLine;
    out += NewLine;
    out += BeginAttMarker(n);
    out += NewLine;
    out += NewLine;
    out += "BEGIN NAME:";
    out += path;
    out += NewLine;
    out += "END NAME";
    out += NewLine;
    return out;
}

QByteArray AttachmentTail(qint64 n)
{
    return QByteArray(NewLine) + EndAttMarker(n);
}

QByteArray PackageTail(QByteArrayView keyText)
{
    QByteArray out;
    out += NewLine;
    out += NewLine;
    out += keyText;
    out += NewLine;
    out += NewLine;
    out += EndPackage;
    out += NewLine;
    return out;
}

QByteArray MissingFileText(QByteArrayView path)
{
    return QByteArray(MissingFileBody) + path.toByteArray() + QByteArray(NewLine);
}

QByteArray ComposePackage(QByteArrayView subject, QByteArrayView message,
                          const QList<Attachment>& attachments, QByteArrayView keyText)
{
    QByteArray out = PackageHead(subject, attachments.size(), message);
    qint64 n = 0;
    for (const Attachment& a : attachments) {
        ++n;
        out += AttachmentHead(n, a.path);
        out += a.body;
        out += AttachmentTail(n);
    }
    out += PackageTail(keyText);
    return out;
}

QString WithLfBreaks(const QByteArray& text)
{
    QString s = QString::fromUtf8(text);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return s;
}

QByteArray WithCrLf(const QByteArray& text)
{
    qsizetype lone = 0;
    for (qsizetype i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) {
        if (i == 0 || text.at(i - 1) != '\r')
            ++lone;
    }
    if (lone == 0)
        return text;
    QByteArray out;
    out.reserve(text.size() + lone);
    qsizetype from = 0;
    for (qsizetype i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) {
        out.append(text.constData() + from, i - from);
        if (i == 0 || text.at(i - 1) != '\r')
            out += '\r';
        out += '\n';
        from = i + 1;
    }
    out.append(text.constData() + from, text.size() - from);
    return out;
}

qint64 CountValue(QByteArrayView countText)
{
    constexpr qint64 Max = std::numeric_limits<qint64>::max() / 10 - 10;
    qsizetype i = 0;
    const qsizetype n = countText.size();
    auto skipBlanks = [&] {
        while (i < n && (countText[i] == ' ' || countText[i] == '\t'))
            ++i;
    };
    skipBlanks();
    bool negative = false;
    if (i < n && (countText[i] == '-' || countText[i] == '+')) {
        negative = countText[i] == '-';
        ++i;
    }
    qint64 value = 0;
    for (;;) {
        skipBlanks();
        if (i >= n || countText[i] < '0' || countText[i] > '9')
            break;
        if (value < Max)
            value = value * 10 + (countText[i] - '0');
        ++i;
    }
    return negative ? -value : value;
}

Header ScanHeader(QByteArrayView text)
{
    Header h;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf('\n', from);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(from, end - from);
        if (line.endsWith('\r'))
            line.chop(1);
        if (StartsWith(line, "SUB:"))
            h.subject = line.sliced(4).toByteArray();
        else if (StartsWith(line, "ATT:"))
            h.countText = line.sliced(4).toByteArray();
        from = next;
        if (!h.subject.isEmpty() && !h.countText.isEmpty())
            break;
    }
    h.count = CountValue(h.countText);
    return h;
}

bool IsPackage(QByteArrayView text)
{
    return Find(text, BeginPackage) >= 0 && Find(text, EndPackage) >= 0;
}

bool LooksLikePackage(QByteArrayView text)
{
    return Find(text, BeginPackageBare) >= 0 && Find(text, EndPackageBare) >= 0;
}

bool StartsLikePackage(QByteArrayView text)
{
    return Find(text, BeginPackageBare) >= 0;
}

std::optional<QByteArray> AttachmentName(QByteArrayView text, qint64 n)
{
    const qsizetype s = Find(text, BeginAttMarker(n));
    if (s < 0)
        return std::nullopt;
    // The end is searched from the block's start: an earlier "END ATT n" (quoted in the message)
    // would give no stretch at all.
    const qsizetype e = Find(text, EndAttShort(n), s);
    if (e < 0)
        return std::nullopt;
    const QByteArrayView stretch = text.sliced(s, e - s);
    const qsizetype b = Find(stretch, "BEGIN NAME");
    const qsizetype d = Find(stretch, "END NAME");
    if (b < 0 || d < 0)
        return std::nullopt;
    const qsizetype length = d - b - 13;
    if (length < 0)
        return std::nullopt;
    return stretch.sliced(b + 11, length).toByteArray();
}

QByteArray MessageText(QByteArrayView text)
{
    const qsizetype b = Find(text, BeginMessage);
    const qsizetype e = Find(text, EndMessage);
    if (b < 0 || e < 0)
        return {};
    const qsizetype length = e - b - 25;
    if (length < 0)
        return {};
    return text.sliced(b + 23, length).toByteArray();
}

QByteArray SenderKey(QByteArrayView text)
{
    const qsizetype b = Find(text, BeginKey);
    const qsizetype e = Find(text, EndKey);
    if (b < 0 || e < 0 || e + 34 < b)
        return QByteArray(NoKey);
    return text.sliced(b, e - b + 34).toByteArray();
}

std::optional<Span> AttachmentBody(QByteArrayView text, qint64 n)
{
    const qsizetype s = Find(text, BeginAttMarker(n));
    if (s < 0)
        return std::nullopt;
    return BodyBetween(Find(text, "END NAME", s), Find(text, EndAttMarker(n), s));
}

std::optional<Span> BodyBetween(qsizetype endName, qsizetype endMarker)
{
    if (endMarker < 0 || endName < 0 || endName > endMarker)
        return std::nullopt;
    const qsizetype length = endMarker - endName - 12;
    if (length < 0)
        return std::nullopt;
    return Span{endName + 10, length};
}

QString FilePart(const QString& fileName)
{
    const qsizetype cut =
        std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? fileName : fileName.mid(cut + 1);
}

bool HoldsControlOrBidi(const QString& name)
{
    for (const char32_t c : name.toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate: // a lone half of a pair: the name was not valid text
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            break;
        }
    }
    return false;
}

std::optional<QString> SafeFileName(const QString& storedName)
{
    const QString name = FilePart(storedName);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        HoldsControlOrBidi(name))
        return std::nullopt;
#ifdef Q_OS_WIN
    // A drive letter or a stream name would leave the package directory.
    if (name.contains(QLatin1Char(':')))
        return std::nullopt;
#endif
    return name;
}

bool LooksLikeSecretKey(QByteArrayView head)
{
    if (head.contains("-----BEGIN PGP PRIVATE KEY BLOCK-----") ||
        head.contains("-----BEGIN PGP SECRET KEY BLOCK-----"))
        return true;
    // GnuPG's agent keeps a secret key as an S-expression, in newer files after a "Key:" line.
    // "(21:protected-private-key(3:ecc..." in the canonical form, "Key: (private-key ..." in the
    // extended one.
    const QByteArrayView start = head.first(qMin<qsizetype>(head.size(), 4096));
    if ((start.startsWith("(") &&
         start.first(qMin<qsizetype>(start.size(), 64)).contains("private-key")) ||
        ((start.startsWith("Key: (") || start.contains("\nKey: (")) &&
         start.contains("private-key")))
        return true;
    if (head.isEmpty())
        return false;
    // A binary key file starts with its primary key packet: tag 5 is a secret key, 7 a subkey.
    const auto first = static_cast<unsigned char>(head[0]);
    if (!(first & 0x80))
        return false;
    const int tag = (first & 0x40) ? (first & 0x3f) : ((first >> 2) & 0x0f);
    return tag == 5 || tag == 7;
}

bool FileHoldsSecretKey(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return LooksLikeSecretKey(file.read(1024 * 1024));
}

} // namespace tolvane::package
