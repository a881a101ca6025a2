#pragma once

// The find box's search texts of a listing, prepared on a worker thread right after the
// listing arrives, so the first letter typed does not wait for them. No widgets here.

#include "KeyDetails.h"
#include "KeyFilter.h"
#include "base/KeyListing.h"

#include <QString>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane {

// What finding keys needs of a listing: the key details paired with its rows, and the search.
struct KeySearch
{
    std::vector<KeyDetails> details;
    std::vector<qsizetype> detailsOfRow;
    KeyFilter filter;
};

// Reads the details file (none when it is empty, missing or larger than maxBytes), pairs it
// with the listing's keys and prepares the search over both.
KeySearch PrepareKeySearch(const KeyListing& listing, const QString& detailsFile, qint64 maxBytes);

class KeySearchPreparation
{
public:
    ~KeySearchPreparation();
    // Starts preparing the search of a listing; what was under way for an earlier one is
    // dropped.
    void start(KeyListing listing, const QString& detailsFile, qint64 maxBytes);
    // Stops what is under way as soon as it can.
    void drop();
    bool pending() const { return m_result.valid(); }
    // The prepared search, waiting for it if needed; empty when none is pending or preparing
    // it failed.
    std::optional<KeySearch> take();

private:
    std::future<KeySearch> m_result;
    std::shared_ptr<std::atomic<bool>> m_dropped;
};

} // namespace tolvane
