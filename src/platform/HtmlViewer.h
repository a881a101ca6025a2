#pragma once

#include <QUrl>
#include <QWidget>

#include <memory>

class QTextBrowser;

namespace tolvane {

// A small web viewer for the help page and the keyserver page: QTextBrowser fed by
// QNetworkAccessManager. No scripts, no plugins; the page's source text stays at hand.
class HtmlViewer : public QWidget
{
    Q_OBJECT
public:
    explicit HtmlViewer(QWidget* parent = nullptr);
    ~HtmlViewer() override;

    // Starts loading an address (http, https, and file for the shipped help pages).
    void load(const QUrl& url);
    // The source text of the page shown, as received.
    QString pageText() const;
    QUrl url() const;
    void back();
    void forward();
    bool canGoBack() const;
    bool canGoForward() const;
    QTextBrowser* browser() const;

    // The loaded mark the pages keep in the viewer ("done" or empty).
    QString tag;

signals:
    void retrievalStarted();
    void retrievalEnded();
    void pageTextComplete();
    void notified();
    void loadError(const QString& description);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tolvane
