#pragma once

// Language strings of opening files with the program, switching the language and the names
// screen readers announce.

namespace tolvane {

// Question whether to add the keys of a file opened with the program; a blank line and the
// file's path follow.
constexpr int kTextAddKeysFromFile = 315;
// Title of that question.
constexpr int kTextAddKeysTitle = 316;
// A file opened with the program cannot be read; a blank line and the path follow.
constexpr int kTextCannotOpenFile = 317;
// Saving settings item 19: the language takes effect at the next start.
constexpr int kTextLanguageNextStart = 318;
// Saving settings item 19 with a name that has no language file; a blank line and the path
// of the missing file follow. Nothing is saved.
constexpr int kTextNoSuchLanguage = 319;

// Accessible names of the page viewers, which show no caption of their own.
constexpr int kNameHelpPage = 320;
constexpr int kNameKeyserverPage = 321;

} // namespace tolvane
