/*
 * Carries out the key list commands by launching PGP with built argument lists and reporting
 * outcomes through the context's prompts. Copy and mail export into one fixed file in the
 * application directory. They wait through waitForExport until it holds a whole key block, then
 * read it. Methods that prompt or wait keep a QPointer to themselves and return if the object was
 * destroyed meanwhile. Backup, restore and the argument-list run pass their completion callbacks
 * onward.
 */
#include "KeyOperations.h"

#include "KeyDetails.h"
#include "base/AppContext.h"
#include "base/FileArgument.h"
#include "base/Files.h"
#include "base/MailMessage.h"
#include "base/PgpArguments.h"
#include "base/Text.h"
#include "mail/MailAccountSend.h"
#include "pgp/KeyBackup.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpSession.h"
#include "pgp/PgpWait.h"
#include "pgp/RunRecord.h"
#include "platform/Clipboard.h"
#include "platform/Prompts.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <new>

namespace tolvane {

namespace {

// Two line breaks, the blank line between parts of a message.
const QString NewLines = QStringLiteral("\r\n\r\n");

// The armour footer whose presence marks an export file as finished.
const QByteArray KeyBlockEnd = QByteArrayLiteral("-----END PGP PUBLIC KEY BLOCK-----");

} // namespace

// On failure the prompt shows the path and the error, and false tells the caller not to launch
// PGP.
bool WriteScratchFile(AppContext& ctx, const QString& path, const QByteArray& bytes)
{
    QString error;
    if (WritePrivateFile(path, bytes, &error))
        return true;
    ctx.prompts->message(ctx.LangText(Text::ErrorOccurred) + NewLines + path +
                         QStringLiteral("\r\n") + error);
    return false;
}

KeyOperations::KeyOperations(AppContext& ctx, QWidget* window)
    : QObject(window), m_ctx(ctx), m_window(window)
{
}

void KeyOperations::addToSubset(const ChosenKey& key)
{
    // A key without a user ID is not added.
    if (key.userId.isEmpty())
        return;
    try {
        m_ctx.keySubset.append(key.userId, key.keyId);
    } catch (const std::bad_alloc&) {
        m_ctx.prompts->message(m_ctx.LangText(Text::NotAddedToSubset) + key.userId);
    }
}

void KeyOperations::sign(const ChosenKey& key)
{
    LaunchPgp(m_ctx, SignKeyArguments(key.keyId), false);
    // The launched run is handed on for reporting; the method returns without waiting for it.
    ReportFailureWhenEnded(m_ctx, Pgp(m_ctx).lastRun);
}

void KeyOperations::copyToClipboard(const ChosenKey& key)
{
    QPointer<KeyOperations> self(this);
    const QString exportFile = m_ctx.AppDir + QStringLiteral("tvl40.asc");
    // Removed first so that an earlier export in the same file cannot pass for this one.
    QFile::remove(exportFile);
    LaunchPgp(m_ctx, ExportKeyArguments(KeyIdArgument(key.keyId), exportFile), false);
    const auto run = Pgp(m_ctx).lastRun;
    // False: the wait is bounded by the file staying unchanged rather than by the run timer.
    const bool complete = waitForExport(exportFile, false);
    // The object may have been destroyed while waiting; then nothing more is touched.
    if (!self)
        return;
    if (!complete) {
        m_ctx.prompts->message(DescribeEndedWait(m_ctx, run.get(), exportFile));
        return;
    }
    m_ctx.clipboard->setText(OpenFileToString(exportFile));
}

void KeyOperations::saveToFile(const ChosenKey& key)
{
    const QString keyId = key.keyId;
    QString dir = m_ctx.ConfigItem(Setting::TempDir);
    // The trailing slash makes the proposed default read dir/key.asc.
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QString answer = m_ctx.prompts->input(m_ctx.LangText(Text::ExtractKeyQuestion),
                                                m_ctx.LangText(Text::ExtractKeyQuestion),
                                                QuoteIfSpaced(dir + QStringLiteral("key.asc")));
    if (answer.isEmpty())
        return;
    // The answer is a file name, typed: one argument whatever it holds.
    LaunchPgp(m_ctx, ExportKeyArguments(KeyIdArgument(keyId), FileArgument(TypedFileName(answer))),
              false);
    ReportFailureWhenEnded(m_ctx, Pgp(m_ctx).lastRun);
}

void KeyOperations::mail(const ChosenKey& key)
{
    QPointer<KeyOperations> self(this);
    const QString keyId = key.keyId;
    const QString userId = key.userId;
    const QString exportFile = m_ctx.AppDir + QStringLiteral("tvl40.asc");
    QFile::remove(exportFile);
    const QString address = m_ctx.prompts->input(m_ctx.LangText(Text::MailKeyQuestion),
                                                 m_ctx.LangText(Text::MailKeyTitle));
    // Checked after the prompt, which may return after the object is gone; an empty answer
    // cancels.
    if (!self || address.isEmpty())
        return;
    LaunchPgp(m_ctx, ExportKeyArguments(KeyIdArgument(keyId), exportFile), false);
    // This export waits on the run timer, so the timer restarts right after the launch.
    RestartRunTimer(m_ctx);
    const auto run = Pgp(m_ctx).lastRun;
    const bool complete = waitForExport(exportFile, true);
    if (!self)
        return;
    if (!complete) {
        // Mailing half a key, or none, would only look like success.
        m_ctx.prompts->message(m_ctx.LangText(Text::ErrorOccurred) + NewLines +
                               DescribeEndedWait(m_ctx, run.get(), exportFile));
        return;
    }
    MailMessage message;
    message.sender = m_ctx.ConfigItem(Setting::SenderAddress);
    message.recipients = address;
    message.subject = userId;
    message.body = OpenFileToString(exportFile);
    // The same account, login and retry as GO's mail; failures come under message 56.
    const bool sent = SendMailWithAccount(m_ctx, message, m_ctx.LangText(Text::ErrorOccurred));
    // The confirmation appears only when the mail was sent and the object still exists.
    if (!self || !sent)
        return;
    m_ctx.prompts->message(m_ctx.LangText(Text::KeySentTo) + QLatin1Char(' ') + address);
}

void KeyOperations::remove(const ChosenKey& key)
{
    const QString keyId = key.keyId;
    const QString text = m_ctx.LangText(Text::ReallyDelete) + NewLines + key.userId + NewLines +
                         m_ctx.LangText(Text::FromPublicKeyring);
    // Declining the question leaves the keyring untouched.
    if (!m_ctx.prompts->question(text))
        return;
    LaunchPgp(m_ctx, RemoveKeyArguments(keyId), false);
    ReportFailureWhenEnded(m_ctx, Pgp(m_ctx).lastRun);
}

void KeyOperations::addFromClipboard()
{
    // A line break is appended to the clipboard text before it is written; a failed write was
    // already reported.
    if (!WriteScratchFile(m_ctx, m_ctx.WorkFile,
                          (m_ctx.clipboard->text() + QStringLiteral("\r\n")).toUtf8()))
        return;
    LaunchPgp(m_ctx, AddKeysArguments(m_ctx.WorkFile), false);
    ReportFailureWhenEnded(m_ctx, Pgp(m_ctx).lastRun);
}

void KeyOperations::addFromFile()
{
    const QString answer = m_ctx.prompts->input(m_ctx.LangText(Text::KeysFileQuestion),
                                                m_ctx.LangText(Text::AddKeysFromFileTitle));
    if (answer.isEmpty())
        return;
    LaunchPgp(m_ctx, AddKeysArguments(FileArgument(TypedFileName(answer))), false);
    ReportFailureWhenEnded(m_ctx, Pgp(m_ctx).lastRun);
}

void KeyOperations::backUp(const KeyDetails& key, std::function<void()> backedUp)
{
    // The first user ID, or empty when the key has none; the fingerprint is passed with 0x in
    // front.
    const QString userId = key.userIds.empty() ? QString() : key.userIds.front().text;
    BackUpKey(m_ctx, QStringLiteral("0x") + key.fingerprint, userId, m_window, std::move(backedUp));
}

void KeyOperations::restoreBackup(std::function<void()> restored)
{
    RestoreKeyBackup(m_ctx, std::move(restored));
}

void KeyOperations::fixKey(const QStringList& pgpArguments, std::function<void()> changed)
{
    LaunchPgp(m_ctx, pgpArguments, false);
    WhenRunEnds(m_ctx, Pgp(m_ctx).lastRun, [changed](AppContext& ctx, const PgpRunRecord& ended) {
        // Success means the run started and exited with status 0. changed runs only then, before
        // the message, and no message is shown when prompts is gone.
        const bool ok = ended.started() && ended.exitStatus() == 0;
        if (ok && changed)
            changed();
        if (!ctx.prompts)
            return;
        ctx.prompts->message(ok ? ctx.LangText(Text::FixDone)
                                : ctx.LangText(Text::FixFailed) + QStringLiteral("\r\n\r\n") +
                                      DescribeFailedRun(ctx, ended, QString()));
    });
}

bool KeyOperations::waitForExport(const QString& path, bool useRunTimer)
{
    // PGP creates the file before it has written it: it is complete once it holds the end of
    // the key block. The file is read again only when its size has changed.
    QPointer<KeyOperations> self(this);
    // -1 stands for no file, so the first check always reads it once it exists.
    qint64 lastSize = -1;
    bool complete = false;
    WaitSpec spec = WaitSpec::until([&] {
        if (!self)
            return true;
        const QFileInfo info(path);
        const qint64 size = info.exists() ? info.size() : -1;
        if (size != lastSize) {
            lastSize = size;
            QFile file(path);
            complete =
                size > 0 && file.open(QIODevice::ReadOnly) && file.readAll().contains(KeyBlockEnd);
        }
        return complete;
    });
    // Without the run timer the wait ends after one interval in which the file did not change.
    if (!useRunTimer)
        spec.boundedBy(path);
    // PGP's end ends the wait: a key not written by then will not be.
    spec.forRun(Pgp(m_ctx).lastRun);
    // Ready alone is not enough: the object must still exist and the file must hold the key
    // block's end.
    return WaitForPgpFile(m_ctx, spec) == WaitEnd::Ready && self && complete;
}

} // namespace tolvane
