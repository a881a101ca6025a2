#pragma once

#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <memory>

class QTextBrowser;

namespace tolvane {

// A small web viewer for the help page and the keyserver page: QTextBrowser fed by
// QNetworkAccessManager. No scripts, no plugins; the page's source text stays at hand. The
// network side lives in the network module (NetModule.h), loaded on the first retrieval; when it
// cannot be loaded, load() ends in loadError() alone, with a text naming the module.
//
// Every load, whether asked for by load(), by a followed link or by back/forward, emits
// retrievalStarted(); it then ends either with pageTextComplete(), retrievalEnded() and
// notified() (in that order), or with loadError() alone. A load that is replaced by a newer
// one before it ends emits nothing further.
class HtmlViewer : public QWidget
{
    Q_OBJECT
public:
    // The most a single answer (page or picture) may hold.
    static constexpr qint64 kDefaultMaxBytes = 20 * 1024 * 1024;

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

    // The address schemes this viewer opens, lower case; others are refused with loadError().
    // Defaults to http, https and file.
    void setAllowedSchemes(const QStringList& schemes);
    // Caps the size of one answer; larger ones are cut off with loadError().
    void setMaxBytes(qint64 bytes);
    qint64 maxBytes() const;
    // True while a page retrieval is under way.
    bool isLoading() const;
    // Drops the retrieval under way, if any, without a signal.
    void stop();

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
    void startLoad(const QUrl& url, int historyIndex);
    void followLink(const QUrl& link);
    void finishPage();
    QVariant loadImage(const QUrl& url);
};

} // namespace tolvane
