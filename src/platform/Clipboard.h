#pragma once

#include <QString>

namespace tolvane {

// The clipboard as plain text.
class Clipboard
{
public:
    virtual ~Clipboard() = default;
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
    // Text that clipboard managers are asked not to keep in their history.
    virtual void setSensitiveText(const QString& text) { setText(text); }
    // Empties the clipboard.
    virtual void clear() { setText(QString()); }
};

class QtClipboard : public Clipboard
{
public:
    QString text() const override;
    void setText(const QString& text) override;
    void setSensitiveText(const QString& text) override;
    void clear() override;
};

} // namespace tolvane
