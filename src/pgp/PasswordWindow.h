#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class PasswordWindow;
}

namespace tolvane {

class AppContext;

// The passphrase and PGP user name window. OK is both the default and the cancel button: Enter,
// Esc and closing the window all press it, and it is left only by a successful OK.
class PasswordWindow : public QDialog
{
    Q_OBJECT
public:
    explicit PasswordWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~PasswordWindow() override;

    // Esc and the window's close request press OK.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Command1_Click();

    AppContext& m_ctx;
    std::unique_ptr<Ui::PasswordWindow> m_ui;
};

} // namespace tolvane
