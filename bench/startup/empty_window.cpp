// The reference: an empty Qt window started, shown and left the same way as the program.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(940, 660);
    window.setWindowTitle(QStringLiteral("Tolvane for PGP"));
    window.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return QApplication::exec();
}
