#pragma once

// Language file numbers of the texts that refuse or confirm what outside input (a file name, a
// page, a mail) would have PGP do.

namespace tolvane {

constexpr int kTextNameCutByEdit = 175;     // a hand edit cut a file name up or merged it
constexpr int kTextAddShownKeys = 176;      // the keys listed below are added on Yes
constexpr int kTextNoShownKey = 177;        // nothing to add from the text shown
constexpr int kTextSecretKeysLeftOut = 178; // secret key blocks that were skipped

} // namespace tolvane
