#pragma once

class QWidget;

namespace tolvane {

class AppContext;

// Names a screen reader announces for the controls whose caption is not their own (lists under
// a numbered label, tab sets, the tree, the page viewers), from the language table.
void NameControls(QWidget* root, const AppContext& ctx);

} // namespace tolvane
