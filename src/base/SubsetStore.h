#pragma once

// The keyring subset kept between runs: one line per entry, the key id (8 hex digits), a tab
// and the user ID, in a file of the program's directory. No widgets here.

#include "AppContext.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace tolvane {

QByteArray SerializeSubset(const std::vector<KeySubset::Entry>& entries);
// The entries of a subset file; lines that are not an entry are left out.
std::vector<KeySubset::Entry> ParseSubset(const QByteArray& content);

// Fills the subset from the file (when there is one) and writes the file again after every
// change from then on, for as long as ctx lives. A failure to write is not shown: the subset in
// memory is the one GO uses.
void KeepSubsetIn(AppContext& ctx, const QString& path);

} // namespace tolvane
