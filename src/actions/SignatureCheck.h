#pragma once

// The file menu's two signature checks: PGP checks a file, its screen output is captured, and
// the verdict comes from the facts PGP writes with +status= and from its exit status.

#include "base/PgpArguments.h" // ClearsignedCheckArguments, DetachedCheckArguments

#include <QString>
#include <QStringList>

namespace tolvane {

class AppContext;

// --- pure parts ---

// A name whose last three characters are "sig" in any letter case names a signature file.
bool IsSignatureFileName(const QString& fileName);

// The detached signature's name for a file: the name up to its first '.' (all of it when it has
// none) followed by ".sig". "report.final.txt" gives "report.sig".
QString DetachedSignatureName(const QString& fileName);

// What the user is shown for the captured output (its lines, line ends removed): one message
// box for the message, however many signatures it repeats. At most kShownLines lines go into it;
// a further line leftOut (%1 the count) says how many were left out.
// Clear-signed: the lines are joined with nothing between them, up to and including the last
// line holding "Good signature". When there is none: noGoodText, an empty line and the lines.
QStringList ClearsignedVerdict(const QStringList& lines, const QString& noGoodText,
                               const QString& leftOut = QString());
// Detached: the lines holding "Good signature", one per line; noGoodText when there is none.
QStringList DetachedVerdict(const QStringList& lines, const QString& noGoodText,
                            const QString& leftOut = QString());
inline constexpr qsizetype kShownLines = 40;

// Reads a capture file line by line (line ends removed; UTF-8, or Latin-1 when it is not); at
// most its first megabyte.
QStringList ReadCaptureLines(const QString& path);

// --- the checks ---
// Both check the file directory + fileName (the directory ends in '/'), PGP's output captured
// into "tvlcap.tmp" in AppDir, with PGPPATH as working directory, and report in message boxes.
void CheckClearsignedSignature(AppContext& ctx, const QString& directory, const QString& fileName);
void CheckDetachedSignature(AppContext& ctx, const QString& directory, const QString& fileName);

} // namespace tolvane
