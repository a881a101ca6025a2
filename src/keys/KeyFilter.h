#pragma once

// Finding keys as the user types: which keys and signatures of the listing match a query. No
// widgets here.

#include "KeyDetails.h"
#include "base/KeyListing.h"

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
    // id or fingerprint written without blanks. An empty query matches nothing here: the
    // caller shows the whole tree instead. A query that only adds to the last one searches
    // just what the last one found.
    KeyFilterResult filter(const QString& query);

private:
    // The case-folded search texts in UTF-8, joined into one array each, and where each text
    // starts (one entry more than texts). Keys in listing order; signatures in the order of
    // m_children.
    QByteArray m_keyHay;
    std::vector<qsizetype> m_keyStarts{0};
    QByteArray m_sigHay;
    std::vector<qsizetype> m_sigStarts{0};
    // Signature rows grouped by owning key, as in the tree.
    std::vector<qsizetype> m_childStart{0};
    std::vector<qsizetype> m_children;

    // What the last query looked for and which texts held it, ascending.
    bool m_haveLast = false;
    std::vector<QByteArray> m_lastKeyNeedles;
    QByteArray m_lastSigNeedle;
    std::vector<qsizetype> m_lastKeyHits;
    std::vector<qsizetype> m_lastSigHits;
};

} // namespace tolvane
