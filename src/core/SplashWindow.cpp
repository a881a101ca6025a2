/*
 * Shows the start-up splash: a frameless, centred window with a drawn padlock logo and a banner
 * list. Start-up lines are added to the banner one by one, and each addition lets pending events
 * run so the line appears while start-up goes on. The hidden go check box records that the window
 * has painted, which painted reports.
 */
#include "SplashWindow.h"

#include "platform/WindowHelpers.h"
#include "ui_SplashWindow.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tolvane {

namespace {

// The logo: a padlock drawn in the program's colours, sharp at any screen scale.
QPixmap LogoPixmap(int size, qreal ratio)
{
    // The pixmap is sized in device pixels and tagged with the ratio, so it displays at size
    // logical pixels; 72 at ratio 2 gives 144 by 144 device pixels.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPen shackle(QColor(0xf1, 0xfa, 0xee), s * 0.1, Qt::SolidLine, Qt::RoundCap);
    p.setPen(shackle);
    // Qt arc angles are in sixteenths of a degree, so 180 * 16 draws the upper half of the ellipse
    // as the shackle.
    p.drawArc(QRectF(s * 0.27, s * 0.08, s * 0.46, s * 0.5), 0, 180 * 16);
    p.drawLine(QPointF(s * 0.27, s * 0.33), QPointF(s * 0.27, s * 0.45));
    p.drawLine(QPointF(s * 0.73, s * 0.33), QPointF(s * 0.73, s * 0.45));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xd1, 0x66));
    p.drawRoundedRect(QRectF(s * 0.14, s * 0.42, s * 0.72, s * 0.52), s * 0.08, s * 0.08);
    p.setBrush(QColor(0x1d, 0x35, 0x57));
    p.drawEllipse(QPointF(s * 0.5, s * 0.62), s * 0.07, s * 0.07);
    p.drawRect(QRectF(s * 0.47, s * 0.64, s * 0.06, s * 0.16));
    return pixmap;
}

} // namespace

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_ui(new Ui::SplashWindow)
{
    m_ui->setupUi(this);
    setWindowTitle(QStringLiteral("Tolvane for PGP"));
    m_ui->go->setVisible(false);
    m_ui->logoMark->setPixmap(LogoPixmap(72, devicePixelRatioF()));
    connect(m_ui->banner, &QListWidget::itemClicked, this,
            [] { QCoreApplication::processEvents(); });
    CenterForm(this);
}

SplashWindow::~SplashWindow() = default;

void SplashWindow::addBannerLine(const QString& line)
{
    m_ui->banner->addItem(line);
    // The list scrolls to the newest line, and processing events paints it at once.
    m_ui->banner->scrollToBottom();
    QCoreApplication::processEvents();
}

QStringList SplashWindow::bannerLines() const
{
    QStringList lines;
    for (int i = 0; i < m_ui->banner->count(); ++i)
        lines << m_ui->banner->item(i)->text();
    return lines;
}

bool SplashWindow::painted() const
{
    return m_ui->go->isChecked();
}

void SplashWindow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // This is set on every paint and never cleared, so painted stays true after the first one.
    m_ui->go->setChecked(true);
}

} // namespace tolvane
