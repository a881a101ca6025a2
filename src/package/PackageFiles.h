#pragma once

// Writing a package file and extracting an attachment from package text. No widgets: the
// windows hand in what to ask the user and how to show progress.

#include "base/FileEncoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

namespace tolvane::package {

class AttachmentIndex;

struct WriteHooks
{
    // Attachment `index` (from 0) is about to be encoded.
    std::function<void(int index)> attachmentStarted;
    // An attachment could not be read: the reason. Writing goes on with the
    // "ERROR FINDING FILE" body for it.
    std::function<void(const QString& path, const QString& reason)> encodeFailed;
    // The sender's key text, fetched after the attachments (it may show a message).
    std::function<QByteArray()> keyText;
    // Bytes of attachments encoded so far, of all; false cancels.
    EncoderProgress progress;
};

enum class WriteResult
{
    Written,
    Cancelled,
    Failed
};

// Writes the package to `target`, encoding each attachment straight from its file, so memory
// stays small whatever the attachments' size. The file appears whole or not at all (written
// beside the target and renamed over it), readable by its owner only. On Failed, *error holds
// the reason.
WriteResult WritePackageFile(const QString& target, QByteArrayView subject, QByteArrayView message,
                             const QStringList& attachmentPaths, const WriteHooks& hooks,
                             QString* error);

enum class ExtractResult
{
    Extracted,
    BadName,  // empty, "." or ".." after cutting off the directories
    Declined, // the file exists and the user kept it
    Damaged,  // the block's body is missing or does not decode
    Failed,   // the file could not be written: *error
    Cancelled,
};

struct ExtractHooks
{
    // Asked when the target exists; true replaces it.
    std::function<bool(const QString& target)> confirmReplace;
    EncoderProgress progress;
};

// Decodes the body of attachment n of `text` into `directory` + the safe form of `listName`.
// Nothing is written outside `directory`, and nothing at all unless the body decodes completely.
// *target receives the path written (or that would have been written). With the text's index,
// extracting every attachment takes time linear in the text.
ExtractResult ExtractAttachment(QByteArrayView text, qint64 n, const QString& directory,
                                const QString& listName, const ExtractHooks& hooks, QString* target,
                                QString* error, const AttachmentIndex* index = nullptr);

} // namespace tolvane::package
