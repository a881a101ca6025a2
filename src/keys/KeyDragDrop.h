#pragma once

// The drag sources and drop targets of the key page. A drag carries only the name of the
// control it started from ("keyTree", "clipboardIcon" or "fileIcon"); each target decides by that
// name.

#include <QLabel>
#include <QListWidget>
#include <QPoint>
#include <QStringList>
#include <QTreeView>

class QMimeData;

namespace tolvane {

// The MIME type that carries a drag's source name.
QString DragSourceMimeType();
QMimeData* MakeDragSourceData(const QString& sourceName);
// The source name a drag carries, or the empty string for any other drag.
QString DragSourceName(const QMimeData* data);

// The key tree: a drag of a node begins when the mouse moves after a press on it (or after a
// press with exactly Shift held, for the key clicked last), and the clipboard and file icons can
// be dropped on it.
class KeyTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit KeyTreeView(QWidget* parent = nullptr);
    bool dragMode() const { return m_dragMode; }
    void setDragMode(bool on) { m_dragMode = on; }
    // The sources whose drops the tree takes.
    QStringList acceptedSources{QStringLiteral("clipboardIcon"), QStringLiteral("fileIcon")};

signals:
    void dropped(const QString& sourceName);
    // A node was clicked, or reached with the keyboard.
    void nodeChosen(const QModelIndex& index);
    // The keyboard's stand-ins for dragging the chosen key: Insert onto the subset box,
    // Delete onto the trash can.
    void addToSubsetRequested();
    void removeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void beginDrag();
    bool m_dragMode = false;
    QPoint m_pressPos;
    QPersistentModelIndex m_pressed; // a plain press's node, until the mouse moves or is let go
};

// One of the five icons beside the subset box. The clipboard and file icons are also drag
// sources: their drag begins as soon as the mouse is pressed on them.
class DropIcon : public QLabel
{
    Q_OBJECT
public:
    explicit DropIcon(QWidget* parent = nullptr);
    bool isDragSource = false;
    QStringList acceptedSources{QStringLiteral("keyTree")};

signals:
    void dropped(const QString& sourceName);
    // Enter or Space on the focused icon: its keyboard action.
    void activated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The subset box: takes keys dragged from the tree; a double-click removes the selected entry.
class SubsetList : public QListWidget
{
    Q_OBJECT
public:
    explicit SubsetList(QWidget* parent = nullptr);
    QStringList acceptedSources{QStringLiteral("keyTree")};

signals:
    void dropped(const QString& sourceName);
    void removeRequested();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace tolvane
