#pragma once

class QWidget;

namespace tolvane {

class AppContext;

// Runs the JumpStart wizard modally.
void RunJumpStartWizard(AppContext& ctx, QWidget* parent);

} // namespace tolvane
