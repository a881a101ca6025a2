#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

class QMenu;
class QWidget;

namespace tolvane {

class AppContext;

// The input file list's popup menu: shell window, delete, rename, and the two signature checks.
// Each command is a public slot acting on the file last given to popup() or setSelection(), so
// it can run without the menu being shown; the menu's items trigger these slots.
class FileMenu : public QObject
{
    Q_OBJECT
public:
    FileMenu(AppContext& ctx, QWidget* parentWindow);
    ~FileMenu() override;

    // Shows the menu at a screen position for the file selected in the list (its directory and
    // name; the name may be empty when nothing is selected) and runs the chosen command.
    void popup(const QPoint& globalPos, const QString& directory, const QString& fileName);

    // The file the commands act on; the directory gets a trailing '/'.
    void setSelection(const QString& directory, const QString& fileName);
    QString directory() const { return m_directory; }
    QString fileName() const { return m_fileName; }

    // The menu "filemenu" with its items dos, Delete, rename, checkdetachedsignature, checksig.
    QMenu* menu() const { return m_menu; }

    // The shell window's program: Setting::ShellProgram when a file exists there, else $SHELL, else
    // /bin/sh.
    static QString ShellProgram(const QString& configured);

public slots:
    // The entries' captions in the language loaded now: the menu is made with its page,
    // before start-up has read the language file.
    void applyCaptions();
    void dos();
    void deleteFile();
    void rename();
    void checkdetachedsignature();
    void checksig();

signals:
    // A file was deleted or renamed: the file list should be read again.
    void filesChanged();

private:
    AppContext& m_ctx;
    QWidget* m_parent;
    QMenu* m_menu;
    QString m_directory;
    QString m_fileName;
};

} // namespace tolvane
