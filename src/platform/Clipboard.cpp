#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tolvane {

QString QtClipboard::text() const
{
    return QGuiApplication::clipboard()->text();
}

void QtClipboard::setText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void QtClipboard::setSensitiveText(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    // The hint KDE's and other clipboard managers honour: not kept in their history.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
}

void QtClipboard::clear()
{
    QGuiApplication::clipboard()->clear();
}

} // namespace tolvane
