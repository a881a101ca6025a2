#pragma once

// The output name GO proposes for an input file, and where a name typed without a folder goes.
// No widgets here.

#include <QString>

#include <functional>

namespace tolvane {

// What the run does, as far as the output's name depends on it.
struct OutputNameRun
{
    bool encrypt = false; // PGP or conventional
    bool sign = false;
    bool detached = false; // a detached signature
    bool clearsign = false;
    bool armour = false;
    bool decrypt = false;
};

// The usual name of the output, without a folder: the input's name with ".asc" added (armour,
// clear-signed text) or ".pgp" (binary; ".sig" for a binary detached signature) when encrypting
// or signing; when decrypting, the name without its ".asc", ".pgp" or ".gpg" ending, or with
// decryptedMark before its extension when it has none of them (never the input's own name).
// Empty when there is no input or nothing to do.
QString ProposedOutputName(const QString& inputPath, const OutputNameRun& run,
                           const QString& decryptedMark);

// The name itself when exists() says no file has it in the folder, else the name with " (2)",
// " (3)" ... before its first extension (in place of a number it has there already): a
// proposal never replaces a file.
QString FreeOutputName(const QString& folder, const QString& name,
                       const std::function<bool(const QString& path)>& exists);

// The folder a bare output name goes to, ending in '/': the input file's folder when the input
// is a file named with its folder, else the folder the browser shows; the fallback (the temporary
// folder) when neither is known.
QString OutputFolder(bool fileInput, const QString& inputPath, const QString& browserFolder,
                     const QString& fallback);

} // namespace tolvane
