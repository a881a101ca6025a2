// The references: an empty Qt window started, shown and left the same way as the program, and
// the same window holding one line of text.
#include "app/ExitAfterFirstPaint.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstring>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    // With "text", one line of text: the font database every window with text loads.
    if (argc > 1 && std::strcmp(argv[1], "text") == 0)
        new QLabel(QStringLiteral("Tolvane for PGP"), &window);
    window.resize(940, 660);
    window.setWindowTitle(QStringLiteral("Tolvane for PGP"));
    window.installEventFilter(new tolvane::ExitAfterFirstPaint(&window));
    window.show();
    return QApplication::exec();
}
