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

void ReportOutputWritten(AppContext& ctx, const QString& path, Text what)
{
    const QFileInfo file(path);
    ctx.pages().ShowOutputStatus(ctx.LangText(what) + QLatin1Char(' ') + file.absoluteFilePath(),
                                 file.absolutePath());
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
