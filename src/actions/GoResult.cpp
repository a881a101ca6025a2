#include "GoResult.h"

#include "base/AppContext.h"
#include "pgp/PgpRun.h"
#include "pgp/ResultFacts.h"
#include "pgp/ResultPanel.h"
#include "pgp/ResultTexts.h"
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

bool ShowDecryptionResult(AppContext& ctx, bool outputReady,
                          const std::function<void()>& decryptAnyway)
{
    const QString path = GoFactsPath(ctx);
    if (outputReady && !FactsWritten(path)) {
        WaitSpec spec;
        spec.timer = TimerStart::None;
        QElapsedTimer since;
        since.start();
        spec.ready = [&] { return FactsWritten(path) || since.elapsed() > kFactsAfterOutputMs; };
        WaitForPgpFile(ctx, spec);
    }
    const ResultFacts facts = ReadResultFacts(path);
    QFile::remove(path);
    if (!facts.read)
        return false;
    ShowResultPanel(ctx, facts, -1);
    if (facts.refused != QLatin1String("no-integrity") || !decryptAnyway)
        return false;
    if (ctx.prompts->question(ctx.LangText(kTextNoIntegrityQuestion)))
        decryptAnyway();
    return true;
}

} // namespace tolvane
