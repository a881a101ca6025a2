#pragma once

#include <QPixmap>
#include <QWidget>

#include <memory>

namespace Ui {
class SplashWindow;
}

namespace tolvane {

// The splash window's upper panel: the logo (padlock, the name "Tolvane" and the words
// "for PGP") on the program's blue.
class LogoPanel : public QWidget
{
    Q_OBJECT
public:
    explicit LogoPanel(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_logo;
};

// The start-up window: the logo and the list of progress lines.
class SplashWindow : public QWidget
{
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);
    ~SplashWindow() override;

    // Appends a progress line and lets it show at once.
    void addBannerLine(const QString& line);
    bool painted() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<Ui::SplashWindow> m_ui;
};

} // namespace tolvane
