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
    m_ui->Label1->setText(ctx.LangText(Text::TypePassphrase));
    m_ui->Label2->setText(ctx.LangText(Text::TypePassphraseAgain));
    m_ui->Label3->setText(ctx.LangText(Text::UserNameLabel));
    m_ui->pass1->setAccessibleName(ctx.LangText(Text::TypePassphrase));
    m_ui->pass2->setAccessibleName(ctx.LangText(Text::TypePassphraseAgain));
    m_ui->Text1->setAccessibleName(ctx.LangText(Text::UserNameLabel));
    m_ui->CancelButton->setText(ctx.LangText(Text::Cancel));
    connect(m_ui->Command1, &QPushButton::clicked, this, &PasswordWindow::Command1_Click);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &PasswordWindow::reject);
}

PasswordWindow::~PasswordWindow() = default;

void PasswordWindow::reject()
{
    m_ui->pass1->clear();
    m_ui->pass2->clear();
    QDialog::reject();
}

void PasswordWindow::Command1_Click()
{
    const QString first = m_ui->pass1->text();
    const QString second = m_ui->pass2->text();
    if ((m_twice || !second.isEmpty()) && second != first) {
        if (m_ctx.prompts)
            m_ctx.prompts->message(m_ctx.LangText(
                m_twice && second.isEmpty() ? Text::TypeTwice : Text::PassphrasesDiffer));
        m_ui->pass1->clear();
        m_ui->pass2->clear();
        m_ui->pass1->setFocus();
        return;
    }
    m_entry = {first, m_ui->Text1->text()};
    m_ui->pass1->clear();
    m_ui->pass2->clear();
    accept();
}

// The focus goes into the passphrase field whenever the window comes up or comes back to the
// front, not on every repaint, so that the other two fields stay reachable.
void PasswordWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_ui->pass1->setFocus();
}

bool PasswordWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        m_ui->pass1->setFocus();
    return QDialog::event(event);
}

} // namespace tolvane
