#pragma once

#include <QIcon>
#include <QPixmap>

class QLineEdit;

namespace tolvane {

// The program's own small icons, in 16 and 32 pixel sizes. They are plain PNG files read by
// Qt's built-in reader: the style's icons would search the icon themes and load image plugins,
// which costs the first window a noticeable part of its start.
enum class ProgramIcon
{
    Folder,
    Drive,
    Home,
    Clear
};
QIcon Icon(ProgramIcon which);

// The splash window's logo: the padlock, the name "Tolvane" and the words "for PGP" on a clear
// ground, 290 × 110 at a pixel ratio of 1, drawn twice as fine for high-density screens.
QPixmap LogoPicture(qreal devicePixelRatio);

// A button at the end of a line edit that empties it, shown while the edit holds text.
void AddClearButton(QLineEdit* edit);

} // namespace tolvane
