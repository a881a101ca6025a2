/*
 * Lets the user pick an input file with three controls: a drive chooser, a folder tree filled as
 * it is expanded, and a file list filtered by wildcard patterns. setDirectory picks the drive
 * whose root holds the path, rebuilds the tree down to that folder and lists its files. showFiles
 * watches only the shown folder, and a change there relists it 100 ms later. m_quiet is raised
 * whenever the code itself changes a control, so the change signals it causes are not taken as the
 * user's choice; each real choice of a file emits fileClicked with the full path.
 */
#include "InputBrowser.h"

#include "base/AppContext.h"
#include "platform/Icons.h"
#include "platform/Prompts.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QStorageInfo>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

namespace tolvane {

namespace {

// PathRole holds a tree item's full path. FilledRole says whether its subfolders have been listed,
// so fillChildren reads each folder only once.
constexpr int PathRole = Qt::UserRole;
constexpr int FilledRole = Qt::UserRole + 1;

// Absolute, with "." and ".." resolved and no trailing slash, so paths compare as plain strings:
// "/home/u/../u/" becomes "/home/u".
QString CleanDirectory(const QString& path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

// Exact match on the filesystem type name. Volumes of these types are listed even though their
// device is not under /dev/.
bool IsNetworkFileSystem(const QByteArray& type)
{
    static const QByteArray types[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs"};
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

// Mount points of the system itself, which hold no user files.
bool IsSystemMount(const QString& root)
{
    // A root is a system mount when it equals a prefix or lies below one: "/var" and "/var/lib"
    // match, "/variant" does not.
    static const char* const prefixes[] = {"/boot", "/snap", "/usr", "/etc", "/proc", "/sys",
                                           "/dev",  "/var",  "/opt", "/srv", "/tmp"};
    // Everything below /run/ counts as system except the /run/media/ tree, whose volumes stay
    // listed.
    if (root.startsWith(QLatin1String("/run/")) && !root.startsWith(QLatin1String("/run/media/")))
        return true;
    for (const char* prefix : prefixes) {
        const QLatin1String p(prefix);
        if (root == p || root.startsWith(p + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace

// Order: "/" first, then the home folder unless it is "/", then other volumes sorted by root. A
// volume is kept only when it is valid and ready, is an existing folder other than "/" or home,
// and is not a system mount. It must also sit on a /dev/ device other than a loop device, or on a
// network filesystem.
std::vector<DriveEntry> BrowserDrives()
{
    std::vector<DriveEntry> drives;
    drives.push_back({QStringLiteral("/"), QStringLiteral("/")});
    const QString home = CleanDirectory(QDir::homePath());
    if (home != QLatin1String("/"))
        drives.push_back({home, home});

    std::vector<DriveEntry> volumes;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const QString root = CleanDirectory(volume.rootPath());
        if (root == QLatin1String("/") || root == home || IsSystemMount(root) ||
            !QFileInfo(root).isDir())
            continue;
        const QByteArray device = volume.device();
        const bool disk = device.startsWith("/dev/") && !device.startsWith("/dev/loop");
        if (!disk && !IsNetworkFileSystem(volume.fileSystemType()))
            continue;
        QString label = root;
        const QString name = volume.name();
        // The name is added only when it differs from the folder's own: "/media/usb" named "usb"
        // stays "/media/usb", while named "Backup" it becomes "/media/usb  (Backup)".
        if (!name.isEmpty() && name != QFileInfo(root).fileName())
            label += QStringLiteral("  (") + name + QLatin1Char(')');
        volumes.push_back({label, root});
    }
    std::sort(volumes.begin(), volumes.end(),
              [](const DriveEntry& a, const DriveEntry& b) { return a.root < b.root; });
    // Checked against the growing list, so several mounts on one root give a single entry.
    for (const DriveEntry& v : volumes) {
        if (std::none_of(drives.begin(), drives.end(),
                         [&](const DriveEntry& d) { return d.root == v.root; }))
            drives.push_back(v);
    }
    return drives;
}

// Index of the drive with the longest root holding path, or -1. With roots "/", "/home/u" and
// "/home/u/mnt", "/home/u/mnt/x" picks the third. "/home/uv" matches only "/", because a root must
// end the path or be followed by "/".
int DriveIndexForPath(const std::vector<DriveEntry>& drives, const QString& path)
{
    int best = -1;
    qsizetype bestLength = -1;
    for (size_t i = 0; i < drives.size(); ++i) {
        const QString& root = drives[i].root;
        const bool inside = root == QLatin1String("/")
                                ? path.startsWith(QLatin1Char('/'))
                                : (path == root || path.startsWith(root + QLatin1Char('/')));
        if (inside && root.size() > bestLength) {
            best = int(i);
            bestLength = root.size();
        }
    }
    return best;
}

// Separators are ";", space and tab through CR; runs of them make no empty parts. "*.txt; *.PDF"
// gives two case-insensitive patterns, matching "a.txt" and "b.pdf". Returns nullopt when any
// pattern fails to compile.
std::optional<QList<QRegularExpression>> ParseFilePatterns(const QString& text)
{
    // Split on ";" and blanks by hand: a separator expression would be compiled while the
    // window is built.
    QStringList parts;
    QString part;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == ';' || u == ' ' || (u >= '\t' && u <= '\r')) {
            if (!part.isEmpty())
                parts << std::exchange(part, QString());
        } else {
            part += c;
        }
    }
    if (!part.isEmpty())
        parts << part;
    // Blank text lists every file.
    if (parts.isEmpty())
        parts << QStringLiteral("*");
    QList<QRegularExpression> patterns;
    for (QString part : parts) {
        // "*.*" means every file, so names without a dot are listed as well.
        if (part == QLatin1String("*.*"))
            part = QStringLiteral("*");
        QRegularExpression re(QRegularExpression::wildcardToRegularExpression(part),
                              QRegularExpression::CaseInsensitiveOption);
        if (!re.isValid())
            return std::nullopt;
        patterns << re;
    }
    return patterns;
}

// Adds a slash only when directory lacks one: "/" with "a" gives "/a", and "/home/u" with "a"
// gives "/home/u/a".
QString JoinDirAndName(const QString& directory, const QString& name)
{
    if (directory.endsWith(QLatin1Char('/')))
        return directory + name;
    return directory + QLatin1Char('/') + name;
}

InputBrowser::InputBrowser(AppContext& ctx, QComboBox* drive, QTreeWidget* dirs, QListWidget* files,
                           QLineEdit* pattern, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_drive(drive), m_dirs(dirs), m_files(files), m_pattern(pattern),
      m_drives(BrowserDrives())
{
    const QString home = CleanDirectory(QDir::homePath());
    // Quiet while filling: the first addItem makes the chooser current at index 0, and
    // onDriveChanged must not build a tree before the rest is set up.
    m_quiet = true;
    for (const DriveEntry& drive : m_drives) {
        const QIcon icon = Icon(drive.root == home ? ProgramIcon::Home : ProgramIcon::Drive);
        m_drive->addItem(icon, drive.label, drive.root);
    }
    // One remembered folder per drive, at the drive's index. An empty slot means the drive's root.
    m_lastDirOfDrive.resize(m_drives.size());
    m_quiet = false;

    // One icon for every folder: looking it up per item costs more than listing the folder.
    m_dirIcon = Icon(ProgramIcon::Folder);
    m_dirs->setUniformRowHeights(true);
    // Read without a check: the box's starting text must parse.
    m_patterns = *ParseFilePatterns(m_pattern->text());
    m_files->setSelectionMode(QAbstractItemView::SingleSelection);
    m_files->setSortingEnabled(false);
    // Right presses are caught here, before the list acts on them (see eventFilter).
    m_files->viewport()->installEventFilter(this);

    connect(m_drive, &QComboBox::currentIndexChanged, this, &InputBrowser::onDriveChanged);
    connect(
        m_dirs, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem* current, QTreeWidgetItem*) { onDirectoryItemChanged(current); });
    connect(m_dirs, &QTreeWidget::itemExpanded, this, &InputBrowser::onDirectoryItemExpanded);
    connect(m_pattern, &QLineEdit::textChanged, this, &InputBrowser::onPatternChanged);
    connect(m_files, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* current, QListWidgetItem*) { onFileCurrentChanged(current); });
    connect(m_files, &QListWidget::itemClicked, this, &InputBrowser::onFileClicked);
    // A double click relists the shown folder.
    connect(m_files, &QListWidget::itemDoubleClicked, this, [this] { refresh(); });
    connect(m_files, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        emit fileMenuRequested(m_files->viewport()->mapToGlobal(pos));
    });

    // Each change restarts the single-shot timer, so a burst of changes relists the folder once,
    // 100 ms after the last.
    m_watcher = new QFileSystemWatcher(this);
    m_changeDelay = new QTimer(this);
    m_changeDelay->setSingleShot(true);
    m_changeDelay->setInterval(100);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_changeDelay,
            qOverload<>(&QTimer::start));
    connect(m_changeDelay, &QTimer::timeout, this, &InputBrowser::onShownFolderChanged);

    // Until start-up names a start directory, show the home folder.
    setStartDirectory(QDir::homePath());
}

void InputBrowser::onShownFolderChanged()
{
    // No folder shown yet: nothing to relist.
    if (m_fileDir.isEmpty())
        return;
    if (!QFileInfo(m_fileDir).isDir()) {
        // The folder itself went: show the nearest one still there.
        QString up = m_fileDir;
        // Climbs to the nearest existing parent. It stops empty when path() returns the path
        // unchanged, so the loop ends: if "/a/b/c" is deleted, "/a/b" is tried, then "/a".
        while (!up.isEmpty() && !QFileInfo(up).isDir())
            up = QFileInfo(up).path() == up ? QString() : QFileInfo(up).path();
        if (!up.isEmpty())
            setDirectory(up);
        return;
    }
    // Its subfolders in the tree, when they changed; then the file list (selection kept).
    QTreeWidgetItem* item = m_dirs->currentItem();
    // Compared only when the current item is the shown folder and already filled. The fresh
    // listing uses fillChildren's filter and sort, so equal lists mean no subfolder changed.
    if (item && item->data(0, PathRole).toString() == m_fileDir &&
        item->data(0, FilledRole).toBool()) {
        QStringList shown;
        for (int i = 0; i < item->childCount(); ++i)
            shown << item->child(i)->text(0);
        const QStringList now = QDir(m_fileDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                          QDir::Name | QDir::IgnoreCase);
        if (shown != now) {
            // FilledRole is cleared first because fillChildren returns early on a filled item. The
            // rebuild is quiet so it does not count as the user's choice.
            m_quiet = true;
            qDeleteAll(item->takeChildren());
            item->setData(0, FilledRole, false);
            fillChildren(item);
            item->setExpanded(true);
            m_quiet = false;
        }
    }
    showFiles(m_fileDir);
}

void InputBrowser::setStartDirectory(const QString& directory)
{
    // An empty name or a missing folder leaves the current view as it is.
    if (directory.isEmpty() || !QFileInfo(directory).isDir())
        return;
    // Start-up names the folder already shown as often as not: no need to list it twice.
    if (CleanDirectory(directory) == m_fileDir)
        return;
    setDirectory(directory);
}

bool InputBrowser::setDirectory(const QString& directory)
{
    // False when the path is not a readable folder or lies under no drive. The chooser is switched
    // quietly so onDriveChanged does not build the tree a second time.
    const QString path = CleanDirectory(directory);
    const QFileInfo info(path);
    if (!info.isDir() || !info.isReadable())
        return false;
    const int drive = DriveIndexForPath(m_drives, path);
    if (drive < 0)
        return false;
    if (drive != m_drive->currentIndex()) {
        m_quiet = true;
        m_drive->setCurrentIndex(drive);
        m_quiet = false;
    }
    showDirectoryTree(drive, path);
    return true;
}

// False when the folder cannot be shown or the name is not listed, for example because the
// patterns filter it out. Otherwise the file becomes current and selected, and fileClicked is
// emitted with its full path.
bool InputBrowser::selectFile(const QString& path)
{
    const QFileInfo info(path);
    if (!setDirectory(info.absolutePath()))
        return false;
    const auto found = m_files->findItems(info.fileName(), Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    m_files->setCurrentItem(found.first());
    found.first()->setSelected(true);
    emit fileClicked(JoinDirAndName(m_fileDir, found.first()->text()));
    return true;
}

// Empty unless the current item is also selected.
QString InputBrowser::selectedFileName() const
{
    const QListWidgetItem* item = m_files->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

void InputBrowser::refresh()
{
    showFiles(m_fileDir);
}

void InputBrowser::onDriveChanged(int index)
{
    if (m_quiet || index < 0 || index >= int(m_drives.size()))
        return;
    const QString root = m_drives[size_t(index)].root;
    // Returns to the folder last shown on this drive while it exists; otherwise the drive's root.
    QString target = m_lastDirOfDrive[size_t(index)];
    if (target.isEmpty() || !QFileInfo(target).isDir())
        target = root;
    const QFileInfo info(target);
    // The chooser is put back quietly to m_driveIndex, the drive still shown in the tree.
    if (!info.isDir() || !info.isReadable()) {
        // A drive that cannot be read: say so and stay where we were.
        m_ctx.prompts->message(m_ctx.LangText(Text::ErrorOccurred) + QStringLiteral("\r\n\r\n") +
                               root);
        m_quiet = true;
        m_drive->setCurrentIndex(m_driveIndex);
        m_quiet = false;
        return;
    }
    showDirectoryTree(index, target);
}

// New items show an expand mark before their folder is read, so any folder can be opened.
// fillChildren hides the mark when it finds no subfolders.
QTreeWidgetItem* InputBrowser::makeDirItem(const QString& path, const QString& name)
{
    auto* item = new QTreeWidgetItem(QStringList{name});
    item->setData(0, PathRole, path);
    item->setData(0, FilledRole, false);
    item->setIcon(0, m_dirIcon);
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

// Subfolders sorted by name ignoring case. Hidden folders are left out, since the filter does not
// ask for them.
void InputBrowser::fillChildren(QTreeWidgetItem* item)
{
    if (item->data(0, FilledRole).toBool())
        return;
    item->setData(0, FilledRole, true);
    const QString path = item->data(0, PathRole).toString();
    const QStringList names =
        QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names)
        item->addChild(makeDirItem(JoinDirAndName(path, name), name));
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// directory must lie under the drive's root: the text after the root's length is split into names.
// Root "/home/u" with "/home/u/docs/x" walks "docs", then "x", filling and expanding each level on
// the way.
void InputBrowser::showDirectoryTree(int driveIndex, const QString& directory)
{
    const QString root = m_drives[size_t(driveIndex)].root;
    m_quiet = true;
    m_dirs->clear();
    // The drive chooser shows where the tree starts; the tree names the folder itself.
    const QString rootName = root == QLatin1String("/") ? root : QFileInfo(root).fileName();
    QTreeWidgetItem* item = makeDirItem(root, rootName);
    item->setToolTip(0, root);
    m_dirs->addTopLevelItem(item);
    QString rest = directory.mid(root.size());
    const QStringList parts = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        fillChildren(item);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount(); ++i) {
            if (item->child(i)->text(0) == part) {
                next = item->child(i);
                break;
            }
        }
        if (!next) {
            // A hidden folder is not listed, but may still be where the user works.
            next = makeDirItem(JoinDirAndName(item->data(0, PathRole).toString(), part), part);
            item->addChild(next);
        }
        item->setExpanded(true);
        item = next;
    }
    fillChildren(item);
    item->setExpanded(true);
    m_quiet = false;
    // Set after the quiet build, so onDirectoryItemChanged stores the folder for this drive.
    m_driveIndex = driveIndex;
    m_dirs->setCurrentItem(item);
    m_dirs->scrollToItem(item);
    // setCurrentItem does not signal when the item was already current.
    if (m_fileDir != directory)
        onDirectoryItemChanged(item);
}

void InputBrowser::onDirectoryItemExpanded(QTreeWidgetItem* item)
{
    fillChildren(item);
}

void InputBrowser::onDirectoryItemChanged(QTreeWidgetItem* current)
{
    if (m_quiet || !current)
        return;
    const QString path = current->data(0, PathRole).toString();
    // Remembered for onDriveChanged, which returns here when the drive is chosen again.
    if (m_driveIndex >= 0)
        m_lastDirOfDrive[size_t(m_driveIndex)] = path;
    showFiles(path);
}

void InputBrowser::onPatternChanged(const QString& text)
{
    const auto patterns = ParseFilePatterns(text);
    if (!patterns)
        return; // keep the last good list
    m_patterns = *patterns;
    refresh();
}

// Lists readable files, system entries included and hidden ones left out, that match any pattern.
// The selection is kept by name across the relisting. Quiet throughout, so clearing the list and
// restoring the current item emit no fileClicked.
void InputBrowser::showFiles(const QString& directory)
{
    const QString keep = selectedFileName();
    m_quiet = true;
    m_fileDir = directory;
    // The watch is replaced only when it is not already on this folder alone, so a refresh keeps
    // it.
    if (m_watcher && m_watcher->directories() != QStringList{directory}) {
        if (!m_watcher->directories().isEmpty())
            m_watcher->removePaths(m_watcher->directories());
        if (!directory.isEmpty())
            m_watcher->addPath(directory);
    }
    m_files->clear();
    if (!directory.isEmpty()) {
        const QStringList names = QDir(directory).entryList(QDir::Files | QDir::NoDotAndDotDot |
                                                                QDir::Readable | QDir::System,
                                                            QDir::Name | QDir::IgnoreCase);
        for (const QString& name : names) {
            const bool match = std::any_of(
                m_patterns.cbegin(), m_patterns.cend(),
                [&](const QRegularExpression& re) { return re.match(name).hasMatch(); });
            if (match)
                m_files->addItem(name);
        }
        if (!keep.isEmpty()) {
            const auto found = m_files->findItems(keep, Qt::MatchExactly);
            if (!found.isEmpty())
                m_files->setCurrentItem(found.first());
        }
    }
    m_quiet = false;
}

void InputBrowser::onFileCurrentChanged(QListWidgetItem* current)
{
    // Quiet changes are ignored. Any other change of current item, by keys or by pointer, emits
    // the file.
    if (m_quiet || !current)
        return;
    emit fileClicked(JoinDirAndName(m_fileDir, current->text()));
}

void InputBrowser::onFileClicked(QListWidgetItem* item)
{
    // Emits even when the clicked item was already current, a case in which currentItemChanged
    // stays silent.
    if (item)
        emit fileClicked(JoinDirAndName(m_fileDir, item->text()));
}

bool InputBrowser::eventFilter(QObject* watched, QEvent* event)
{
    // A right press selects the file under the pointer for the menu without taking it as the
    // input: only a left click does that.
    if (watched == m_files->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            if (QListWidgetItem* item = m_files->itemAt(mouse->position().toPoint())) {
                // Made current quietly, so no fileClicked. Returning true keeps the list from
                // handling the press itself.
                m_quiet = true;
                m_files->setCurrentItem(item);
                m_quiet = false;
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tolvane
