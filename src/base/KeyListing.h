#pragma once

// The key listing PGP prints for -kv and -kc, read at fixed columns, and the names and texts of
// the key tree's nodes. No widgets here: the page and the benchmark share these rules.

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

namespace tolvane {

// One "pub" line: the size/key-id field (characters 6-18), the date (20-29) and the first user
// id (31 to the end). The line is kept from character 6 on as one string, and the fields are cut
// from it when asked for: one allocation per row keeps large keyrings quick to read.
struct KeyRow
{
    QString rest;        // the line from character 6 on
    bool legacy = false; // a PGP 2.x key: pgpcompat's mark line follows it
    QString keyField() const { return rest.mid(0, 13); }
    QString date() const { return rest.mid(14, 10); }
    QString userId() const { return rest.mid(25); }
};

// One "sig" line: the signer's key id (characters 11-18), the signer's user id as printed (32 to
// the end), and the 1-based number of the key the signature belongs to (0 when no "pub" line
// came before it).
struct SignatureRow
{
    QString rest; // the line from character 11 on
    qsizetype owningKey = 0;
    QString signerKeyId() const { return rest.mid(0, 8); }
    QString signerUserId() const { return rest.mid(21); }
};

using KeyTable = std::vector<KeyRow>;
using SignatureTable = std::vector<SignatureRow>;

struct KeyListing
{
    KeyTable keys;
    SignatureTable signatures;
};

// Reads one line (without its line break; a trailing CR is dropped) into the tables. Lines that
// begin with neither "pub" nor "sig" are skipped (pgpcompat's PGP 2.x mark under a key, from
// column 30, sets its row's legacy); fields beyond the end of a line are empty.
void ParseListingLine(QByteArrayView line, KeyListing& listing);

// Reads a whole listing. When progress is given it is called every few thousand lines with the
// number of bytes read so far; it returns false to stop early.
KeyListing ParseKeyListing(QByteArrayView text,
                           const std::function<bool(qsizetype bytesDone)>& progress = {});

// Counts the keys of a listing PGP is still writing, from the pieces read so far in order: a key
// is a line that begins with "pub", wherever the pieces were cut.
struct ListingKeyCounter
{
    qint64 keys = 0;
    void feed(QByteArrayView piece);

private:
    int m_matched = 0; // characters of "pub" seen at the start of this line; -1: not a key line
};

// The key id PGP is given for a key: the last 8 characters of its key field.
QString KeyIdOf(const KeyRow& row);

// Node keys and texts of the key tree.
QString RootNodeKey();
QString KeyNodeKey(qsizetype row);                  // "a 1a" for row 0
QString KeyNodeText(const KeyRow& row);             // user id, 2 blanks, date, 3 blanks, key field
QString SignatureNodeText(const SignatureRow& row); // signer user id, 3 blanks, key id
QString SignatureNodeKey(qsizetype row, const SignatureRow& sig); // "sig 0" + node text

// The KeyTable row a clicked node stands for: its number minus one for a key node, -1 for the
// root and for signature nodes.
qsizetype SelectedKeyIndexForNode(const QString& nodeKey);

// Reads a number as BASIC's Val does: leading blanks skipped, then digits; anything else is 0.
qsizetype LeadingNumber(QStringView text);

} // namespace tolvane
