#pragma once

// A file name typed or picked by the user, as PGP must get it: one argument, never an option.

#include <QString>

namespace tolvane {

// The file name a typed text stands for: the text without one pair of enclosing quotes.
QString TypedFileName(const QString& text);

// A file name as one argument for PGP: one beginning with '-' or '+' gets "./" before it, so
// that PGP never reads it as an option.
QString FileArgument(const QString& name);

} // namespace tolvane
