/*
 * Reads a language file's yes and no words, rewrites the yes/no settings from one language's words
 * to another's, and picks a first-start language from the locale. ReadYesNoWords and
 * TranslateYesNoItems work as a pair: the target language's words are read first, then each yes/no
 * setting that holds the old language's exact word is mapped onto them. MessagesLocale supplies
 * the string that LanguageForLocale reduces to a language code.
 */
#include "LanguageSwitch.h"

#include "base/SettingRows.h"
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
    // Empty words are refused, and so are identical ones: with one word for both, a translated
    // setting could not tell on from off.
    if (words.yes.isEmpty() || words.no.isEmpty() || words.yes == words.no)
        return std::nullopt;
    return words;
}

QStringList TranslateYesNoItems(QStringList entries, const YesNoWords& from, const YesNoWords& to)
{
    for (const SettingRow& row : SettingRows()) {
        // Items number from 1, so item 3 is entries[2]; an item past the list's end is skipped
        // rather than indexed.
        if (!row.yesNo || int(row.item) > entries.size())
            continue;
        QString& value = entries[int(row.item) - 1];
        if (value == from.yes)
            value = to.yes;
        else if (value == from.no)
            value = to.no;
    }
    return entries;
}

QString LanguageForLocale(const QString& locale, const QStringList& available)
{
    // Language code first: "de", "de_DE.UTF-8", "de_CH@euro"; C and POSIX are English.
    const QString code = locale.section(QLatin1Char('_'), 0, 0)
                             .section(QLatin1Char('.'), 0, 0)
                             .section(QLatin1Char('@'), 0, 0)
                             .toLower();
    if (code == QLatin1String("de") && available.contains(QLatin1String("german")))
        return QStringLiteral("german");
    return QStringLiteral("english");
}

QString MessagesLocale()
{
    // The first non-empty variable wins; one that is set but empty counts as unset.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

} // namespace tolvane
