#include "TestDoubles.h"

namespace tolvane {

void ScriptedPrompts::message(const QString& text, const QString& title)
{
    m_records.push_back({Kind::Message, title, text, QString()});
}

bool ScriptedPrompts::question(const QString& text, const QString& title)
{
    m_records.push_back({Kind::Question, title, text, QString()});
    if (m_answers.empty())
        return false;
    const bool yes = m_answers.front();
    m_answers.pop_front();
    return yes;
}

QString ScriptedPrompts::input(const QString& prompt, const QString& title,
                               const QString& defaultValue)
{
    m_records.push_back({Kind::Input, title, prompt, defaultValue});
    if (m_inputs.empty())
        return QString();
    QString answer = m_inputs.front();
    m_inputs.pop_front();
    return answer;
}

QString ScriptedPrompts::openFileName(const QString& caption, const QString& dir, const QString&)
{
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

} // namespace tolvane
