#pragma once

class QWidget;

namespace tolvane {

// Centres a window on its screen.
void CenterForm(QWidget* window);
// The hourglass for the whole program, and back; the latest call wins (no nesting count).
void SetBusyPointer();
void SetNormalPointer();

} // namespace tolvane
