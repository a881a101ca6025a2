/*
 * Reads the line-based facts file into ResultFacts and judges it. ParseResultFacts accepts only a
 * complete file and puts each key either on the result or on the signature opened by the latest
 * "signature" line. DecideVerdict maps each signature to a Verdict, lets the most severe one
 * decide through DecidingSignature, and then weighs both exit statuses. InertText and
 * GroupedFingerprint prepare values from the file for display on one line, with control and format
 * characters written out as escapes.
 */
#include "ResultFacts.h"

#include <QFile>

#include <algorithm>

namespace tolvane {

namespace {

// Turns %XX (two hex digits) back into the byte it names, so "a%3Db" becomes "a=b". A '%' without
// two more characters after it, or with two that do not parse as hex, is kept as it is.
QByteArray Unescape(const QByteArray& value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            bool ok = false;
            const int byte = value.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(byte);
                i += 2;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

// How much a verdict weighs: the worst of several signatures decides.
int Severity(Verdict v)
{
    switch (v) {
    case Verdict::Certified:
        return 0;
    case Verdict::Uncertified:
        return 1;
    case Verdict::ExpiredKey:
        return 2;
    case Verdict::UnknownKey:
        return 3;
    case Verdict::Failed:
        return 4;
    case Verdict::RevokedKey:
        return 5;
    case Verdict::Bad:
        return 6;
    // NoSignature ranks -1, below every real verdict, so it never wins the comparison in
    // DecidingSignature.
    case Verdict::NoSignature:
        break;
    }
    return -1;
}

Verdict VerdictOf(const SignatureFacts& s)
{
    // A "good" status splits on validity: only "certified" gives Certified, while "marginal",
    // "not-certified" or an empty validity give Uncertified. "expired-signature" shares ExpiredKey
    // with an expired key.
    if (s.status == QLatin1String("good"))
        return s.validity == QLatin1String("certified") ? Verdict::Certified : Verdict::Uncertified;
    if (s.status == QLatin1String("bad"))
        return Verdict::Bad;
    if (s.status == QLatin1String("no-key"))
        return Verdict::UnknownKey;
    if (s.status == QLatin1String("revoked-key"))
        return Verdict::RevokedKey;
    if (s.status == QLatin1String("expired-key") || s.status == QLatin1String("expired-signature"))
        return Verdict::ExpiredKey;
    return Verdict::Failed; // "error", or a word this program does not know
}

bool IsEscaped(char32_t c)
{
    if (c == U'\\')
        return true;
    // Line and paragraph separators are included because they would break the one-line display
    // just as a newline would.
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format: // bidi overrides and isolates, zero-width characters
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

ResultFacts ParseResultFacts(const QByteArray& text)
{
    ResultFacts facts;
    QList<QByteArray> lines = text.split('\n');
    // Trailing empty lines are dropped so that a file ending in a newline still has its "exit="
    // line last.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // A file cut off while being written lacks the final "exit=" line and is rejected whole, which
    // leaves read false.
    if (lines.isEmpty() || lines.first() != "format=1" || !lines.last().startsWith("exit="))
        return facts;
    SignatureFacts* sig = nullptr;
    for (const QByteArray& line : lines) {
        const qsizetype eq = line.indexOf('=');
        // Skips lines with no '=' and lines that begin with one. The value is everything after the
        // first '=', so it may hold further '=' signs.
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(Unescape(line.mid(eq + 1)));
        if (key == "signature") {
            facts.signatures.append(SignatureFacts{});
            sig = &facts.signatures.last();
        } else if (key == "exit") {
            bool ok = false;
            facts.exitStatus = value.toInt(&ok);
            // A non-numeric exit value gives -1, and that later leaves read false.
            if (!ok)
                facts.exitStatus = -1;
        } else if (sig) {
            // Once a signature line has been seen, every later key except "signature" and "exit"
            // goes to that signature. Keys a signature does not know, result-level ones such as
            // "operation" included, are then ignored.
            if (key == "status")
                sig->status = value;
            else if (key == "fingerprint")
                sig->fingerprint = value;
            else if (key == "subkey")
                sig->subkey = value;
            else if (key == "keyid")
                sig->keyId = value;
            else if (key == "uid")
                sig->userId = value;
            else if (key == "validity")
                sig->validity = value;
            else if (key == "legacy")
                sig->legacy = value == QLatin1String("pgp2");
            else if (key == "created") {
                bool ok = false;
                const qint64 seconds = value.toLongLong(&ok);
                // A zero, negative or unreadable time leaves created invalid.
                if (ok && seconds > 0)
                    sig->created = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
            }
        } else if (key == "operation") {
            facts.operation = value;
        } else if (key == "encrypted") {
            facts.encrypted = value == QLatin1String("yes");
        } else if (key == "integrity") {
            // integrity is set only when the key appears, so a file without it leaves it empty
            // rather than false.
            facts.integrity = value == QLatin1String("yes");
        } else if (key == "cipher") {
            facts.cipher = value;
        } else if (key == "recipient") {
            facts.recipients << value;
        } else if (key == "plaintext") {
            facts.plaintext = value;
        } else if (key == "legacy") {
            facts.legacy = value == QLatin1String("pgp2");
        } else if (key == "refused") {
            facts.refused = value;
        } else if (key == "error") {
            facts.error = value;
        }
    }
    // read rests on a valid, non-negative exit value; "exit=2" gives read true with exitStatus 2.
    facts.read = facts.exitStatus >= 0;
    return facts;
}

ResultFacts ReadResultFacts(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened yields default facts with read false.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A facts file is small; anything far larger is not one.
    return ParseResultFacts(file.read(1 << 20));
}

std::optional<SignatureFacts> DecidingSignature(const ResultFacts& facts)
{
    // The strict '>' keeps the first of equally severe signatures. For example, a Certified and an
    // UnknownKey signature give UnknownKey, because 3 outranks 0.
    const SignatureFacts* worst = nullptr;
    for (const SignatureFacts& s : facts.signatures)
        if (!worst || Severity(VerdictOf(s)) > Severity(VerdictOf(*worst)))
            worst = &s;
    return worst ? std::optional<SignatureFacts>(*worst) : std::nullopt;
}

Verdict DecideVerdict(const ResultFacts& facts, int exitStatus)
{
    if (!facts.read)
        return Verdict::Failed;
    // Both statuses must agree: facts exit 0 with the caller's -1 succeeds, while facts exit 0
    // with the caller's 2 does not.
    const bool succeeded = facts.exitStatus == 0 && (exitStatus == -1 || exitStatus == 0);
    const std::optional<SignatureFacts> deciding = DecidingSignature(facts);
    if (!deciding) {
        // A check that found no signature to judge has failed, whatever it printed.
        if (!succeeded || facts.operation != QLatin1String("decrypt"))
            return Verdict::Failed;
        // Reached only for a decryption that succeeded with no signature at all.
        return Verdict::NoSignature;
    }
    const Verdict v = VerdictOf(*deciding);
    // A good signature counts only when PGP itself ended in success.
    if (IsGoodSignature(v) && !succeeded)
        return Verdict::Failed;
    // Verdicts other than good stand whatever the exit status, so Bad with exit 1 stays Bad.
    return v;
}

bool IsGoodSignature(Verdict v)
{
    return v == Verdict::Certified || v == Verdict::Uncertified;
}

QString InertText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Works on code points, so a character outside the Basic Multilingual Plane is judged and
    // escaped as one.
    for (const char32_t c : text.toUcs4()) {
        if (!IsEscaped(c)) {
            out += QString::fromUcs4(&c, 1);
            continue;
        }
        switch (c) {
        case U'\\':
            out += QLatin1String("\\\\");
            break;
        case U'\n':
            out += QLatin1String("\\n");
            break;
        case U'\r':
            out += QLatin1String("\\r");
            break;
        case U'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += QStringLiteral("\\u{%1}").arg(
                QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        }
    }
    return out;
}

QString GroupedFingerprint(const QString& fingerprint)
{
    const QString inert = InertText(fingerprint);
    QString out;
    // Groups are cut from the already inert text. Only a text of exactly 40 characters gets the
    // double blank before its sixth group; other lengths, such as 64, get single blanks
    // throughout.
    for (qsizetype i = 0; i < inert.size(); i += 4) {
        if (i > 0)
            out += (inert.size() == 40 && i == 20) ? QStringLiteral("  ") : QStringLiteral(" ");
        out += inert.mid(i, 4);
    }
    return out;
}

} // namespace tolvane
