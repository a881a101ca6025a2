#pragma once

// Puts the language's names, tooltips and captions on controls that have no caption of their
// own. The caller resolves the texts; this piece only knows how each part lands on a widget.

#include <QString>

#include <vector>

class QWidget;

namespace tolvane {

enum class ControlPart
{
    Name,    // the accessible name a screen reader announces
    Tip,     // the tooltip
    Caption, // a button's or label's text
    Hint,    // a line edit's placeholder
};

struct ControlText
{
    const char* control; // object name; every control of that name under the root gets it
    ControlPart part;
    QString text;
};

void ApplyControlTexts(QWidget* root, const std::vector<ControlText>& texts);

} // namespace tolvane
