/*
 * Adds the facts request to a decryption's PGP arguments. After the wait, reads the facts file
 * that PGP writes, shows the verdict in the result window, then deletes the file.
 */
#include "GoResult.h"

#include "base/AppContext.h"
#include "base/ResultFacts.h"
#include "base/Text.h"
#include "pgp/PgpWait.h"
#include "pgp/ResultPanel.h"
#include "platform/Prompts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace tolvane {

namespace {

// PGP writes its facts right after the output it was asked for.
constexpr int kFactsAfterOutputMs = 5000;

} // namespace

QString GoFactsPath(const AppContext& ctx)
{
    return ctx.AppDir + QStringLiteral("tvlres.tmp");
}

QStringList WithFactsRequest(const QStringList& args, const QString& factsPath,
                             bool allowNoIntegrity)
{
    QStringList out = args;
    out << StatusFileArgument(factsPath);
    if (allowNoIntegrity)
        out << AllowNoIntegrityArgument();
    return out;
}

bool FactsWritten(const QString& factsPath)
{
    return QFileInfo(factsPath).isFile();
}

bool ShowDecryptionResult(AppContext& ctx, bool outputReady, ResultFacts* read,
                          std::shared_ptr<PgpRunRecord> run)
{
    const QString path = GoFactsPath(ctx);
    // Output there but no facts yet: waits up to kFactsAfterOutputMs (5000 ms), ending early once
    // the run has ended. With outputReady false, the facts are read at once.
    if (outputReady && !FactsWritten(path)) {
        QElapsedTimer since;
        since.start();
        WaitForPgpFile(ctx, WaitSpec::until([&] {
                                return FactsWritten(path) || since.elapsed() > kFactsAfterOutputMs;
                            })
                                .withTimer(TimerStart::None)
                                .forRun(std::move(run)));
    }
    const ResultFacts facts = ReadResultFacts(path);
    // Removed as soon as it is read, so a later decryption does not find this run's facts.
    QFile::remove(path);
    if (read)
        *read = facts;
    if (!facts.read)
        return false;
    ShowResultPanel(ctx, facts, -1);
    // True only for the "no-integrity" refusal; any other verdict gives false.
    return facts.refused == QLatin1String("no-integrity");
}

bool AgreesToDecryptWithoutIntegrity(AppContext& ctx)
{
    return ctx.prompts->question(ctx.LangText(Text::NoIntegrityQuestion));
}

} // namespace tolvane
