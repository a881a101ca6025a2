/*
 * A modal dialog that collects a passphrase and a PGP user name, checks the passphrase fields
 * against each other and hands the result to its caller through entry(). The confirm step runs on
 * OK; the reject override runs on Cancel, Esc and close. Both leave the two passphrase fields
 * empty, so no typed passphrase stays in the widgets once the window is gone. The focus is put
 * back into the passphrase field when the window is shown and each time it is activated.
 */
#include "PasswordWindow.h"

#include "base/AppContext.h"
#include "base/Text.h"
#include "platform/Prompts.h"
#include "ui_PasswordWindow.h"

#include <QGuiApplication>
#include <QScreen>

namespace tolvane {

PasswordWindow::PasswordWindow(AppContext& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_ctx(ctx), m_ui(std::make_unique<Ui::PasswordWindow>())
{
    m_ui->setupUi(this);
    setWindowTitle(ctx.LangText(Text::PassphraseTitle));
    m_ui->passphraseLabel->setText(ctx.LangText(Text::TypePassphrase));
    m_ui->repeatLabel->setText(ctx.LangText(Text::TypePassphraseAgain));
    m_ui->userIdLabel->setText(ctx.LangText(Text::UserNameLabel));
    m_ui->passphrase->setAccessibleName(ctx.LangText(Text::TypePassphrase));
    m_ui->passphraseAgain->setAccessibleName(ctx.LangText(Text::TypePassphraseAgain));
    m_ui->userId->setAccessibleName(ctx.LangText(Text::UserNameLabel));
    m_ui->CancelButton->setText(ctx.LangText(Text::Cancel));
    connect(m_ui->okButton, &QPushButton::clicked, this, &PasswordWindow::confirm);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &PasswordWindow::reject);
}

PasswordWindow::~PasswordWindow() = default;

void PasswordWindow::reject()
{
    // Both fields are cleared before QDialog::reject(), so the passphrase is already gone from the
    // widgets when exec() returns Rejected.
    m_ui->passphrase->clear();
    m_ui->passphraseAgain->clear();
    QDialog::reject();
}

void PasswordWindow::confirm()
{
    const QString first = m_ui->passphrase->text();
    const QString second = m_ui->passphraseAgain->text();
    // The second field only has to match when twice is set or it holds text. For example, with
    // twice off, first "abc" and second empty is accepted; with twice on and second empty,
    // TypeTwice is shown; "abc" against "abd" shows PassphrasesDiffer either way.
    if ((m_twice || !second.isEmpty()) && second != first) {
        // Without a prompts object the message is skipped, but the fields are still cleared and OK
        // is still refused.
        if (m_ctx.prompts)
            m_ctx.prompts->message(m_ctx.LangText(
                m_twice && second.isEmpty() ? Text::TypeTwice : Text::PassphrasesDiffer));
        m_ui->passphrase->clear();
        m_ui->passphraseAgain->clear();
        m_ui->passphrase->setFocus();
        return;
    }
    // The entry is copied out before the fields are cleared, so entry() still holds what was typed
    // after the widgets are emptied.
    m_entry = {first, m_ui->userId->text()};
    m_ui->passphrase->clear();
    m_ui->passphraseAgain->clear();
    accept();
}

// The focus goes into the passphrase field whenever the window comes up or comes back to the
// front, not on every repaint, so that the other two fields stay reachable.
void PasswordWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_ui->passphrase->setFocus();
}

bool PasswordWindow::event(QEvent* event)
{
    // Activation can come without a new show event, for example when the user returns from another
    // window.
    if (event->type() == QEvent::WindowActivate)
        m_ui->passphrase->setFocus();
    return QDialog::event(event);
}

} // namespace tolvane
