#include "SignatureCheck.h"

#include "base/AppContext.h"
#include "base/Files.h"
#include "base/ResultFacts.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpWait.h"
#include "pgp/ResultPanel.h"
#include "pgp/RunRecord.h"
#include "platform/Prompts.h"

#include <QFile>
#include <QFileInfo>

namespace tolvane {

namespace {

const QString NewLine = QStringLiteral("\r\n");
const QString GoodSignature = QStringLiteral("Good signature");

QString CapturePath(const AppContext& ctx)
{
    return ctx.AppDir + QStringLiteral("tvlcap.tmp");
}

// The facts PGP writes beside its output: the verdict is decided from them.
QString FactsPath(const AppContext& ctx)
{
    return ctx.AppDir + QStringLiteral("tvlstat.tmp");
}

bool NonEmptyFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

// Starts the check and waits for PGP in two phases, each bounded by the run timer: until the
// capture file exists (a set quit ends the check silently), then until PGP has exited. Returns
// false when the check is over (silently or with message 61); true when the capture is there to
// be judged.
bool RunAndWait(AppContext& ctx, const QStringList& arguments, TimerStart firstTimer,
                int* exitStatus)
{
    QFile::remove(FactsPath(ctx));
    const auto run =
        StartPgpRun(ctx, CapturedRun(arguments + QStringList{StatusFileArgument(FactsPath(ctx))},
                                     CapturePath(ctx), PgpHome()));

    if (WaitForPgpFile(ctx, WaitSpec::forFile(CapturePath(ctx))
                                .withTimer(firstTimer)
                                .clearingQuit()
                                .watchingQuit()) == WaitEnd::Cancelled)
        return false;
    if (Pgp(ctx).quit) {
        ctx.prompts->message(ctx.LangText(Text::NoOutputInTime));
        return false;
    }

    // The shell creates the capture file before PGP writes a byte, so the second phase waits for
    // PGP's end rather than for its first byte: judging half an output could miss the
    // "Good signature" line.
    if (WaitForPgpFile(ctx, WaitSpec::until([run] { return run->finished(); })
                                .withTimer(TimerStart::Restart)
                                .clearingQuit()) == WaitEnd::Cancelled)
        return false; // the program is ending
    if (Pgp(ctx).quit || !QFileInfo(CapturePath(ctx)).isFile()) {
        ctx.prompts->message(ctx.LangText(Text::NoOutputInTime));
        return false;
    }
    // Out of time but PGP is still writing: let it finish as long as it makes progress.
    if (!run->finished() && NonEmptyFile(CapturePath(ctx)))
        WaitForCapturedRun(ctx, run);
    *exitStatus = run->exitStatus();
    return true;
}

// The verdict of the facts decides which box shows: the good-signature box only for a good
// signature, otherwise the box of a check without "Good signature", whatever the output's lines
// say.
QStringList DecidedBoxes(const QStringList& boxes, const QStringList& noGoodBoxes, Verdict verdict)
{
    return IsGoodSignature(verdict) ? boxes : noGoodBoxes;
}

// Shows the result window for the facts of the check just run, then removes them.
ResultFacts TakeFacts(AppContext& ctx)
{
    const ResultFacts facts = ReadResultFacts(FactsPath(ctx));
    QFile::remove(FactsPath(ctx));
    return facts;
}

void ShowAll(AppContext& ctx, const QStringList& boxes)
{
    for (const QString& text : boxes)
        ctx.prompts->message(text);
}

} // namespace

bool IsSignatureFileName(const QString& fileName)
{
    return fileName.right(3).compare(QLatin1String("sig"), Qt::CaseInsensitive) == 0;
}

QString DetachedSignatureName(const QString& fileName)
{
    const int dot = fileName.indexOf(QLatin1Char('.'));
    return (dot < 0 ? fileName : fileName.left(dot)) + QStringLiteral(".sig");
}

namespace {

// The first kShownLines lines, and a line naming how many more there were.
QStringList Shown(const QStringList& lines, const QString& leftOut)
{
    if (lines.size() <= kShownLines)
        return lines;
    QStringList shown = lines.mid(0, kShownLines);
    shown << (leftOut.isEmpty() ? QStringLiteral("...") : leftOut)
                 .arg(QString::number(lines.size() - kShownLines));
    return shown;
}

} // namespace

QStringList ClearsignedVerdict(const QStringList& lines, const QString& noGoodText,
                               const QString& leftOut)
{
    qsizetype lastGood = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines.at(i).contains(GoodSignature))
            lastGood = i;
    if (lastGood < 0)
        return {noGoodText + NewLine + NewLine + Shown(lines, leftOut).join(QString())};
    return {Shown(lines.mid(0, lastGood + 1), leftOut).join(QString())};
}

QStringList DetachedVerdict(const QStringList& lines, const QString& noGoodText,
                            const QString& leftOut)
{
    QStringList good;
    for (const QString& line : lines)
        if (line.contains(GoodSignature))
            good << line;
    if (good.isEmpty())
        return {noGoodText};
    return {Shown(good, leftOut).join(NewLine)};
}

QStringList ReadCaptureLines(const QString& path)
{
    // A signature repeated thousands of times makes a long capture; its first megabyte says
    // all there is to show.
    QByteArray bytes;
    if (ReadBoundedFile(path, qint64(1) << 20, &bytes) == BoundedRead::Failed)
        return {};
    QString text = DecodeText(bytes);
    bytes.clear();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line end does not start another line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void CheckClearsignedSignature(AppContext& ctx, const QString& directory, const QString& fileName)
{
    QFile::remove(ctx.WorkFile);
    QFile::remove(CapturePath(ctx));
    int exitStatus = -1;
    // The countdown is only enabled: one already running from an earlier wait continues.
    if (!RunAndWait(ctx, ClearsignedCheckArguments(directory + fileName, ctx.WorkFile),
                    TimerStart::Enable, &exitStatus))
        return;
    const ResultFacts facts = TakeFacts(ctx);
    const Verdict verdict = DecideVerdict(facts, exitStatus);
    const QStringList lines = ReadCaptureLines(CapturePath(ctx));
    QFile::remove(CapturePath(ctx));
    ShowResultPanel(ctx, facts, exitStatus, [&ctx, directory, fileName] {
        CheckClearsignedSignature(ctx, directory, fileName);
    });
    const QString leftOut = ctx.LangText(Text::LinesLeftOut);
    const QString noGood = ctx.LangText(Text::NoGoodSignature) + NewLine + NewLine +
                           Shown(lines, leftOut).join(QString());
    ShowAll(ctx,
            DecidedBoxes(ClearsignedVerdict(lines, ctx.LangText(Text::NoGoodSignature), leftOut),
                         {noGood}, verdict));
}

void CheckDetachedSignature(AppContext& ctx, const QString& directory, const QString& fileName)
{
    if (IsSignatureFileName(fileName)) {
        ctx.prompts->message(ctx.LangText(Text::SignatureFileChosen));
        return;
    }
    const QString signature = directory + DetachedSignatureName(fileName);
    if (!QFileInfo(signature).isFile()) {
        ctx.prompts->message(ctx.LangText(Text::NoDetachedSignature) + NewLine + NewLine +
                             signature);
        return;
    }
    QFile::remove(CapturePath(ctx));
    int exitStatus = -1;
    if (!RunAndWait(ctx, DetachedCheckArguments(signature, directory + fileName),
                    TimerStart::Restart, &exitStatus))
        return;
    const ResultFacts facts = TakeFacts(ctx);
    const Verdict verdict = DecideVerdict(facts, exitStatus);
    const QStringList lines = ReadCaptureLines(CapturePath(ctx));
    QFile::remove(CapturePath(ctx));
    ShowResultPanel(ctx, facts, exitStatus, [&ctx, directory, fileName] {
        CheckDetachedSignature(ctx, directory, fileName);
    });
    ShowAll(ctx, DecidedBoxes(DetachedVerdict(lines, ctx.LangText(Text::NoGoodSignature),
                                              ctx.LangText(Text::LinesLeftOut)),
                              {ctx.LangText(Text::NoGoodSignature)}, verdict));
}

} // namespace tolvane
