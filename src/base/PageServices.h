#pragma once

#include <QString>

namespace tolvane {

struct ResultFacts;

// What one page asks of another: the main window answers, building the page on first use.
// Without a window (a page on its own, start-up before the window) nothing answers and the
// calls do nothing.
class PageServices
{
public:
    virtual ~PageServices() = default;

    // --- keyring ---
    // Lists the keyring into the keys file (PGP's -k family named by params).
    virtual void CreateKeyFile(const QString& params) = 0;
    // Reads the keys file into the key tree.
    virtual void ReadKeyring() = 0;

    // --- packages ---
    // GO's package input: writes the composed package to the work file and starts PGP on it
    // for the recipients, writing waitPath.
    virtual void PackageInput(const QString& recipients, const QString& waitPath) = 0;
    // GO's package check on its result file: offers the viewer when the file is a package,
    // with the signature verdict of GO's facts (none read when GO did not decrypt).
    virtual void PackageCheck(const QString& waitPath, const ResultFacts& facts) = 0;
    virtual void CreatePackage(const QString& outputFile) = 0;
    virtual void OpenPackageForViewing(const QString& fileName) = 0;

    // --- the window ---
    virtual void ShowPage(int page) = 0;
    // A short note in the status line (where an output went).
    virtual void ShowStatus(const QString& text) = 0;
    // The same for a file written, with the offer to open the folder that holds it.
    virtual void ShowOutputStatus(const QString& text, const QString& folder)
    {
        Q_UNUSED(folder);
        ShowStatus(text);
    }
    // Points the input file browser's drive, directory and file lists at a directory.
    virtual void SetBrowserStartDirectory(const QString& directory) = 0;
};

} // namespace tolvane
