#pragma once

// The input file browser of the Actions page: a drive chooser (the file-system root, the home
// folder and the mounted volumes), a directory tree and a file list filtered by patterns.

#include <QFileSystemWatcher>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRegularExpression>
#include <QString>
#include <QTimer>

#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;

namespace tolvane {

class AppContext;

// One entry of the drive chooser.
struct DriveEntry
{
    QString label;
    QString root; // absolute, without a trailing '/' except for "/" itself
};

// The places a user starts from on this system: "/", the home folder, and the mounted volumes
// that hold user files (disks, removable media, network shares), in that order.
std::vector<DriveEntry> BrowserDrives();

// The entry whose root is the longest directory prefix of path; -1 when none is.
int DriveIndexForPath(const std::vector<DriveEntry>& drives, const QString& path);

// The file list's patterns from the pattern box: separated by ';' or blanks; "*.*" means every
// file, as it always has. An empty box means every file. nullopt when a pattern is invalid.
std::optional<QList<QRegularExpression>> ParseFilePatterns(const QString& text);

// A directory and a file name with exactly one '/' between them.
QString JoinDirAndName(const QString& directory, const QString& name);

class InputBrowser : public QObject
{
    Q_OBJECT
public:
    InputBrowser(AppContext& ctx, QComboBox* drive, QTreeWidget* dirs, QListWidget* files,
                 QLineEdit* pattern, QObject* parent = nullptr);

    // Points the drive chooser, the directory tree and the file list at a directory, each on
    // its own; a directory that does not exist leaves them where they are.
    void setStartDirectory(const QString& directory);
    // Moves the directory tree (and so the file list) to a directory; false when it cannot be
    // read.
    bool setDirectory(const QString& directory);
    // Shows the file's directory and makes the file the list's current entry, as a click
    // would. False when the file is not in the list (the pattern hides it).
    bool selectFile(const QString& path);
    // The directory the file list shows.
    QString directory() const { return m_fileDir; }
    QString selectedFileName() const;
    // Reads the file list again from disk.
    void refresh();
    // The drive entries on offer (fixed when the browser is made).
    const std::vector<DriveEntry>& drives() const { return m_drives; }

signals:
    // The user picked a file in the list (click or keyboard): its full path.
    void fileClicked(const QString& path);
    // The user asked for the file menu, at a screen position.
    void fileMenuRequested(const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onDriveChanged(int index);
    void onDirectoryItemChanged(QTreeWidgetItem* current);
    void onDirectoryItemExpanded(QTreeWidgetItem* item);
    void onPatternChanged(const QString& text);
    void onFileCurrentChanged(QListWidgetItem* current);
    void onFileClicked(QListWidgetItem* item);
    void fillChildren(QTreeWidgetItem* item);
    QTreeWidgetItem* makeDirItem(const QString& path, const QString& name);
    void showDirectoryTree(int driveIndex, const QString& directory);
    void showFiles(const QString& directory);

    AppContext& m_ctx;
    QComboBox* m_drive;
    QTreeWidget* m_dirs;
    QListWidget* m_files;
    QLineEdit* m_pattern;
    std::vector<DriveEntry> m_drives;
    std::vector<QString> m_lastDirOfDrive;
    int m_driveIndex = -1;
    QString m_fileDir;
    QList<QRegularExpression> m_patterns;
    QIcon m_dirIcon;
    bool m_quiet = false; // set while the program itself moves a list
    // The shown folder is watched: files and folders made, renamed or removed by PGP or anyone
    // show without choosing the drive again. Changes come in bursts: one update after a pause.
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_changeDelay = nullptr;
    void onShownFolderChanged();
};

} // namespace tolvane
