/*
 * Writes package files and extracts attachments through a temporary file in the target's own
 * directory, renamed over the target only once everything is written, so a failed, cancelled or
 * damaged run leaves the target as it was. WritePackageFile streams each attachment through
 * FileEncoder and reports through the WriteHooks callbacks: which attachment is starting, running
 * byte progress, and unreadable files, which get a missing-file body. ExtractAttachment checks the
 * stored name, finds the body either in a prebuilt AttachmentIndex or by scanning the text, asks
 * before replacing an existing file, and decodes. Both end in MoveOver, which renames and cleans
 * up on failure.
 */
#include "PackageFiles.h"

#include "base/AttachmentIndex.h"
#include "base/PackageFormat.h"
#include "base/ProgramTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tolvane::package {

namespace {

// Replaces `target` with the finished temporary file. rename() replaces the directory entry
// itself, so a symbolic link standing at the target is replaced, never followed.
bool MoveOver(QTemporaryFile& temp, const QString& target, QString* error)
{
    // Turned off so the temporary's destructor does not delete the name after the rename; on
    // failure the temporary is removed by hand below.
    temp.setAutoRemove(false);
    const QString from = temp.fileName();
    temp.close();
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(from).toStdString(),
                            QFile::encodeName(target).toStdString(), ec);
    // A failed rename leaves the target untouched and removes the finished temporary, so nothing
    // is left beside it.
    if (ec) {
        QFile::remove(from);
        if (error)
            *error = QString::fromLocal8Bit(ec.message());
        return false;
    }
    return true;
}

bool Write(QIODevice& out, QByteArrayView bytes, QString* error)
{
    // write() returns -1 on error or may write fewer bytes; either counts as failure.
    if (out.write(bytes.data(), bytes.size()) == bytes.size())
        return true;
    if (error)
        *error = out.errorString();
    return false;
}

} // namespace

WriteResult WritePackageFile(const QString& target, QByteArrayView subject, QByteArrayView message,
                             const QStringList& attachmentPaths, const WriteHooks& hooks,
                             QString* error)
{
    // Made in the target's directory so the final rename never crosses file systems.
    QTemporaryFile out(target + QStringLiteral(".XXXXXX"));
    if (!out.open()) {
        if (error)
            *error = out.errorString();
        return WriteResult::Failed;
    }
    if (!Write(out, PackageHead(subject, attachmentPaths.size(), message), error))
        return WriteResult::Failed;

    // The grand total for progress is taken up front from the file sizes; a size that cannot be
    // read is clamped to 0 rather than lowering the total.
    qint64 total = 0;
    for (const QString& path : attachmentPaths)
        total += std::max<qint64>(0, QFileInfo(path).size());
    qint64 before = 0;

    qint64 n = 0;
    for (const QString& path : attachmentPaths) {
        // The hook gets the 0-based index before n is incremented, while the package blocks use
        // 1-based n; for the second path the hook gets 1 and AttachmentHead gets 2.
        if (hooks.attachmentStarted)
            hooks.attachmentStarted(int(n));
        ++n;
        // The file's name only: its folder would tell every recipient the sender's user and
        // folder names.
        const QByteArray storedPath = FilePart(path).toUtf8();
        if (!Write(out, AttachmentHead(n, storedPath), error))
            return WriteResult::Failed;
        QFile in(path);
        QString reason;
        bool readable = false;
        if (QFileInfo(path).isDir())
            reason = ProgramText(Text::IsADirectory, QStringLiteral("Is a directory"));
        else if (!in.open(QIODevice::ReadOnly))
            reason = in.errorString();
        else
            readable = true;
        if (readable) {
            const qint64 start = out.pos();
            bool cancelled = false;
            QString encodeError;
            // Encode reports bytes done within this file; adding `before` makes it overall. With
            // files of 100 and 50 bytes, 20 bytes into the second reports 120 of 150.
            auto progress = [&](qint64 done, qint64) {
                if (hooks.progress && !hooks.progress(before + done, total)) {
                    // Encode returns false both for a cancel and for an error; this flag tells
                    // them apart.
                    cancelled = true;
                    return false;
                }
                return true;
            };
            if (!FileEncoder::Encode(in, out, &encodeError, progress)) {
                if (cancelled)
                    return WriteResult::Cancelled;
                // A failed write of the package itself ends the save; a failed read of the
                // attachment gets the missing-file body.
                if (out.error() != QFileDevice::NoError) {
                    if (error)
                        *error = encodeError;
                    return WriteResult::Failed;
                }
                readable = false;
                reason = encodeError;
                // Cuts off the partly encoded body so the missing-file text follows the attachment
                // head directly.
                out.seek(start);
                out.resize(start);
            }
            // Counted even when encoding failed, so later progress still adds up towards `total`.
            before += std::max<qint64>(0, in.size());
        }
        if (!readable) {
            if (hooks.encodeFailed)
                hooks.encodeFailed(path, reason);
            if (!Write(out, MissingFileText(storedPath), error))
                return WriteResult::Failed;
        }
        if (!Write(out, AttachmentTail(n), error))
            return WriteResult::Failed;
    }
    // Without a keyText hook the tail is written with an empty key.
    const QByteArray key = hooks.keyText ? hooks.keyText() : QByteArray();
    if (!Write(out, PackageTail(key), error))
        return WriteResult::Failed;
    // Buffered bytes are pushed out here so a late write error fails the save instead of being
    // lost at close.
    if (!out.flush()) {
        if (error)
            *error = out.errorString();
        return WriteResult::Failed;
    }
    return MoveOver(out, target, error) ? WriteResult::Written : WriteResult::Failed;
}

ExtractResult ExtractAttachment(QByteArrayView text, qint64 n, const QString& directory,
                                const QString& listName, const ExtractHooks& hooks, QString* target,
                                QString* error, const AttachmentIndex* index)
{
    const std::optional<QString> name = SafeFileName(listName);
    // Filled even for a bad name, from the bare file part, so the caller can name the file it
    // refused.
    if (target)
        *target = directory + (name ? *name : FilePart(listName));
    if (!name)
        return ExtractResult::BadName;
    const std::optional<Span> body = index ? index->body(n) : AttachmentBody(text, n);
    if (!body)
        return ExtractResult::Damaged;
    const QString path = directory + *name;
    const QFileInfo info(path);
    // exists() follows links, so a dangling link reports false; isSymLink() still catches it. A
    // link, even one to a directory, is asked about and, if confirmed, replaced as a link by the
    // rename.
    if (info.exists() || info.isSymLink()) {
        if (info.isDir() && !info.isSymLink()) {
            if (error)
                *error = ProgramText(Text::IsADirectory, QStringLiteral("Is a directory"));
            return ExtractResult::Failed;
        }
        // With no confirmReplace hook an existing file is always kept.
        if (!hooks.confirmReplace || !hooks.confirmReplace(path))
            return ExtractResult::Declined;
    }
    QTemporaryFile out(directory + QStringLiteral(".tolvane-XXXXXX"));
    if (!out.open()) {
        if (error)
            *error = out.errorString();
        // Early returns from here on leave nothing behind: `out` keeps auto-remove on until
        // MoveOver.
        return ExtractResult::Failed;
    }
    QString decodeError;
    if (!FileEncoder::Decode(text.sliced(body->offset, body->length), out, &decodeError,
                             hooks.progress)) {
        if (out.error() != QFileDevice::NoError) {
            if (error)
                *error = decodeError;
            return ExtractResult::Failed;
        }
        // A decode that stops without an error text and without a write error was stopped by the
        // progress callback.
        return decodeError.isEmpty() ? ExtractResult::Cancelled : ExtractResult::Damaged;
    }
    if (!out.flush()) {
        if (error)
            *error = out.errorString();
        return ExtractResult::Failed;
    }
    return MoveOver(out, path, error) ? ExtractResult::Extracted : ExtractResult::Failed;
}

} // namespace tolvane::package
