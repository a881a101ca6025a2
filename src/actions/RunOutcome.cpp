/*
 * Status-line reports for the end of a run, the eyes-only test on PGP's facts file, and the guard
 * that deletes GO's two scratch files.
 */
#include "RunOutcome.h"

#include "base/AppContext.h"
#include "base/ResultFacts.h"
#include "base/Text.h"

#include <QFile>
#include <QFileInfo>

namespace tolvane {

bool ShownForEyesOnly(const QString& factsPath)
{
    const ResultFacts facts = ReadResultFacts(factsPath);
    // Facts that could not be read count as not eyes-only.
    return facts.read && facts.plaintext == QLatin1String("shown");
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
        // An empty path is skipped; each other path is removed whether or not the file is there.
        if (!path.isEmpty())
            QFile::remove(path);
    }
}

} // namespace tolvane
