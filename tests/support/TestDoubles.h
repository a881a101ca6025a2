#pragma once

// Stand-ins for the program's seams over the desktop: tests, benchmarks and the screenshot tool
// answer prompts, record starts and keep the clipboard in memory; the program ships none.

#include "platform/Clipboard.h"
#include "platform/ProcessStarter.h"
#include "platform/Prompts.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

namespace tolvane {

// For tests: records every prompt and answers from prepared queues. Questions with no prepared
// answer get No, inputs and file dialogs the empty string (Cancel).
class ScriptedPrompts : public Prompts
{
public:
    enum class Kind
    {
        Message,
        Question,
        Input,
        OpenFile,
        SaveFile
    };
    struct Record
    {
        Kind kind;
        QString title;
        QString text;
        QString defaultValue;
    };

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

    void setNextAnswer(bool yes) { m_answers.push_back(yes); }
    void setNextInput(const QString& text) { m_inputs.push_back(text); }
    void setNextFile(const QString& path) { m_files.push_back(path); }

    const std::vector<Record>& records() const { return m_records; }
    QStringList messages() const; // texts of plain messages, in order
    QStringList texts() const;    // texts of every prompt, in order
    void clear();

private:
    std::vector<Record> m_records;
    std::deque<bool> m_answers;
    std::deque<QString> m_inputs;
    std::deque<QString> m_files;
};

// For unit tests: records requests and starts nothing.
class RecordingStarter : public ProcessStarter
{
public:
    bool startDetached(const StartRequest& request, QString* error = nullptr) override
    {
        Q_UNUSED(error);
        requests.push_back(request);
        return result;
    }
    bool openFolder(const QString& folder) override
    {
        openedFolders << folder;
        return result;
    }
    std::vector<StartRequest> requests;
    QStringList openedFolders;
    bool result = true;
};

// For tests that need no display server's clipboard.
class MemoryClipboard : public Clipboard
{
public:
    QString text() const override { return m_text; }
    void setText(const QString& text) override { m_text = text; }

private:
    QString m_text;
};

// For the screenshot tools: with TOLVANE_SHOTS_DARK=1, a dark desktop palette (Fusion style),
// as a dark theme gives the program.
void UseDarkPaletteWhenAsked();

} // namespace tolvane
