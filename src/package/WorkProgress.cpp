/*
 * Reports long work in a modal progress dialog that is created only once ShowAfterMs have passed
 * and the work is not yet done. Until then, update only processes events other than user input.
 * Each update scales done against total onto Steps, processes pending events and reports whether
 * Cancel was pressed.
 */
#include "WorkProgress.h"

#include "platform/Prompts.h"

#include <QApplication>
#include <QProgressDialog>
#include <QScreen>

namespace tolvane::package {

namespace {
// Work that ends sooner than this shows no window.
constexpr int ShowAfterMs = 400;
// This is the dialog's range: done 3 of total 8 gives int(0.375 * 1000) = 375.
constexpr int Steps = 1000;
} // namespace

WorkProgress::WorkProgress(QWidget* parent, QString label)
    : m_parent(parent), m_label(std::move(label))
{
    m_since.start();
}

WorkProgress::~WorkProgress()
{
    // QPointer gives null once the dialog has died with its parent window, and deleting null does
    // nothing.
    delete m_dialog.data();
}

void WorkProgress::setLabel(const QString& label)
{
    m_label = label;
    if (m_dialog)
        m_dialog->setLabelText(label);
}

bool WorkProgress::update(qint64 done, qint64 total)
{
    if (!m_dialog && m_since.elapsed() >= ShowAfterMs && done < total) {
        m_dialog = new QProgressDialog(m_label, QProgressDialog::tr("Cancel"), 0, Steps,
                                       m_parent ? m_parent->window() : nullptr);
        m_dialog->setObjectName(QStringLiteral("workprogress"));
        m_dialog->setWindowTitle(ProgramTitle());
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setMinimumWidth(420);
        m_dialog->show();
    }
    if (m_dialog) {
        if (m_dialog->wasCanceled())
            return false;
        const int value = total > 0 ? int(double(done) / double(total) * Steps) : 0;
        m_dialog->setValue(std::clamp(value, 0, Steps));
    }
    // Until the modal window stands, input waits, so that nothing starts on the same files.
    QCoreApplication::processEvents(m_dialog ? QEventLoop::AllEvents
                                             : QEventLoop::ExcludeUserInputEvents);
    return !(m_dialog && m_dialog->wasCanceled());
}

} // namespace tolvane::package
