/*
 * Builds a top-level window that shows the clipboard's text in a fixed-width box, taking its
 * title, button caption and accessible name from the given text function. The constructor connects
 * the system clipboard's change signal to reload, so the box follows the clipboard while the
 * window lives, and closing the window deletes it.
 */
#include "ClipboardViewer.h"

#include "base/ProgramTexts.h"
#include "base/Text.h"
#include "platform/Clipboard.h"
#include "ui_ClipboardViewer.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>

namespace tolvane {

ClipboardViewer::ClipboardViewer(Clipboard& clipboard, const std::function<QString(Text)>& text,
                                 QWidget* parent)
    : QWidget(parent, Qt::Window), m_clipboard(clipboard), m_ui(new Ui::ClipboardViewer)
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(text(Text::ClipboardTitle));
    m_ui->closeButton->setText(text(Text::Close));
    m_ui->clipboardText->setAccessibleName(text(Text::ClipboardText));
    // Armoured text lines up in a fixed-width font.
    m_ui->clipboardText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    connect(m_ui->closeButton, &QPushButton::clicked, this, &QWidget::close);
    if (QClipboard* system = QGuiApplication::clipboard())
        connect(system, &QClipboard::dataChanged, this, &ClipboardViewer::reload);
    // Fills the box once at the start, since dataChanged fires only on later changes.
    reload();
}

ClipboardViewer::~ClipboardViewer() = default;

void ClipboardViewer::reload()
{
    m_ui->clipboardText->setPlainText(m_clipboard.text());
}

} // namespace tolvane
