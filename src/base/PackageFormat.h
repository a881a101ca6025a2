#pragma once

// The package file: its writer and the rules its readers follow. No widgets here.
//
// A package is 8-bit text with CR LF line breaks. Sections are found by searching the whole text
// for fixed markers; every position counts a line break as two characters. Text is handled as
// bytes so that positions are byte positions and a package of any size is held only once.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace tolvane::package {

inline constexpr char NewLine[] = "\r\n";
inline constexpr char Title[] = "Sealtrove Encrypted Package";
inline constexpr char Warning[] = "WARNING: the package in this state is NOT encrypted";
inline constexpr char BeginPackage[] = "----BEGIN SLX PACKAGE----";
inline constexpr char EndPackage[] = "----END SLX PACKAGE----";
inline constexpr char BeginMessage[] = "----BEGIN MESSAGE----";
inline constexpr char EndMessage[] = "----END MESSAGE----";
inline constexpr char BeginKey[] = "-----BEGIN PGP PUBLIC KEY BLOCK-----";
inline constexpr char EndKey[] = "-----END PGP PUBLIC KEY BLOCK-----";
inline constexpr char NoKey[] = "KEY NOT SUPPLIED BY SENDER";
inline constexpr char DefaultSubject[] = "SLX Package";
inline constexpr char MissingFileBody[] = "ERROR FINDING FILE ";
// What GO looks for in PGP's output: the package markers without their dashes.
inline constexpr char BeginPackageBare[] = "BEGIN SLX PACKAGE";
inline constexpr char EndPackageBare[] = "END SLX PACKAGE";

// A non-negative number as the number-to-text conversion writes it: one leading blank.
QByteArray NumberText(qint64 n);

// --- writer ---
// Title, warning, start marker, SUB: and ATT: lines and the message block. An empty subject is
// written as "SLX Package".
QByteArray PackageHead(QByteArrayView subject, qint64 count, QByteArrayView message);
// Everything of attachment block n before its body, and everything after it.
QByteArray AttachmentHead(qint64 n, QByteArrayView path);
QByteArray AttachmentTail(qint64 n);
// The sender's key text and the end marker with the file's final line break.
QByteArray PackageTail(QByteArrayView keyText);
// The body written for an attachment that cannot be read.
QByteArray MissingFileText(QByteArrayView path);

struct Attachment
{
    QByteArray path;
    QByteArray body; // encoded text, stored unchanged
};
// A whole package in memory (the streaming writer produces the same bytes).
QByteArray ComposePackage(QByteArrayView subject, QByteArrayView message,
                          const QList<Attachment>& attachments, QByteArrayView keyText);

// --- readers ---
// Every reader accepts LF line breaks too: a text with a lone LF is given CR LF throughout
// before the rules below run, so that their positions hold. Returns the text unchanged (shared,
// not copied) when it has none.
QByteArray WithCrLf(const QByteArray& text);

// A package text (UTF-8, CR LF) as the text boxes show it: with LF line breaks.
QString WithLfBreaks(const QByteArray& text);

// Header scan: the subject and the attachment count text from the SUB: and ATT: lines.
struct Header
{
    QByteArray subject;
    QByteArray countText;
    qint64 count = 0;
};
Header ScanHeader(QByteArrayView text);
// A count text read as a decimal number: blanks ignored, reading stops at the first character
// that cannot continue the number, no number gives 0.
qint64 CountValue(QByteArrayView countText);

// Identification: both package markers anywhere, in either order.
bool IsPackage(QByteArrayView text);
// GO's looser test on PGP's output.
bool LooksLikePackage(QByteArrayView text);
// Whether the first part of a file holds a package's start (its end may lie beyond).
bool StartsLikePackage(QByteArrayView text);

// The stored name of attachment n (from 1); nothing when its block cannot be found.
std::optional<QByteArray> AttachmentName(QByteArrayView text, qint64 n);

// The message between the message markers; empty when they are missing.
QByteArray MessageText(QByteArrayView text);

// The first public key block of the text, or "KEY NOT SUPPLIED BY SENDER".
QByteArray SenderKey(QByteArrayView text);

// Where the encoded body of attachment n lies in the text; nothing when its markers are missing.
struct Span
{
    qsizetype offset = 0;
    qsizetype length = 0;
};
std::optional<Span> AttachmentBody(QByteArrayView text, qint64 n);
// The body between the first "END NAME" and the end marker after an attachment's begin marker
// (positions in the text, -1 when missing).
std::optional<Span> BodyBetween(qsizetype endName, qsizetype endMarker);

// The part of a stored path after its last '/' or '\' (packages may come from Windows).
QString FilePart(const QString& fileName);

// Whether a name holds control characters (CR, LF, ...), text-direction or other invisible
// format characters, or line separators: shown as it is, "Rechnung_<RLO>fdp.sh" reads as
// "Rechnung_hs.pdf".
bool HoldsControlOrBidi(const QString& name);

// The name an attachment may be extracted under, or nothing when the name cannot be used inside
// the package directory (empty, "." or "..") or holds characters HoldsControlOrBidi refuses.
std::optional<QString> SafeFileName(const QString& storedName);

// Whether the start of a file reads as a secret key: an armoured private key block, a binary
// key whose first packet is a secret key or subkey, or a key file of GnuPG's agent.
bool LooksLikeSecretKey(QByteArrayView head);
// The same for a file, read up to 1 MB; false when it cannot be read.
bool FileHoldsSecretKey(const QString& path);

} // namespace tolvane::package
