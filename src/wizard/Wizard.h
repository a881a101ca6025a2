#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QWidget;

namespace Ui {
class JumpStartWizard;
}

namespace tolvane {

class AppContext;
class PgpRunRecord;

// Runs the JumpStart wizard modally.
void RunJumpStartWizard(AppContext& ctx, QWidget* parent);

// PGP's home, where the wizard creates the keys: $PGPPATH, else ~/.pgp; ends in '/'.
QString DefaultPgpHome();

// True when the PGP program named by a setting can be started: an executable file, or a bare
// name found on PATH.
bool PgpProgramExists(const QString& program);

// The JumpStart wizard: get PGP, create a first key pair, and when asked, set PGPPATH in
// ~/.profile.
class JumpStartWizard : public QDialog
{
    Q_OBJECT
public:
    explicit JumpStartWizard(AppContext& ctx, QWidget* parent = nullptr);
    ~JumpStartWizard() override;

    // The number in whichstep.
    int step() const;
    // Where this run creates the keys.
    QString pgpHome() const { return m_home; }

    void continueStep();
    void stop();

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPanel(int number);
    // One size for every step, as wide as the screen allows: the texts wrap to it.
    void fitToScreen();
    void generateKeys();
    void finish();
    // Writes the new key's public part to Setting::PublicKeyFile's file; false (and told) when it
    // failed.
    bool exportPublicKey();

    AppContext& m_ctx;
    std::unique_ptr<Ui::JumpStartWizard> m_ui;
    QString m_home;
    bool m_closed = false;
    // The key generation last started; closing the wizard ends it when it still runs.
    std::shared_ptr<PgpRunRecord> m_generation;
};

} // namespace tolvane
