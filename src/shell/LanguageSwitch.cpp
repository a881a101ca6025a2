#include "LanguageSwitch.h"

#include "base/Tables.h"
#include "base/Text.h"

namespace tolvane {

std::optional<YesNoWords> ReadYesNoWords(const QString& languageFile)
{
    QByteArray content;
    if (!LoadTableFile(languageFile, &content))
        return std::nullopt;
    const StringTable table(ParseLanguage(content));
    YesNoWords words{table.at(int(Text::Yes)), table.at(int(Text::No))};
    if (words.yes.isEmpty() || words.no.isEmpty() || words.yes == words.no)
        return std::nullopt;
    return words;
}

QStringList TranslateYesNoItems(QStringList entries, const YesNoWords& from, const YesNoWords& to)
{
    for (Setting item : kYesNoItems) {
        if (int(item) > entries.size())
            continue;
        QString& value = entries[int(item) - 1];
        if (value == from.yes)
            value = to.yes;
        else if (value == from.no)
            value = to.no;
    }
    return entries;
}

} // namespace tolvane
