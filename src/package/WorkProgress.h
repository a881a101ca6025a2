#pragma once

#include "platform/WindowHelpers.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;

namespace tolvane::package {

// Progress of a long encode or decode: a progress window appears once the work has taken a
// moment, and the program's windows keep processing events (repaint, move) between chunks.
// The window is modal, so nothing else is started on the files being written.
class WorkProgress
{
public:
    WorkProgress(QWidget* parent, QString label);
    ~WorkProgress();
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    void setLabel(const QString& label);
    // False when the user pressed Cancel.
    bool update(qint64 done, qint64 total);

private:
    QWidget* m_parent;
    QString m_label;
    QElapsedTimer m_since;
    QPointer<QProgressDialog> m_dialog;
};

using tolvane::CenterForm;
using tolvane::SetBusyPointer;
using tolvane::SetNormalPointer;

} // namespace tolvane::package
