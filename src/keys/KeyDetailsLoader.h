#pragma once

// The key details beside the tree and the find box's search: PGP lists the details in the
// background after each listing (keys.dtl); they are read when a key is first chosen or
// searched for, or taken over from the search prepared off the window's thread.

#include "KeyDetails.h"
#include "KeyFilter.h"
#include "KeySearchPreparation.h"

#include <QObject>

#include <memory>
#include <vector>

namespace tolvane {

class AppContext;
class KeyTreeModel;
class PgpRunRecord;

class KeyDetailsLoader : public QObject
{
    Q_OBJECT
public:
    KeyDetailsLoader(AppContext& ctx, const KeyTreeModel& model, QObject* parent);

    // The details of the keys, as PGP listed them last (empty when it cannot); read on first use.
    const std::vector<KeyDetails>& details();
    // The details of one row of the listing, or null when PGP gave none for it.
    const KeyDetails* detailsOfRow(qsizetype row);
    // The details box's text for one row of the listing (which must be a row of the tree's).
    QString html(qsizetype row);
    // The find box's search over the listing the tree shows and its details.
    KeyFilter& filter();

    // Drops the details read so far: to be read from the file again, or (known) none at all.
    void forget(bool known);
    // Stops preparing the search of a listing the tree no longer shows.
    void dropSearch() { m_search.drop(); }
    // Has PGP list the key details again, in the background; refreshed follows.
    void refresh();
    bool running() const { return m_run != nullptr; }

signals:
    // A details run ended, and what it gave (or that it gave none) replaced the details.
    void refreshed();

private:
    // Reads and pairs the details file once after each listing or details run.
    void read();
    // Takes over the details and search prepared in the background, when under way.
    bool adoptSearch();

    AppContext& m_ctx;
    const KeyTreeModel& m_model;
    KeyFilter m_filter;
    bool m_filterStale = true;
    KeySearchPreparation m_search;
    std::vector<KeyDetails> m_details;
    std::vector<qsizetype> m_detailsOfRow;
    bool m_detailsRead = false;
    std::shared_ptr<PgpRunRecord> m_run;
    bool m_again = false;
};

} // namespace tolvane
