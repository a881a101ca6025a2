/*
 * Turns a user's file name into one PGP argument: TypedFileName strips one pair of enclosing
 * quotes, and FileArgument stops a leading '-' or '+' from reading as an option.
 */
#include "FileArgument.h"

namespace tolvane {

QString TypedFileName(const QString& text)
{
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.mid(1, text.size() - 2);
    return text;
}

QString FileArgument(const QString& name)
{
    if (name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('+')))
        return QStringLiteral("./") + name;
    return name;
}

} // namespace tolvane
