#include "ProgramTexts.h"

#include <mutex>

namespace tolvane {

namespace {

std::mutex& LanguageMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Copied, not referenced: the loader of the network module may ask from a worker thread, and
// the table outlives any one program context.
QStringList& Language()
{
    static QStringList texts;
    return texts;
}

} // namespace

void SetProgramLanguage(const QStringList& texts)
{
    const std::lock_guard<std::mutex> lock(LanguageMutex());
    Language() = texts;
}

QString ProgramText(Text text, const QString& english)
{
    const int number = int(text);
    const std::lock_guard<std::mutex> lock(LanguageMutex());
    const QStringList& texts = Language();
    if (number < 1 || number > texts.size() || texts.at(number - 1).isEmpty())
        return english;
    return texts.at(number - 1);
}

} // namespace tolvane
