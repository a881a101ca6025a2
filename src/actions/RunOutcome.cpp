#include "RunOutcome.h"

#include "base/AppContext.h"
#include "base/Text.h"

#include <QFile>
#include <QFileInfo>

namespace tolvane {

bool ShownForEyesOnly(const PgpRunRecord& run)
{
    return run.saidSoFar(QStringLiteral("\"For your eyes only\""));
}

void ReportOutputWritten(AppContext& ctx, const QString& path)
{
    ctx.pages().ShowStatus(ctx.LangText(Text::OutputWritten) + QLatin1Char(' ') +
                           QFileInfo(path).absoluteFilePath());
}

void ReportEyesOnly(AppContext& ctx)
{
    ctx.pages().ShowStatus(ctx.LangText(Text::EyesOnly));
}

ScratchFilesRemover::ScratchFilesRemover(const AppContext& ctx)
    : m_workFile(ctx.WorkFile), m_outputFile(ctx.OutputTempFile)
{
}

ScratchFilesRemover::~ScratchFilesRemover()
{
    for (const QString& path : {m_workFile, m_outputFile}) {
        if (!path.isEmpty())
            QFile::remove(path);
    }
}

} // namespace tolvane
