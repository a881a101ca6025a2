#pragma once

// Keeping the user's own key: a backup that PGP restores and tries out before it writes it
// (-kb), its restore (-ka FILE +secretkeys), and what the details of an own key say about both.
// PGP runs in its terminal window with the key passphrase from the password window.

#include "base/PgpArguments.h" // BackupArguments, PaperFormPath

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLineEdit;

namespace tolvane {

class AppContext;

// The backup window: where the file goes, and whether the paper form comes too.
class KeyBackupDialog : public QDialog
{
    Q_OBJECT

public:
    KeyBackupDialog(AppContext& ctx, const QString& userId, const QString& suggestedPath,
                    QWidget* parent = nullptr);
    QString path() const;
    bool paper() const;
    // The user agreed to replace an existing file.
    bool replace() const { return m_replace; }

    void accept() override; // refuses an empty name, asks before replacing a file

private:
    void browse();

    AppContext& m_ctx;
    QLineEdit* m_path = nullptr;
    QCheckBox* m_paper = nullptr;
    bool m_replace = false;
};

// Shows the backup window for key and starts the backup; the outcome (verified and written,
// or why not) is told when PGP has ended, and verified is called after a verified backup. False
// when the window was cancelled.
bool BackUpKey(AppContext& ctx, const QString& key, const QString& userId, QWidget* parent,
               std::function<void()> verified = {});

// Asks for a backup file (or a paper text) and restores it; restored is called after a
// restore PGP confirmed.
void RestoreKeyBackup(AppContext& ctx, std::function<void()> restored = {});

// What PGP's home keeps for a key: GnuPG's revocation certificate, and the time of the last
// backup -kb verified (0: none).
struct KeyKeeping
{
    bool revocationKept = false;
    qint64 lastBackup = 0;
};
KeyKeeping KeyKeepingOf(const QString& pgpHome, const QString& fingerprint);

// The lines the details box shows for an own key, as rich text. Without withMissing only what is
// kept is shown: the key health list below it names what is missing, with its fix.
QString KeyKeepingHtml(const AppContext& ctx, const KeyKeeping& keeping, bool withMissing = true);

} // namespace tolvane
