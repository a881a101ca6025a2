#include "PgpRun.h"

namespace tolvane {

// Placeholder until the launcher lands.
void ShowPasswordWindow(AppContext&, QWidget*) {}

} // namespace tolvane
