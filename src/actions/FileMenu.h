#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

class QWidget;

namespace tolvane {

class AppContext;

// The input file list's popup menu: shell window, delete, rename, and the two signature checks.
class FileMenu : public QObject
{
    Q_OBJECT
public:
    FileMenu(AppContext& ctx, QWidget* parentWindow);

    // Shows the menu at a screen position for the file selected in the list (its directory and
    // name; the name may be empty when nothing is selected) and runs the chosen command.
    void popup(const QPoint& globalPos, const QString& sDirectory, const QString& sFileName);

signals:
    // A file was deleted or renamed: the file list should be read again.
    void filesChanged();

private:
    AppContext& m_ctx;
    QWidget* m_parent;
};

} // namespace tolvane
