#include "SplashWindow.h"

#include "WindowHelpers.h"
#include "ui_SplashWindow.h"

#include <QCoreApplication>

namespace tolvane {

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
    m_ui->go->setChecked(true);
}

} // namespace tolvane
