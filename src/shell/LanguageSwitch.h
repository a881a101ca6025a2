#pragma once

// Switching the language (the Language setting). The language table stays as loaded until the
// next start, but slx.ini is written for the language that setting names: the yes/no settings
// hold that language's yes and no words, or the next start would read every one of them as off.

#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

struct YesNoWords
{
    QString yes;
    QString no;
};

// The Yes and No texts of a language file; nullopt when it cannot be read or lacks them.
std::optional<YesNoWords> ReadYesNoWords(const QString& languageFile);

// The settings with each yes/no item (its row says so) that holds one of `from`'s words given
// `to`'s word.
// Other values (a yes word with a trailing blank, say) stay as they are.
QStringList TranslateYesNoItems(QStringList entries, const YesNoWords& from, const YesNoWords& to);

// The language a first start takes from the locale (LC_ALL, else LC_MESSAGES, else LANG, as
// given): "german" for de, de_AT.UTF-8 and the like when that language is among the available
// ones, else "english".
QString LanguageForLocale(const QString& locale, const QStringList& available);
// The locale the first start reads: $LC_ALL, else $LC_MESSAGES, else $LANG.
QString MessagesLocale();

} // namespace tolvane
