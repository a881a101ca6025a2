#pragma once

#include "base/Text.h"

#include <QWidget>

#include <functional>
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
    // `text` gives the language's numbered texts for the title, the Close button and the name
    // of the text.
    ClipboardViewer(Clipboard& clipboard, const std::function<QString(Text)>& text,
                    QWidget* parent = nullptr);
    ~ClipboardViewer() override;

    // Shows the clipboard's text as it is now.
    void reload();

private:
    Clipboard& m_clipboard;
    std::unique_ptr<Ui::ClipboardViewer> m_ui;
};

} // namespace tolvane
