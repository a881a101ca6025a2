#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class ClipboardViewer;
}

namespace tolvane {

class Clipboard;

// A small window that shows the clipboard's text, kept up to date while it is open.
class ClipboardViewer : public QWidget
{
    Q_OBJECT
public:
    // `closeText` is the Close button's caption in the user's language.
    ClipboardViewer(Clipboard& clipboard, const QString& closeText, QWidget* parent = nullptr);
    ~ClipboardViewer() override;

    // Shows the clipboard's text as it is now.
    void reload();

private:
    Clipboard& m_clipboard;
    std::unique_ptr<Ui::ClipboardViewer> m_ui;
};

} // namespace tolvane
