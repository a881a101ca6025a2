#pragma once

// The keyring's listing: PGP lists the keys into KeysFile (one listing at a time, with its
// progress shown and Esc to cancel it), and the tree is built from that file.

#include "base/KeyListing.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class QTimer;

namespace tolvane {

class AppContext;
class KeyDetailsLoader;
class KeyTreeModel;
class PgpRunRecord;

// The controls the listing shows itself in.
struct ListingControls
{
    QCheckBox* rebuild = nullptr; // ticked: the tree is to be built from a newer listing
    QLabel* status = nullptr;     // how far a listing run got
    QProgressBar* buildProgress = nullptr;
};

class KeyringListing : public QObject
{
    Q_OBJECT
public:
    KeyringListing(AppContext& ctx, KeyTreeModel& model, KeyDetailsLoader& details,
                   const ListingControls& controls, QObject* parent);

    // Has PGP list the keyring ("kv": keys, "kc": keys with checked signatures) into KeysFile
    // and marks the tree for rebuilding.
    void create(const QString& params);
    // Rebuilds the tables and the tree from KeysFile when marked for rebuilding.
    void read();
    // Stops the listing under way: the tree and the keys file stay as they were.
    void cancel();
    bool running() const { return m_running; }

signals:
    // A listing run began or ended (the page offers Esc and refreshes by it).
    void runningChanged(bool running);
    // The tree shows a new listing.
    void treeBuilt();

private:
    void updateStatus();

    AppContext& m_ctx;
    KeyTreeModel& m_model;
    KeyDetailsLoader& m_details;
    ListingControls m_controls;

    bool m_running = false;
    bool m_cancelled = false;
    // A cancelled PGP run that had not ended: the next listing waits for its end first.
    std::shared_ptr<PgpRunRecord> m_abandonedRun;
    bool m_building = false;
    // Counts finished listing runs, so that a build knows when a newer listing came in meanwhile.
    quint64 m_generation = 0;
    QTimer* m_ticker = nullptr;
    qint64 m_scanned = 0;
    ListingKeyCounter m_counter;
    QElapsedTimer m_clock;
};

} // namespace tolvane
