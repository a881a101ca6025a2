/*
 * Answers the program's prompts from prepared queues, and gives the screenshot tools a dark
 * palette on request. Each ScriptedPrompts call appends a Record first and only then takes its
 * answer from the front of a queue. Tests therefore queue answers with the setNext calls
 * beforehand and read records(), messages() or texts() afterwards.
 */
#include "TestDoubles.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace tolvane {

void ScriptedPrompts::message(const QString& text, const QString& title)
{
    m_records.push_back({Kind::Message, title, text, QString()});
}

bool ScriptedPrompts::question(const QString& text, const QString& title)
{
    // Recorded before the queue is looked at, so a question left without an answer still appears
    // in records().
    m_records.push_back({Kind::Question, title, text, QString()});
    if (m_answers.empty())
        return false;
    // First in, first out: setNextAnswer(true) then setNextAnswer(false) answer the next two
    // questions Yes, then No.
    const bool yes = m_answers.front();
    m_answers.pop_front();
    return yes;
}

QString ScriptedPrompts::input(const QString& prompt, const QString& title,
                               const QString& defaultValue)
{
    m_records.push_back({Kind::Input, title, prompt, defaultValue});
    // An empty queue returns the empty string, not defaultValue; defaultValue is only recorded.
    if (m_inputs.empty())
        return QString();
    QString answer = m_inputs.front();
    m_inputs.pop_front();
    return answer;
}

QString ScriptedPrompts::openFileName(const QString& caption, const QString& dir, const QString&)
{
    // The folder goes into the record's text field, and the filter is not kept.
    m_records.push_back({Kind::OpenFile, caption, dir, QString()});
    if (m_files.empty())
        return QString();
    QString answer = m_files.front();
    m_files.pop_front();
    return answer;
}

QString ScriptedPrompts::saveFileName(const QString& caption, const QString& dir, const QString&)
{
    m_records.push_back({Kind::SaveFile, caption, dir, QString()});
    // Shares m_files with openFileName, so a queued name is taken by whichever file dialog comes
    // first.
    if (m_files.empty())
        return QString();
    QString answer = m_files.front();
    m_files.pop_front();
    return answer;
}

QStringList ScriptedPrompts::messages() const
{
    QStringList out;
    for (const Record& r : m_records)
        if (r.kind == Kind::Message)
            out << r.text;
    return out;
}

QStringList ScriptedPrompts::texts() const
{
    QStringList out;
    // Covers every kind, including the folders of file dialogs, which are stored as text.
    for (const Record& r : m_records)
        out << r.text;
    return out;
}

void ScriptedPrompts::clear()
{
    m_records.clear();
    m_answers.clear();
    m_inputs.clear();
    m_files.clear();
}

void UseDarkPaletteWhenAsked()
{
    // Only the exact value 1 switches; any other value leaves the current style and palette as
    // they are.
    if (qEnvironmentVariable("TOLVANE_SHOTS_DARK") != QLatin1String("1"))
        return;
    QApplication::setStyle(QStringLiteral("Fusion"));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x6d, 0xb5));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, QColor(0x8f, 0xb0, 0xff));
    dark.setColor(QPalette::ToolTipBase, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ToolTipText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    QApplication::setPalette(dark);
}

} // namespace tolvane
