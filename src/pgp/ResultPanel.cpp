/*
 * Keeps the program's single result window, g_panel, and fills it from a run's facts.
 * ShowResultPanel reuses the window unless it was made for another context, in which case it
 * deletes it and builds a new one. It parents the window to a top-level window, ties its lifetime
 * to the context, works out the verdict and sets onLookUp. showFacts builds the coloured state
 * line through ResultStateLine and hides each detail row whose text is empty. detailsText reads
 * those same labels back for copying, and the look-up button passes the unknown key to onLookUp.
 */
#include "ResultPanel.h"

#include "KeyLookup.h"
#include "base/AppContext.h"
#include "base/Text.h"
#include "platform/Clipboard.h"
#include "platform/Prompts.h"
#include "ui_ResultPanel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QRegularExpression>

namespace tolvane {

namespace {

// A QPointer becomes null once the window is deleted, whether by the context's end or by
// ShowResultPanel, so the checks below treat a deleted window as none.
QPointer<ResultPanel> g_panel;

// The text id, the symbol (a UTF-8 literal) and the style sheet that LookOf picks for a verdict.
struct StateLook
{
    Text text;
    const char* mark;
    const char* style;
};

// Background and text colour pairs for the state line.
const char* const Green = "background:#d7f0d2; color:#14521c;";
const char* const Amber = "background:#ffe3a6; color:#5c3b00;";
const char* const Red = "background:#b3161b; color:#ffffff;";
const char* const Grey = "background:#e4e4e4; color:#222222;";

// Failed, and any value the switch does not list, falls through to the red failed look.
StateLook LookOf(Verdict v)
{
    switch (v) {
    case Verdict::Certified:
        return {Text::StateCertified, "\u2714", Green};
    case Verdict::Uncertified:
        return {Text::StateUncertified, "\u26A0", Amber};
    case Verdict::ExpiredKey:
        return {Text::StateExpiredKey, "\u26A0", Amber};
    case Verdict::UnknownKey:
        return {Text::StateUnknownKey, "?", Amber};
    case Verdict::RevokedKey:
        return {Text::StateRevokedKey, "\u2716", Red};
    case Verdict::Bad:
        return {Text::StateBad, "\u2716", Red};
    case Verdict::NoSignature:
        return {Text::StateNoSignature, "\u2013", Grey};
    case Verdict::Failed:
        break;
    }
    return {Text::StateFailed, "\u2716", Red};
}

// Exactly 40 hex digits in either case. A short id such as "0x1234ABCD" or a 16-digit id does not
// match. The static pattern is built once.
bool IsFingerprint(const QString& s)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{40}$"));
    return hex.match(s).hasMatch();
}

} // namespace

ResultPanel::ResultPanel(AppContext& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_ui(std::make_unique<Ui::ResultPanel>())
{
    m_ui->setupUi(this);
    setWindowTitle(ctx.LangText(Text::ResultTitle));
    setAccessibleName(ctx.LangText(Text::ResultAccessibleName));
    // Ties each caption to its value label and text id, so the loop below gives every row the same
    // setup.
    const struct
    {
        QLabel* label;
        QLabel* value;
        Text text;
    } rows[] = {
        {m_ui->signerLabel, m_ui->signer, Text::SignerLabel},
        {m_ui->keyIdLabel, m_ui->keyId, Text::KeyIdLabel},
        {m_ui->fingerprintLabel, m_ui->fingerprint, Text::FingerprintLabel},
        {m_ui->subkeyLabel, m_ui->subkey, Text::SubkeyLabel},
        {m_ui->signedOnLabel, m_ui->signedOn, Text::SignedOnLabel},
        {m_ui->integrityLabel, m_ui->integrity, Text::IntegrityLabel},
    };
    for (const auto& row : rows) {
        row.label->setText(ctx.LangText(row.text));
        // A mnemonic in the caption then moves focus to the value.
        row.label->setBuddy(row.value);
        // Outside text is never read as markup, and can be selected and read by keyboard.
        row.value->setTextFormat(Qt::PlainText);
        row.value->setWordWrap(true);
        row.value->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
        // Together with keyboard selection, this lets Tab reach each value so its text can be
        // selected without a mouse.
        row.value->setFocusPolicy(Qt::StrongFocus);
        row.value->setAccessibleName(ctx.LangText(row.text));
    }
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Key ids and fingerprints use the system's fixed-width font, so their hex groups line up.
    for (QLabel* hex : {m_ui->fingerprint, m_ui->subkey, m_ui->keyId}) {
        hex->setFont(mono);
        hex->setWordWrap(false); // ten groups of four read as one line
    }
    setMinimumWidth(560);
    QFont bold = m_ui->stateLine->font();
    bold.setBold(true);
    // For example, a 10 pt font becomes 11.5 pt.
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    m_ui->stateLine->setFont(bold);

    m_ui->copyDetails->setText(ctx.LangText(Text::CopyDetails));
    m_ui->lookUpKey->setText(ctx.LangText(Text::LookUpKey));
    m_ui->closeButton->setText(ctx.LangText(Text::Close));
    connect(m_ui->copyDetails, &QPushButton::clicked, this, &ResultPanel::copyDetails);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &QDialog::close);
    // The button is hidden whenever m_missingKey is empty, and this guard also covers a panel
    // whose onLookUp was never set.
    connect(m_ui->lookUpKey, &QPushButton::clicked, this, [this] {
        if (onLookUp && !m_missingKey.isEmpty())
            onLookUp(m_missingKey);
    });
}

ResultPanel::~ResultPanel() = default;

void ResultPanel::showFacts(const ResultFacts& facts, Verdict verdict)
{
    m_verdict = verdict;
    // Cleared first so that a key from the previous result never outlives it.
    m_missingKey.clear();
    const std::optional<SignatureFacts> sig = DecidingSignature(facts);

    QString style;
    QString state;
    // Returns the text and fills the style and the accessible name through the pointers.
    m_ui->stateLine->setText(ResultStateLine(m_ctx, facts, verdict, &style, &state));
    m_ui->stateLine->setStyleSheet(style);
    m_ui->stateLine->setAccessibleName(state);

    // An empty text hides the whole form row, and the label is emptied too, which detailsText
    // relies on.
    auto row = [this](QLabel* value, const QString& text) {
        m_ui->details->setRowVisible(value, !text.isEmpty());
        value->setText(text);
    };
    // A fingerprint in the facts means the signing key was found.
    const bool known = sig && !sig->fingerprint.isEmpty();
    row(m_ui->signer, sig ? InertText(sig->userId) : QString());
    // A missing key is named by the id the signature carries; a full fingerprint shows below.
    row(m_ui->keyId,
        sig && !known && !IsFingerprint(sig->keyId) ? InertText(sig->keyId) : QString());
    // Takes the found key's fingerprint, or else a key id that is itself 40 hex digits. For
    // example, a 16-digit id with no fingerprint goes to the key id row above and an empty string
    // is passed here.
    row(m_ui->fingerprint,
        sig ? GroupedFingerprint(known ? sig->fingerprint
                                       : (IsFingerprint(sig->keyId) ? sig->keyId : QString()))
            : QString());
    row(m_ui->subkey, sig ? GroupedFingerprint(sig->subkey) : QString());
    QString date;
    // Always shown in UTC with a fixed format, so copied details do not depend on the local time
    // zone. An invalid time shows the unknown-date text rather than hiding the row.
    if (sig)
        date = sig->created.isValid()
                   ? sig->created.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
                   : m_ctx.LangText(Text::UnknownDate);
    row(m_ui->signedOn, date);
    QString integrity;
    // Shown only for an encrypted message whose facts say something about integrity: true gives
    // yes, false with legacy gives the legacy text, and false otherwise gives no.
    if (facts.encrypted && facts.integrity)
        integrity = m_ctx.LangText(*facts.integrity ? Text::IntegrityYes
                                   : facts.legacy   ? Text::LegacyNoIntegrity
                                                    : Text::IntegrityNo);
    row(m_ui->integrity, integrity);
    // Comparing the optional with false holds only when it is set and false. Every other case
    // resets the style so no red is left from the previous result.
    m_ui->integrity->setStyleSheet(
        facts.integrity == false ? QStringLiteral("color:#b3161b; font-weight:bold;") : QString());

    // Only an unknown-key verdict with a deciding signature offers a look-up, and it uses the id
    // the signature carries.
    if (verdict == Verdict::UnknownKey && sig)
        m_missingKey = sig->keyId;
    m_ui->lookUpKey->setVisible(!m_missingKey.isEmpty());
    // Fit the rows shown now, also when the last result had more of them.
    layout()->activate();
    // Keeps the width and takes the new height, so the window also shrinks.
    resize(width(), sizeHint().height());
}

QString ResultPanel::detailsText() const
{
    // Starts with the state line, symbol included, then adds "caption value" for each row that has
    // text. The rows here must match the constructor's table.
    QStringList lines{m_ui->stateLine->text()};
    const QLabel* rows[][2] = {
        {m_ui->signerLabel, m_ui->signer},           {m_ui->keyIdLabel, m_ui->keyId},
        {m_ui->fingerprintLabel, m_ui->fingerprint}, {m_ui->subkeyLabel, m_ui->subkey},
        {m_ui->signedOnLabel, m_ui->signedOn},       {m_ui->integrityLabel, m_ui->integrity},
    };
    for (const auto& r : rows)
        if (!r[1]->text().isEmpty())
            lines << r[0]->text() + QLatin1Char(' ') + r[1]->text();
    return lines.join(QLatin1Char('\n'));
}

void ResultPanel::copyDetails()
{
    // Without a clipboard in the context, the button does nothing.
    if (m_ctx.clipboard)
        m_ctx.clipboard->setText(detailsText());
}

// Starts from the verdict's look. A no-integrity refusal overrides both look and text with red
// decryption-failed. A failed decryption with no deciding signature keeps the failed look but says
// decryption failed. The two outputs are optional.
QString ResultStateLine(AppContext& ctx, const ResultFacts& facts, Verdict verdict, QString* style,
                        QString* accessibleName)
{
    StateLook look = LookOf(verdict);
    QString state = ctx.LangText(look.text);
    if (facts.refused == QLatin1String("no-integrity")) {
        // The refusal wins over any verdict, including a good signature.
        look = {Text::IntegrityNo, "\u2716", Red};
        state = ctx.LangText(Text::DecryptionFailed) + QStringLiteral(": ") +
                ctx.LangText(Text::IntegrityNo);
    } else if (verdict == Verdict::Failed && !DecidingSignature(facts) &&
               facts.operation == QLatin1String("decrypt")) {
        state = ctx.LangText(Text::DecryptionFailed);
    }
    // A PGP 2.x signature's verdict always comes with what it is worth; a good one is never
    // shown as today's certified green.
    const std::optional<SignatureFacts> deciding = DecidingSignature(facts);
    // Only Certified changes colour and symbol; every other verdict keeps its own look. The note
    // goes on a second line of the same state text.
    if (deciding && deciding->legacy && (IsGoodSignature(verdict) || verdict == Verdict::Bad)) {
        if (verdict == Verdict::Certified)
            look = {look.text, "\u26A0", Amber};
        state += QLatin1Char('\n') + ctx.LangText(Text::LegacySignatureNote);
    }
    if (style)
        *style = QString::fromLatin1(look.style);
    if (accessibleName)
        *accessibleName = state;
    // The mark is a UTF-8 literal, hence fromUtf8; the result is the symbol, a blank and the state
    // text.
    return QString::fromUtf8(look.mark) + QLatin1Char(' ') + state;
}

ResultPanel* ShowResultPanel(AppContext& ctx, const ResultFacts& facts, int exitStatus,
                             std::function<void()> recheck)
{
    // A window made for another context would read texts and send look-ups through that context,
    // so it is replaced.
    if (g_panel && &g_panel->context() != &ctx)
        delete g_panel;
    if (!g_panel) {
        // Kept above the program's window: while PGP's terminal has the focus no window of the
        // program is active, and a window without a parent can open behind the main window.
        QWidget* parent = QApplication::activeWindow();
        if (!parent) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->isVisible() && !qobject_cast<QDialog*>(top) &&
                    top->windowType() == Qt::Window) {
                    parent = top;
                    break;
                }
            }
        }
        g_panel = new ResultPanel(ctx, parent);
        // The window lives no longer than the context it reads its texts from.
        ResultPanel* made = g_panel;
        // The raw pointer is captured because g_panel may later point to another window. With made
        // as the receiver, the connection also goes away when the window is deleted first.
        QObject::connect(&ctx, &QObject::destroyed, made, [made] { delete made; });
    }
    ResultPanel* panel = g_panel;
    // The verdict comes from the facts together with PGP's exit status.
    panel->showFacts(facts, DecideVerdict(facts, exitStatus));
    // Set again on every show, so recheck belongs to the latest caller. A failed look-up shows its
    // error and skips both the notice and recheck.
    panel->onLookUp = [&ctx, recheck](const QString& key) {
        QString error;
        QString notice;
        if (!LookUpAndAddKey(ctx, key, &error, &notice)) {
            ctx.prompts->message(error);
            return;
        }
        if (!notice.isEmpty())
            ctx.prompts->message(notice);
        if (recheck)
            recheck();
    };
    // Raised and activated on every call, so a reused window also comes to the front.
    panel->show();
    panel->raise();
    panel->activateWindow();
    return panel;
}

ResultPanel* CurrentResultPanel()
{
    // Null when no window was made or it has been deleted.
    return g_panel;
}

} // namespace tolvane
