// Prints the MIME type the shared-mime-info database gives each file: "NAME TYPE" per line.
// The database is the one XDG_DATA_DIRS names, so a test can point it at a throw-away folder.
#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QMimeDatabase db;
    for (const QString& path : QCoreApplication::arguments().mid(1))
        std::printf("%s %s\n", qPrintable(QFileInfo(path).fileName()),
                    qPrintable(db.mimeTypeForFile(path).name()));
    return 0;
}
