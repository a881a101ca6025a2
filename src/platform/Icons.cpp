/*
 * Builds the program's icons and logo from PNG files in the Qt resource "icons", under
 * ":/platform/". DecodedIcons decodes the 16 and 32 pixel image of every icon once, and Icon joins
 * an icon's two images into one QIcon. AddClearButton takes its button's picture from Icon.
 * LogoPicture reads its file again on each call.
 */
#include "Icons.h"

#include <QAction>
#include <QImageReader>
#include <QLineEdit>
#include <QPixmap>

#include <mutex>

static void InitPlatformIcons()
{
    Q_INIT_RESOURCE(icons);
}

namespace tolvane {

namespace {

QImage ReadPng(const QString& name)
{
    // Registers the resource before every read, whichever of Icon or LogoPicture reads first.
    InitPlatformIcons();
    // Named format, no detection: detecting asks every image plugin first, loading each.
    QImageReader reader(QStringLiteral(":/platform/") + name, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

constexpr int kIconCount = 4;

struct IconImages
{
    QImage small[kIconCount];
    QImage large[kIconCount];
};

// Decoded once: the browser asks for an icon per drive, and the clear buttons for theirs.
const IconImages& DecodedIcons()
{
    static std::once_flag once;
    static IconImages images;
    std::call_once(once, [] {
        // Icon indexes these by int(which), so their order must follow ProgramIcon: Clear is 3,
        // giving "clear-16.png" and "clear-32.png".
        static const char* const names[kIconCount] = {"folder", "drive", "home", "clear"};
        for (int i = 0; i < kIconCount; ++i) {
            images.small[i] = ReadPng(QLatin1String(names[i]) + QLatin1String("-16.png"));
            images.large[i] = ReadPng(QLatin1String(names[i]) + QLatin1String("-32.png"));
        }
    });
    return images;
}

} // namespace

QIcon Icon(ProgramIcon which)
{
    const IconImages& images = DecodedIcons();
    QIcon icon;
    for (const QImage& image : {images.small[int(which)], images.large[int(which)]}) {
        // A file that is missing or will not decode gives a null image and is left out; with both
        // left out the icon is empty.
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QPixmap LogoPicture(qreal devicePixelRatio)
{
    const bool fine = devicePixelRatio > 1;
    QPixmap logo = QPixmap::fromImage(
        ReadPng(fine ? QStringLiteral("logo@2x.png") : QStringLiteral("logo.png")));
    logo.setDevicePixelRatio(fine ? 2 : 1);
    return logo;
}

void AddClearButton(QLineEdit* edit)
{
    QAction* clear = edit->addAction(Icon(ProgramIcon::Clear), QLineEdit::TrailingPosition);
    // textChanged only reports later changes, so the button starts out matching the text already
    // there.
    clear->setVisible(!edit->text().isEmpty());
    QObject::connect(edit, &QLineEdit::textChanged, clear,
                     [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    QObject::connect(clear, &QAction::triggered, edit, &QLineEdit::clear);
}

} // namespace tolvane
