#pragma once

// The keyserver tab: the keyserver's page of Setting::KeyserverPage, the search field (an address
// or key id is looked up where keys are published, other text on the keyserver's search page) and
// adding the public keys the page shows.

#include <QObject>
#include <QString>
#include <QUrl>

class QPushButton;
class QToolButton;

namespace tolvane {

class AppContext;
class HtmlViewer;
class KeyDetailsLoader;
class KeyFinder;

// The controls of the tab.
struct KeyserverControls
{
    HtmlViewer* view = nullptr;
    QPushButton* addKeys = nullptr;
    QToolButton* back = nullptr;
    QToolButton* forward = nullptr;
};

class KeyserverTab : public QObject
{
    Q_OBJECT
public:
    KeyserverTab(AppContext& ctx, KeyDetailsLoader& details, const KeyserverControls& controls,
                 QObject* parent);

    // The standard HKP index query for text on the server of the configured page.
    QUrl searchUrl(const QString& text) const;
    void search(const QString& text);
    // The page's tab became the current one (index 1) or not.
    void tabChanged(int index);
    // Loads the configured page anew.
    void reset();
    // Adds the public keys the view shows, once the user has seen which they are.
    void addShownKeys();

    void retrievalStarted();
    void retrievalEnded();
    void pageTextComplete();
    void loadFailed(const QString& description);

private:
    void updateNavigation();

    AppContext& m_ctx;
    KeyDetailsLoader& m_details;
    KeyserverControls m_controls;
    KeyFinder* m_finder = nullptr;
};

} // namespace tolvane
