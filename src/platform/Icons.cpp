#include "Icons.h"

#include <QAction>
#include <QBuffer>
#include <QImageReader>
#include <QLineEdit>
#include <QPixmap>
#include <QThreadPool>

static void InitPlatformIcons()
{
    Q_INIT_RESOURCE(icons);
}

namespace tolvane {

QIcon Icon(ProgramIcon which)
{
    static const char* const names[] = {"folder", "drive", "home", "clear"};
    InitPlatformIcons();
    const QString base = QStringLiteral(":/platform/") + QLatin1String(names[int(which)]);
    QIcon icon;
    for (const char* size : {"-16.png", "-32.png"}) {
        // Named format, no detection: detecting asks every image plugin first, loading each.
        QImageReader reader(base + QLatin1String(size), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void LoadImagePluginsInBackground()
{
    // The global pool is waited for when the application object goes, so this never outlives it.
    QThreadPool::globalInstance()->start([] {
        // A few bytes no format claims: every plugin is asked whether it can read them.
        QByteArray bytes("tolvane");
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.canRead();
    });
}

void AddClearButton(QLineEdit* edit)
{
    QAction* clear = edit->addAction(Icon(ProgramIcon::Clear), QLineEdit::TrailingPosition);
    clear->setVisible(!edit->text().isEmpty());
    QObject::connect(edit, &QLineEdit::textChanged, clear,
                     [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    QObject::connect(clear, &QAction::triggered, edit, &QLineEdit::clear);
}

} // namespace tolvane
