#pragma once

// Files opened with the program: named on its command line or handed over by a later start.

#include <QByteArrayView>
#include <QString>

namespace tolvane {

class AppContext;
class MainWindow;

enum class OpenedFileKind
{
    Package,          // opens in the package viewer
    EncryptedPackage, // a package name on PGP data: decrypted by GO, then offered to the viewer
    Keys,             // offers to add the keys to the keyring
    PgpData,          // encrypted or signed: chosen in the Actions page's browser, Decrypt ticked
    Other,            // chosen in the browser as it is
};

// What a file is, by its first bytes (the armour's first header line, or the first binary
// packet's type) and, for PGP files that are neither, by its name.
OpenedFileKind ClassifyOpenedFile(const QString& fileName, QByteArrayView head);

// Opens one file as its kind asks. The path is made absolute first, so a name that starts
// with '-' never reaches PGP's command line as an option.
void OpenGivenFile(AppContext& ctx, MainWindow& window, const QString& path);

} // namespace tolvane
