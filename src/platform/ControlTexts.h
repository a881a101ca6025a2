#pragma once

// Numbers of the language file's texts for the controls' names, tooltips and menus that have no
// caption of their own, and the table that puts them on a page's controls.

#include <QString>

#include <functional>

class QWidget;

namespace tolvane {

constexpr int kTextInputTabs = 380;
constexpr int kTextInputFile = 381;
constexpr int kTextDrive = 382;
constexpr int kTextFolders = 383;
constexpr int kTextFilePattern = 384;
constexpr int kTextFilePatternTip = 385;
constexpr int kTextFiles = 386;
constexpr int kTextDestinationTabs = 387;
constexpr int kTextTheseKeys = 388;
constexpr int kTextKeyIds = 389;
constexpr int kTextKeyIdsTip = 390;
constexpr int kTextKeyserverSearchLabel = 391;
constexpr int kTextKeyserverSearch = 392;
constexpr int kTextKeyserverSearchHint = 393;
constexpr int kTextBack = 394;
constexpr int kTextForward = 395;
constexpr int kTextSignKey = 396;
constexpr int kTextCopyKey = 397;
constexpr int kTextSaveKey = 398;
constexpr int kTextMailKey = 399;
constexpr int kTextRemoveKey = 400;
constexpr int kTextAddToSubset = 401;
constexpr int kTextAddKeysFromClipboard = 402;
constexpr int kTextSignDropTip = 403;
constexpr int kTextClipboardDropTip = 404;
constexpr int kTextFileDropTip = 405;
constexpr int kTextMailboxDropTip = 406;
constexpr int kTextTrashDropTip = 407;
constexpr int kTextSubsetListTip = 408;
constexpr int kTextPackageListTip = 409;
constexpr int kTextContents = 410;
constexpr int kTextContentsTip = 411;
constexpr int kTextOtherSystems = 412;
constexpr int kTextMenuAddKeysFromFile = 413;
// Texts from before, used again here.
constexpr int kTextComment = 21;

// Puts the language's names, tooltips and captions on the controls under `root` that the table
// names; `text` gives a numbered text.
void ApplyControlTexts(QWidget* root, const std::function<QString(int)>& text);

} // namespace tolvane
