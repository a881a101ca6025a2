#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace tolvane {

inline QString ProgramTitle()
{
    return QStringLiteral("Tolvane for PGP");
}

// Every message box, question, input box and file dialog of the program goes through here, so
// that tests and scripted runs can answer them.
class Prompts
{
public:
    virtual ~Prompts() = default;
    // A plain message box with an OK button.
    virtual void message(const QString& text, const QString& title) = 0;
    void message(const QString& text) { message(text, ProgramTitle()); }
    // Yes/No with the question icon; true only for Yes.
    virtual bool question(const QString& text, const QString& title) = 0;
    bool question(const QString& text) { return question(text, ProgramTitle()); }
    // An input box; Cancel gives the empty string, as the program treats it.
    virtual QString input(const QString& prompt, const QString& title,
                          const QString& defaultValue = QString()) = 0;
    // An input box for a password: what is typed is not shown. Cancel gives the empty string.
    virtual QString secretInput(const QString& prompt, const QString& title)
    {
        return input(prompt, title);
    }
    // File dialogs; Cancel gives the empty string.
    virtual QString openFileName(const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString saveFileName(const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
};

// Real Qt dialogs, parented to the given window.
class QtPrompts : public Prompts
{
public:
    explicit QtPrompts(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }
    using Prompts::message;
    using Prompts::question;
    void message(const QString& text, const QString& title) override;
    bool question(const QString& text, const QString& title) override;
    QString input(const QString& prompt, const QString& title,
                  const QString& defaultValue) override;
    QString secretInput(const QString& prompt, const QString& title) override;
    QString openFileName(const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& dir,
                         const QString& filter) override;

private:
    QWidget* m_parent;
};

// Headless mode for scripted runs: one line "title: text" on standard error per prompt, answered
// as Enter would answer it (OK, No, the default value, Cancel for file dialogs).
class StderrPrompts : public Prompts
{
public:
    using Prompts::message;
    using Prompts::question;
    void message(const QString& text, const QString& title) override;
    bool question(const QString& text, const QString& title) override;
    QString input(const QString& prompt, const QString& title,
                  const QString& defaultValue) override;
    QString openFileName(const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& dir,
                         const QString& filter) override;
    static QString lineFor(const QString& title, const QString& text);
};

} // namespace tolvane
