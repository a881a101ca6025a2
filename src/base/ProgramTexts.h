#pragma once

// The language table that the units without the program's context read their texts from.

#include "base/Text.h"

#include <QString>
#include <QStringList>

namespace tolvane {

// The language for the units that have no program context (the page viewers, the network
// module's loader, the mail checks, the package files). Set once the language file is read.
void SetProgramLanguage(const QStringList& texts);
// Text `number` of that language (numbered from 1), or `english` while no language is set or
// when the language has no such text.
QString ProgramText(Text number, const QString& english);

} // namespace tolvane
