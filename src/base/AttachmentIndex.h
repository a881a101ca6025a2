// Where the markers of every attachment are, found in one pass over a package: listing or
// extracting all attachments through it takes time linear in the text, where searching each
// attachment's markers from the start of the text takes time in attachments times size.
#pragma once

#include "PackageFormat.h"

#include <QByteArrayView>

#include <optional>
#include <unordered_map>
#include <vector>

namespace tolvane::package {

class AttachmentIndex
{
public:
    explicit AttachmentIndex(QByteArrayView text);

    // The same answers as AttachmentName and AttachmentBody on the indexed text.
    std::optional<QByteArray> name(qint64 n) const;
    std::optional<Span> body(qint64 n) const;

private:
    using Places = std::unordered_map<qint64, qsizetype>;
    static qsizetype At(const Places& places, qint64 n);

    QByteArrayView text_;
    Places begins_;    // the first "----BEGIN ATT n----"
    Places endShort_;  // the first "END ATT n" after it (also where n begins a longer number)
    Places endMarker_; // the first "----END ATT n----" after it
    std::vector<qsizetype> beginName_, endName_; // every "BEGIN NAME" and "END NAME"
};

} // namespace tolvane::package
