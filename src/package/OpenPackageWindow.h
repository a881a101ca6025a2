#pragma once

#include "base/ResultFacts.h"

#include <QByteArray>
#include <QDialog>

#include <memory>

namespace Ui {
class OpenPackageWindow;
}

namespace tolvane {

class AppContext;
namespace package {
class AttachmentIndex;
}

// The package viewer: a received or saved package's subject, message, attached files and the
// sender's key. Files are extracted into the package directory only.
class OpenPackageWindow : public QDialog
{
    Q_OBJECT
public:
    explicit OpenPackageWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~OpenPackageWindow() override;

    // Reads the package into the window. False when the window is to be discarded: the file is
    // missing (no message) or is not a readable package (a message has been shown).
    bool LoadPackage(const QString& fileName, const QString& shownName = QString());

    // Shows the signature verdict of the PGP run that gave this package, decided from its facts
    // and exit status alone, on a line of the window's own above the package's content.
    void ShowSignature(const ResultFacts& facts);
    // The verdict shown (Failed until one is).
    Verdict signatureVerdict() const { return m_verdict; }

    // Writes attachment index (from 1) into the package directory; true when it was written.
    bool ExtractFile(int index);
    // Refuses (and says so) when the packages folder is one of PGP's or GnuPG's own.
    bool ExtractsIntoPgpFolder();

private:
    void onExtractSelected();
    void onExtractAll();
    void onAddKey();

    AppContext& m_ctx;
    std::unique_ptr<Ui::OpenPackageWindow> m_ui;
    // The whole package text as loaded; extraction reads from here, not from the file.
    QByteArray package;
    // Where each attachment lies in it, found once.
    std::unique_ptr<package::AttachmentIndex> m_attachments;
    Verdict m_verdict = Verdict::Failed;
};

} // namespace tolvane
