#include "Wizard.h"

namespace tolvane {

void RunJumpStartWizard(AppContext&, QWidget*) {}

} // namespace tolvane
