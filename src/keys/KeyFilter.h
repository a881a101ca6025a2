#pragma once

// Finding keys as the user types: which keys and signatures of the listing match a query. No
// widgets here.

#include "KeyDetails.h"
#include "KeyListing.h"

#include <QString>

#include <vector>

namespace tolvane {

// The keys a filter leaves visible, in listing order, and under each of them the signatures to
// show: all of them when the key itself matches, else only the matching ones.
struct KeyFilterResult
{
    std::vector<qsizetype> keys;       // KeyTable rows
    std::vector<qsizetype> childStart; // keys.size() + 1 entries into children
    std::vector<qsizetype> children;   // SignatureTable rows, ascending under each key
};

class KeyFilter
{
public:
    // Prepares the search texts of every key: its user ids (all of them when details are at
    // hand), key id and fingerprint; and of every signature: its signer's user id and key id.
    // detailsOfRow pairs each KeyTable row with a details record or -1.
    void setListing(const KeyListing& listing, const std::vector<KeyDetails>& details = {},
                    const std::vector<qsizetype>& detailsOfRow = {});

    // Case-insensitive. A query of hex digits (blanks allowed, "0x" in front) also finds a key
    // id or fingerprint written without blanks. An empty query matches nothing here:
    // the caller shows the whole tree instead. A query that extends the previous one searches
    // only among the previous result.
    KeyFilterResult filter(const QString& query);

private:
    std::vector<QString> m_keyText; // case-folded, lines joined by '\n'
    std::vector<QString> m_sigText;
    // Signature rows grouped by owning key, as in the tree.
    std::vector<qsizetype> m_childStart;
    std::vector<qsizetype> m_children;

    QString m_lastQuery;
    bool m_lastWasHex = false;
    std::vector<qsizetype> m_lastKeys; // keys visible after m_lastQuery
};

} // namespace tolvane
