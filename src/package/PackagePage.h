#pragma once

#include <QByteArray>
#include <QWidget>

#include <memory>

namespace Ui {
class PackagePage;
}

namespace tolvane {

class AppContext;
struct ResultFacts;

// The Package tab: compose a subject, a message and a list of files to attach; save the
// package, load it back for editing, and open packages in the viewer. It also gives GO its
// package input and the check that offers PGP's output to the viewer.
class PackagePage : public QWidget
{
    Q_OBJECT
public:
    explicit PackagePage(AppContext& ctx, QWidget* parent = nullptr);
    ~PackagePage() override;

    // Writes the package the tab holds to outputFile. False (after a message) when the file
    // could not be written or the user cancelled; the file is then left as it was.
    bool CreatePackage(const QString& outputFile);
    void OpenPackageForEditing(const QString& fileName);
    // The whole text of a file; empty after a message when it does not exist.
    QByteArray ReadFileToString(const QString& fileName);
    // Loads a package into a new viewer window and shows it modally. An encrypted package is
    // decrypted by PGP first (the key passphrase as for GO), its signature shown from PGP's facts.
    void OpenPackageForViewing(const QString& fileName);

    // GO's package input: write the package to WorkFile and have PGP encrypt it.
    void PackageInput(const QString& recipients, const QString& waitPath);
    // GO's package check on its result file.
    // The package's signature is shown from GO's facts, never from what the package says.
    void PackageCheck(const QString& waitPath, const ResultFacts& facts);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onAddFile();
    void onRemoveFile();
    void onClear();
    void onSave();
    void onLoad();
    void onView();
    bool signPackageSelected() const;
    // Has PGP decrypt fileName and shows the package it held.
    void viewEncryptedPackage(const QString& fileName);

    AppContext& m_ctx;
    std::unique_ptr<Ui::PackagePage> m_ui;
    // GO's package check reads PGP's output here.
    QByteArray package;
};

} // namespace tolvane
