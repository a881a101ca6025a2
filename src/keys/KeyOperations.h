#pragma once

// What the key page does with one key, one function per operation. Each takes the key it acts
// on, copied from the listing, never a control: the tree may be rebuilt while PGP runs.

#include "base/KeyListing.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace tolvane {

class AppContext;
struct KeyDetails;

struct ChosenKey
{
    QString keyId; // as PGP is given it: the last 8 characters of the key field
    QString userId;
    static ChosenKey of(const KeyRow& row) { return {KeyIdOf(row), row.userId()}; }
};

// Scratch files that hand keys to PGP are readable by their owner only. A failed write is
// reported: PGP must not be started on whatever an earlier run left there.
bool WriteScratchFile(AppContext& ctx, const QString& path, const QByteArray& bytes);

class KeyOperations : public QObject
{
    Q_OBJECT
public:
    // window: the parent of the windows an operation opens.
    KeyOperations(AppContext& ctx, QWidget* window);

    void addToSubset(const ChosenKey& key);
    void sign(const ChosenKey& key);
    void copyToClipboard(const ChosenKey& key);
    void saveToFile(const ChosenKey& key);
    void mail(const ChosenKey& key);
    void remove(const ChosenKey& key);
    void addFromClipboard();
    void addFromFile();
    // An own key (its secret key is held), as its details name it; backedUp is called after a
    // verified backup.
    void backUp(const KeyDetails& key, std::function<void()> backedUp = {});
    void restoreBackup(std::function<void()> restored);
    // One fix of an own key's health that PGP makes with these arguments (a revocation
    // certificate kept, new self-signatures, a subkey added); the outcome is told when PGP has
    // ended, and changed is called after a success.
    void fixKey(const QStringList& pgpArguments, std::function<void()> changed);

private:
    // Waits until PGP has written a whole exported key block to path. With the run timer, the
    // wait ends when the timer runs out; without it, after one interval in which the file did
    // not change. False when the block is not complete.
    bool waitForExport(const QString& path, bool useRunTimer);

    AppContext& m_ctx;
    QWidget* m_window;
};

} // namespace tolvane
