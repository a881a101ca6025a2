/*
 * Builds the start-up window: a logo panel painted on a blue gradient above a list of progress
 * lines, each pushed to the screen as it is added. The hidden check box go is ticked by every
 * paint of the window, and painted() reports it, so a caller can tell that the window has been
 * drawn at least once.
 */
#include "SplashWindow.h"

#include "platform/Icons.h"
#include "platform/WindowHelpers.h"
#include "ui_SplashWindow.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>

namespace tolvane {

LogoPanel::LogoPanel(QWidget* parent) : QWidget(parent)
{
    // The gradient covers every pixel, so Qt need not clear the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize LogoPanel::sizeHint() const
{
    // The Fixed vertical policy holds the height at 110; the width is only a preference.
    return {320, 110};
}

void LogoPanel::paintEvent(QPaintEvent*)
{
    // A picture rather than text drawn here: the name's large bold type would load a font of its
    // own while the splash is first painted.
    if (m_logo.isNull())
        m_logo = LogoPicture(devicePixelRatioF());
    QPainter p(this);
    QLinearGradient blue(rect().topLeft(), rect().bottomRight());
    blue.setColorAt(0, QColor(0x1d, 0x35, 0x57));
    blue.setColorAt(1, QColor(0x45, 0x7b, 0x9d));
    p.fillRect(rect(), blue);
    const QSizeF logoSize = m_logo.deviceIndependentSize();
    // Logical units: a logo 90 high in the 110-high panel is drawn from y = 10.
    p.drawPixmap(QPointF(0, (height() - logoSize.height()) / 2), m_logo);
}

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_ui(new Ui::SplashWindow)
{
    m_ui->setupUi(this);
    setWindowTitle(QStringLiteral("Tolvane for PGP"));
    m_ui->go->setVisible(false);
    connect(m_ui->banner, &QListWidget::itemClicked, this,
            [] { QCoreApplication::processEvents(); });
    CenterForm(this);
}

SplashWindow::~SplashWindow() = default;

void SplashWindow::addBannerLine(const QString& line)
{
    m_ui->banner->addItem(line);
    m_ui->banner->scrollToBottom();
    // Lets the new line show before the caller goes on.
    QCoreApplication::processEvents();
}

bool SplashWindow::painted() const
{
    return m_ui->go->isChecked();
}

void SplashWindow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    m_ui->go->setChecked(true);
}

} // namespace tolvane
