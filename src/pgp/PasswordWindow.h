#pragma once

#include "PgpLaunch.h"

#include <QDialog>

#include <memory>

namespace Ui {
class PasswordWindow;
}

namespace tolvane {

class AppContext;

// The passphrase and PGP user name window. Enter presses OK; Cancel, Esc and closing the window
// leave it without a passphrase, and the run that asked starts nothing. The window keeps nothing
// itself: entry() is what was typed once OK was accepted.
class PasswordWindow : public QDialog
{
    Q_OBJECT
public:
    explicit PasswordWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~PasswordWindow() override;

    // A new key's passphrase: OK needs the same text in both fields.
    void requireTwice(bool twice) { m_twice = twice; }
    const PasswordEntry& entry() const { return m_entry; }

    // Esc, Cancel and the window's close request: the fields are cleared, nothing is kept.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void confirm();

    AppContext& m_ctx;
    std::unique_ptr<Ui::PasswordWindow> m_ui;
    bool m_twice = false;
    PasswordEntry m_entry;
};

} // namespace tolvane
