/*
 * Builds the two dialogs and runs the flows that extend or revoke one of the user's own keys. Both
 * flows go the same way. A window built here collects the choice. RunOnOwnKey runs PGP on the key
 * without a terminal and waits for it. A failure is described to the user only if PGP got as far
 * as starting. A success is offered for publishing through OfferToPublishKey. After that,
 * ExtendOwnKey mails the key to addresses the user confirms, one message each, while RevokeOwnKey
 * calls its changed callback before the publish offer. The dialogs name their widgets so each can
 * be found by its object name.
 */
#include "OwnKeyFlows.h"

#include "KeyPublish.h"

#include "base/AppContext.h"
#include "base/MailMessage.h"
#include "base/ResultFacts.h"
#include "base/Text.h"
#include "mail/MailAccountSend.h"
#include "pgp/KeyBackup.h"
#include "pgp/PgpLaunch.h"
#include "pgp/PgpWait.h"
#include "pgp/RunRecord.h"
#include "platform/Prompts.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace tolvane {

namespace {

const QString NewLines = QStringLiteral("\r\n\r\n");

// Formats epoch seconds as a UTC calendar day in the form yyyy/MM/dd; the time of day is dropped.
QString Day(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy/MM/dd"));
}

// The first user id, passed through CleanDiagnosticLine; empty for a key without user ids, so
// front() is never called on an empty list.
QString UserIdOf(const KeyDetails& key)
{
    return key.userIds.empty() ? QString() : CleanDiagnosticLine(key.userIds.front().text);
}

// The user id (data: plain text, set apart from the text around it, bold) and the fingerprint.
void AddKeyLabels(QDialog* window, QVBoxLayout* layout, const KeyDetails& key,
                  const QString& prefix)
{
    auto* userId = new QLabel(QChar(0x2068) + UserIdOf(key) + QChar(0x2069), window);
    // Plain-text format matters because the user id comes from the key itself and could otherwise
    // be rendered as rich-text markup.
    userId->setTextFormat(Qt::PlainText);
    userId->setObjectName(prefix + QStringLiteral("UserId"));
    QFont bold = userId->font();
    bold.setBold(true);
    userId->setFont(bold);
    layout->addWidget(userId);
    auto* fingerprint = new QLabel(GroupedFingerprint(key.fingerprint), window);
    fingerprint->setTextFormat(Qt::PlainText);
    fingerprint->setObjectName(prefix + QStringLiteral("Fingerprint"));
    // Only the fingerprint label can be selected, so the user can copy it and compare it
    // elsewhere.
    fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(fingerprint);
}

// A wrapped plain-text label owned by window; the caller still has to place it in a layout.
QLabel* PlainLabel(QDialog* window, const QString& text)
{
    auto* label = new QLabel(text, window);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Runs PGP on an own key without a terminal and waits for it; the passphrase is asked when
// needed. Null when the user cancelled the password window.
std::shared_ptr<PgpRunRecord> RunOnOwnKey(AppContext& ctx, const QStringList& arguments,
                                          bool passphrase, bool* ok)
{
    // The capture file lives in the program's directory and is removed as soon as the wait ends,
    // whatever the outcome.
    const QString capture = ctx.AppDir + QStringLiteral("tvlown.out");
    PgpRunDescription run = CapturedRun(arguments, capture);
    run.passphrase = passphrase ? PassphraseUse::Key : PassphraseUse::None;
    run.inTerminal = false;
    const auto record = StartPgpRun(ctx, run);
    const WaitEnd end = WaitForCapturedRun(ctx, record, TimerStart::Restart);
    QFile::remove(capture);
    *ok = end == WaitEnd::Ready && record->started() && record->exitStatus() == 0;
    return record;
}

// The addresses of the keyring subset's user ids, other than the key's own, comma-separated.
QString SubsetAddresses(const AppContext& ctx, const KeyDetails& key)
{
    static const QRegularExpression address(QStringLiteral("<([^<>\\s]+@[^<>\\s]+)>"));
    QStringList own;
    // The key's own addresses are lowered so the comparison below ignores case.
    for (const UserIdDetails& id : key.userIds) {
        const auto m = address.match(id.text);
        if (m.hasMatch())
            own << m.captured(1).toLower();
    }
    QStringList out;
    for (const KeySubset::Entry& entry : ctx.keySubset.entries()) {
        const auto m = address.match(entry.userId);
        // An entry is kept only if it has an address that is not one of the key's own and was not
        // taken already in any case; the first spelling seen wins.
        if (m.hasMatch() && !own.contains(m.captured(1).toLower()) &&
            !out.contains(m.captured(1), Qt::CaseInsensitive))
            out << m.captured(1);
    }
    return out.join(QStringLiteral(", "));
}

// One message per address, so that contacts do not learn of each other.
void MailExtendedKey(AppContext& ctx, const KeyDetails& key)
{
    // The subset's addresses are only a suggestion: the user may edit or clear them, and an empty
    // answer mails nothing.
    const QString list =
        ctx.prompts->input(ctx.LangText(Text::MailExtendedOffer), ctx.LangText(Text::ExtendTitle),
                           SubsetAddresses(ctx, key));
    QStringList addresses;
    // Commas, semicolons and whitespace all separate addresses, so "a@x, b@y;c@z" gives three.
    for (const QString& part :
         list.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts))
        addresses << part;
    if (addresses.isEmpty())
        return;
    // The key is exported once, and the same armoured text goes into every message.
    const QByteArray armored = ExportArmoredKey(ctx, key.fingerprint);
    if (armored.isEmpty()) {
        ctx.prompts->message(ctx.LangText(Text::KeyNotExported));
        return;
    }
    QStringList sent;
    for (const QString& to : addresses) {
        MailMessage message;
        message.sender = ctx.ConfigItem(Setting::SenderAddress);
        message.recipients = to;
        message.subject = UserIdOf(key);
        message.body = QString::fromLatin1(armored);
        // The first failed send stops the loop, so later addresses are not tried;
        // SendMailWithAccount has already told the user why.
        if (!SendMailWithAccount(ctx, message, ctx.LangText(Text::ErrorOccurred)))
            break;
        sent << to;
    }
    // Only the addresses that actually went out are reported.
    if (!sent.isEmpty())
        ctx.prompts->message(ctx.LangText(Text::KeySentTo) + QLatin1Char(' ') +
                             sent.join(QStringLiteral(", ")));
}

} // namespace

ExtendKeyWindow::ExtendKeyWindow(AppContext& ctx, const KeyDetails& key, qint64 now,
                                 QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("extendKey"));
    setWindowTitle(ctx.LangText(Text::ExtendTitle));
    auto* layout = new QVBoxLayout(this);
    // An expires of 0 or less counts as no expiry: such a key is never called expired and gets no
    // date line below.
    const bool expired = key.expires > 0 && key.expires <= now;
    layout->addWidget(
        PlainLabel(this, ctx.LangText(expired ? Text::OwnKeyExpired : Text::OwnKeyExpires)));
    AddKeyLabels(this, layout, key, QStringLiteral("extend"));
    if (key.expires > 0) {
        auto* date = PlainLabel(this, Day(key.expires));
        date->setObjectName(QStringLiteral("extendDate"));
        layout->addWidget(date);
    }
    auto* oneYear = new QRadioButton(ctx.LangText(Text::ExtendByOneYear), this);
    oneYear->setObjectName(QStringLiteral("extendOneYear"));
    // One year is the default; years() looks only at the two-year button, so any other state means
    // one year.
    oneYear->setChecked(true);
    m_twoYears = new QRadioButton(ctx.LangText(Text::ExtendByTwoYears), this);
    m_twoYears->setObjectName(QStringLiteral("extendTwoYears"));
    layout->addSpacing(6);
    layout->addWidget(oneYear);
    layout->addWidget(m_twoYears);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(ctx.LangText(Text::ExtendButton));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(460);
}

int ExtendKeyWindow::years() const
{
    return m_twoYears->isChecked() ? 2 : 1;
}

RevokeKeyWindow::RevokeKeyWindow(AppContext& ctx, const KeyDetails& key, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("revokeKey"));
    setWindowTitle(ctx.LangText(Text::RevokeTitle));
    auto* layout = new QVBoxLayout(this);
    AddKeyLabels(this, layout, key, QStringLiteral("revoke"));
    auto* explained = PlainLabel(this, ctx.LangText(Text::RevokeExplained));
    explained->setObjectName(QStringLiteral("revokeExplained"));
    layout->addSpacing(6);
    layout->addWidget(explained);
    m_understood = new QCheckBox(ctx.LangText(Text::RevokeUnderstood), this);
    m_understood->setObjectName(QStringLiteral("revokeUnderstood"));
    layout->addWidget(m_understood);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_revoke = buttons->addButton(ctx.LangText(Text::RevokeButton), QDialogButtonBox::AcceptRole);
    m_revoke->setObjectName(QStringLiteral("revokeButton"));
    m_revoke->setEnabled(false);
    // Cancel is the default button, so pressing Enter cannot revoke.
    buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
    layout->addWidget(buttons);
    connect(m_understood, &QCheckBox::toggled, m_revoke, &QPushButton::setEnabled);
    // The tick is checked again on accept, so accepting by any route without it does nothing.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (m_understood->isChecked())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(520);
}

bool ExtendOwnKey(AppContext& ctx, const KeyDetails& key, int years)
{
    // Returns false before PGP runs when there is no prompts object, the fingerprint is empty or
    // years is below one.
    if (!ctx.prompts || key.fingerprint.isEmpty() || years < 1)
        return false;
    bool extended = false;
    const auto run = RunOnOwnKey(ctx, ExtendKeyArguments(key.fingerprint, years), true, &extended);
    if (!extended) {
        // A run that never started ends without a message; only a PGP run that started and failed
        // is described.
        if (run->started())
            ctx.prompts->message(ctx.LangText(Text::ExtendFailed) + NewLines +
                                 DescribeFailedRun(ctx, *run, QString()));
        return false;
    }
    // The date shown is computed from today rather than read back from the key: years=2 adds 2 ×
    // 365 × 86400 = 63072000 seconds.
    const QString headline = ctx.LangText(Text::Extended) + QLatin1Char(' ') +
                             Day(QDateTime::currentSecsSinceEpoch() + qint64(years) * 365 * 86400);
    // Publishing is offered before mailing, and both happen only after PGP succeeded.
    OfferToPublishKey(ctx, key.fingerprint, headline);
    MailExtendedKey(ctx, key);
    return true;
}

bool OfferToExtendOwnKey(AppContext& ctx, const KeyDetails& key, QWidget* parent)
{
    // The current time is passed in so the window can tell an expired key from one about to
    // expire.
    ExtendKeyWindow window(ctx, key, QDateTime::currentSecsSinceEpoch(), parent);
    if (window.exec() != QDialog::Accepted)
        return false;
    return ExtendOwnKey(ctx, key, window.years());
}

void RevokeOwnKey(AppContext& ctx, const KeyDetails& key, QWidget* parent,
                  const std::function<void()>& changed)
{
    if (!ctx.prompts || key.fingerprint.isEmpty())
        return;
    {
        RevokeKeyWindow window(ctx, key, parent);
        if (window.exec() != QDialog::Accepted)
            return;
    }
    // A second confirmation that shows the user id and the grouped fingerprint; answering no
    // returns with nothing changed.
    if (!ctx.prompts->question(ctx.LangText(Text::RevokeLastQuestion) + NewLines + UserIdOf(key) +
                                   QStringLiteral("\r\n") + GroupedFingerprint(key.fingerprint),
                               ctx.LangText(Text::RevokeTitle)))
        return;
    // The certificate GnuPG kept needs no passphrase; without it the key makes one.
    const bool kept = KeyKeepingOf(PgpHome(), key.fingerprint).revocationKept;
    bool revoked = false;
    // The passphrase is asked for only when no kept revocation certificate exists.
    const auto run = RunOnOwnKey(ctx, RevokeKeyArguments(key.fingerprint), !kept, &revoked);
    if (!revoked) {
        if (run->started())
            ctx.prompts->message(ctx.LangText(Text::RevokeFailed) + NewLines +
                                 DescribeFailedRun(ctx, *run, QString()));
        return;
    }
    // changed runs before the publish offer, so callers refresh even if the user declines to
    // publish.
    if (changed)
        changed();
    OfferToPublishKey(ctx, key.fingerprint, ctx.LangText(Text::KeyRevoked));
}

} // namespace tolvane
