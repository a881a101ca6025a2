#pragma once

// What GO tells the user at the end of a run besides failures: where the output went, and that
// a message for the recipient's eyes only was shown by PGP instead of saved.

#include "base/Text.h"

#include <QString>

namespace tolvane {

class AppContext;

// The facts of a decryption (GoFactsPath) say that the message is for the recipient's eyes
// only: PGP shows the text in its own window (kept open until Enter there) and writes no file.
// PGP writes these facts as soon as it shows the text.
bool ShownForEyesOnly(const QString& factsPath);

// The status line names what was written (the language string what) and its full path, and
// offers to open its folder.
void ReportOutputWritten(AppContext& ctx, const QString& path, Text what = Text::OutputWritten);
// The status line says the message was shown by PGP and not saved.
void ReportEyesOnly(AppContext& ctx);

// GO's scratch files, which may hold plaintext (the saved clipboard, the composed package,
// decrypted output on its way to the clipboard), are removed when the object goes: at the end
// of GO whichever way it ends.
class ScratchFilesRemover
{
public:
    explicit ScratchFilesRemover(const AppContext& ctx);
    ~ScratchFilesRemover();
    ScratchFilesRemover(const ScratchFilesRemover&) = delete;
    ScratchFilesRemover& operator=(const ScratchFilesRemover&) = delete;

private:
    QString m_workFile;
    QString m_outputFile;
};

} // namespace tolvane
