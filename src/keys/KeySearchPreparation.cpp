#include "KeySearchPreparation.h"

#include <QFile>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <memory>

namespace tolvane {

namespace {

// Prepares the search in steps, giving up between them once dropped.
std::optional<KeySearch> Prepare(const KeyListing& listing, const QString& detailsFile,
                                 qint64 maxBytes, const std::atomic<bool>& dropped)
{
    KeySearch search;
    if (!detailsFile.isEmpty()) {
        QFile file(detailsFile);
        if (file.open(QIODevice::ReadOnly) && file.size() <= maxBytes) {
            const QByteArray text = file.readAll();
            if (dropped)
                return std::nullopt;
            search.details = ParseKeyDetails(text);
        }
    }
    if (dropped)
        return std::nullopt;
    search.detailsOfRow = PairDetailsWithKeys(listing.keys, search.details);
    search.filter.setListing(listing, search.details, search.detailsOfRow);
    return search;
}

} // namespace

KeySearch PrepareKeySearch(const KeyListing& listing, const QString& detailsFile, qint64 maxBytes)
{
    const std::atomic<bool> never(false);
    return *Prepare(listing, detailsFile, maxBytes, never);
}

void KeySearchPreparation::start(KeyListing listing, const QString& detailsFile, qint64 maxBytes)
{
    drop();
    // The worker has its own copy of the listing (its texts are shared, not copied) and hands
    // the result over through the promise alone, so it may outlive the page.
    auto promise = std::make_shared<std::promise<KeySearch>>();
    m_result = promise->get_future();
    m_dropped = std::make_shared<std::atomic<bool>>(false);
    auto shared = std::make_shared<const KeyListing>(std::move(listing));
    QThreadPool::globalInstance()->start(
        [promise, shared, detailsFile, maxBytes, dropped = m_dropped] {
            try {
                std::optional<KeySearch> search = Prepare(*shared, detailsFile, maxBytes, *dropped);
                if (search)
                    promise->set_value(std::move(*search));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
}

void KeySearchPreparation::drop()
{
    if (m_dropped)
        *m_dropped = true;
    m_dropped.reset();
    m_result = {};
}

KeySearchPreparation::~KeySearchPreparation()
{
    drop();
}

std::optional<KeySearch> KeySearchPreparation::take()
{
    if (!m_result.valid())
        return std::nullopt;
    m_dropped.reset();
    try {
        return m_result.get();
    } catch (...) {
        return std::nullopt; // the caller prepares it itself
    }
}

} // namespace tolvane
