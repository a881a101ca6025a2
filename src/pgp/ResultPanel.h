#pragma once

// The result window of a decryption or signature check. It shows only what the facts file says,
// as plain text in labels of its own: no message content is ever drawn into it, and what a user
// ID holds is shown inert (control and bidirectional characters escaped).

#include "base/ResultFacts.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class ResultPanel;
}

namespace tolvane {

class AppContext;

class ResultPanel : public QDialog
{
    Q_OBJECT
public:
    explicit ResultPanel(AppContext& ctx, QWidget* parent = nullptr);
    ~ResultPanel() override;

    void showFacts(const ResultFacts& facts, Verdict verdict);
    Verdict verdict() const { return m_verdict; }
    // The state line and every shown field, one per line: what "Copy details" copies.
    QString detailsText() const;
    AppContext& context() const { return m_ctx; }

    // Runs when the user asks to look the missing key up (the button shows only then).
    std::function<void(const QString& key)> onLookUp;

private:
    void copyDetails();

    AppContext& m_ctx;
    std::unique_ptr<Ui::ResultPanel> m_ui;
    Verdict m_verdict = Verdict::Failed;
    QString m_missingKey;
};

// The coloured state line of these facts and this verdict: its text (with its symbol) and its
// style sheet. What the result window and the package viewer show.
QString ResultStateLine(AppContext& ctx, const ResultFacts& facts, Verdict verdict, QString* style,
                        QString* accessibleName = nullptr);

// The program's one result window, filled with these facts, shown and raised (not modal).
// recheck, when given, runs after a looked-up key was added.
ResultPanel* ShowResultPanel(AppContext& ctx, const ResultFacts& facts, int exitStatus,
                             std::function<void()> recheck = {});
// The result window when one exists.
ResultPanel* CurrentResultPanel();

} // namespace tolvane
