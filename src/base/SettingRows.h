#pragma once

// One row per settings item: everything the program knows about an item besides its meaning
// (Setting.h) lives here, and every list of items (the Configure page's labels, the yes/no
// items a language switch rewrites, the mail account's items, what an older slx.ini means for
// an item it lacks) is read from these rows. A new setting is a new enumerator in Setting.h, a
// new row here and a line in data/slx.ini; tests/base/SettingRowsTest.cpp checks they agree.

#include "Setting.h"
#include "Text.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace tolvane {

class AppContext;

// Which part of the program reads an item.
enum class SettingGroup
{
    General, // the pages, files and folders of the program itself
    Pgp,     // how PGP runs and which keys it uses
    Mail,    // the mail account: server, sender, login, what a mail carries
};

struct SettingRow
{
    Setting item;
    const char* name;          // the enumerator's name, as in Setting.h
    std::optional<Text> label; // the Configure page's label; none: the row shows the number
    bool yesNo;                // holds the language's yes or no word (Text::Yes, Text::No)
    SettingGroup group;
    // What the item means in a settings file that ends before it (one written before the item
    // existed). A yes/no item's fallback is "Yes" or "No", standing for the language's words.
    const char* fallback;
};

// Every row, in the items' order: row i describes item i + 1.
std::span<const SettingRow> SettingRows();

// The row of an item; nullptr for a number without a row.
const SettingRow* FindSettingRow(Setting item);

// What `item` means where the settings file ends before it; a yes/no item's fallback in the
// words given. Empty for a number without a row.
QString SettingFallback(Setting item, const QString& yes = QString(),
                        const QString& no = QString());

// The Configure page's settings list: one row per item in the items' order, each the item's
// label in the loaded language, a yes/no item's with its two words.
QStringList SettingsLabelRows(const AppContext& ctx);

} // namespace tolvane
