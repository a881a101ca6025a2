/*
 * Implements the key page's drag and drop. Every drag carries only a source name under a private
 * MIME type, and each target checks that name against its acceptedSources list. The tree starts a
 * drag in one of two ways: a plain press followed by a move past the start distance, or a
 * Shift-press that turns on drag mode and drags the current node. Icons marked as drag sources
 * start their drag at once on a press. Targets only emit dropped with the source name and leave
 * the action to their owners; Insert, Delete, Enter and Space give keyboard equivalents.
 */
#include "KeyDragDrop.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace tolvane {

QString DragSourceMimeType()
{
    return QStringLiteral("application/x-tolvane-drag-source");
}

QMimeData* MakeDragSourceData(const QString& sourceName)
{
    auto* data = new QMimeData;
    // The name is stored as UTF-8 bytes, and DragSourceName decodes it the same way.
    data->setData(DragSourceMimeType(), sourceName.toUtf8());
    return data;
}

QString DragSourceName(const QMimeData* data)
{
    // A null MIME object, or a drag from elsewhere without this format, gives the empty name.
    if (!data || !data->hasFormat(DragSourceMimeType()))
        return QString();
    return QString::fromUtf8(data->data(DragSourceMimeType()));
}

namespace {

// Shows the drop as possible only for the sources a target takes.
template <typename Event> void AcceptFrom(Event* event, const QStringList& sources)
{
    // Enter and move events both come here, so the answer is checked again as the drag crosses the
    // widget. The action is set to copy, the only action RunDrag offers.
    if (sources.contains(DragSourceName(event->mimeData()))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Takes a drop of one of the program's drags and names its source; empty for any other drop.
QString TakeDrop(QDropEvent* event)
{
    const QString source = DragSourceName(event->mimeData());
    // Only an empty name is refused here; which names a target takes was settled by AcceptFrom
    // while the drag entered and moved.
    if (source.isEmpty()) {
        event->ignore();
        return QString();
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return source;
}

void RunDrag(QWidget* source, const QString& name, const QPixmap& picture)
{
    // The drag is parented to the source widget, and exec runs until the drop or cancel ends it.
    auto* drag = new QDrag(source);
    drag->setMimeData(MakeDragSourceData(name));
    if (!picture.isNull())
        drag->setPixmap(picture);
    drag->exec(Qt::CopyAction);
}

} // namespace

// --- the tree ---

KeyTreeView::KeyTreeView(QWidget* parent) : QTreeView(parent)
{
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    connect(this, &QAbstractItemView::clicked, this, &KeyTreeView::nodeChosen);
}

void KeyTreeView::keyPressEvent(QKeyEvent* event)
{
    // Only unmodified Insert and Delete are taken; with a modifier held, they reach QTreeView as
    // usual.
    if (event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Insert || event->key() == Qt::Key_Delete)) {
        if (event->key() == Qt::Key_Insert)
            emit addToSubsetRequested();
        else
            emit removeRequested();
        event->accept();
        return;
    }
    // A persistent index keeps the earlier current node comparable after the base class moves it.
    // nodeChosen fires only when keyboard navigation reached a different valid node.
    const QPersistentModelIndex before = currentIndex();
    QTreeView::keyPressEvent(event);
    const QModelIndex after = currentIndex();
    if (after.isValid() && after != before)
        emit nodeChosen(after);
}

void KeyTreeView::mousePressEvent(QMouseEvent* event)
{
    // Other modifiers such as Meta are masked out, so the Shift test asks for Shift alone among
    // Shift, Control and Alt.
    const auto modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (modifiers == Qt::ShiftModifier && event->button() == Qt::LeftButton) {
        // A Shift-press starts dragging the key clicked last; it does not change the selection.
        m_dragMode = !m_dragMode;
        m_pressPos = event->position().toPoint();
        event->accept();
        return;
    }
    // A plain press on a node may become a drag of that node.
    m_pressPos = event->position().toPoint();
    // Only an unmodified left press arms a drag. A press on empty space gives an invalid index,
    // which never starts one.
    m_pressed = modifiers == Qt::NoModifier && event->button() == Qt::LeftButton
                    ? QPersistentModelIndex(indexAt(m_pressPos))
                    : QPersistentModelIndex();
    QTreeView::mousePressEvent(event);
}

void KeyTreeView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragMode) {
        // In drag mode, the current node is dragged, not the node under the press.
        if ((event->buttons() & Qt::LeftButton) &&
            (event->position().toPoint() - m_pressPos).manhattanLength() >=
                QApplication::startDragDistance())
            beginDrag();
        event->accept();
        return;
    }
    if (m_pressed.isValid() && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressPos).manhattanLength() >=
            QApplication::startDragDistance()) {
        // The node pressed is the one dragged, as a click would have chosen it.
        const QModelIndex node = m_pressed;
        // Clearing it first means one press gives at most one drag. Setting the current index lets
        // beginDrag's picture show this node.
        m_pressed = QPersistentModelIndex();
        setCurrentIndex(node);
        emit nodeChosen(node);
        beginDrag();
        event->accept();
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void KeyTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    // The release always ends drag mode, and a Shift gesture's release is kept from the base view.
    const bool wasDragging = m_dragMode;
    m_dragMode = false;
    m_pressed = QPersistentModelIndex();
    if (wasDragging) {
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void KeyTreeView::beginDrag()
{
    const QModelIndex current = currentIndex();
    QPixmap picture;
    if (current.isValid()) {
        // The label is cut to 60 characters, and the pixmap adds 8 pixels of width and 4 of height
        // around the text as a margin.
        const QString text = current.data().toString().left(60);
        picture = QPixmap(fontMetrics().horizontalAdvance(text) + 8, fontMetrics().height() + 4);
        picture.fill(palette().color(QPalette::Highlight));
        QPainter painter(&picture);
        painter.setPen(palette().color(QPalette::HighlightedText));
        painter.drawText(picture.rect(), Qt::AlignCenter, text);
    }
    RunDrag(this, QStringLiteral("keyTree"), picture);
    // exec has returned by now, so drag mode ends only after the drag itself has ended.
    m_dragMode = false;
}

void KeyTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    AcceptFrom(event, acceptedSources);
}

void KeyTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    AcceptFrom(event, acceptedSources);
}

void KeyTreeView::dropEvent(QDropEvent* event)
{
    if (const QString source = TakeDrop(event); !source.isEmpty())
        emit dropped(source);
}

// --- the icons ---

DropIcon::DropIcon(QWidget* parent) : QLabel(parent)
{
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::StrongFocus);
}

void DropIcon::mousePressEvent(QMouseEvent* event)
{
    if (isDragSource && event->button() == Qt::LeftButton) {
        // The icon's objectName is the source name its drag carries, so it must match the names in
        // the targets' lists.
        RunDrag(this, objectName(), pixmap());
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void DropIcon::keyPressEvent(QKeyEvent* event)
{
    // Return and the keypad's Enter both count.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        emit activated();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void DropIcon::dragEnterEvent(QDragEnterEvent* event)
{
    AcceptFrom(event, acceptedSources);
}

void DropIcon::dragMoveEvent(QDragMoveEvent* event)
{
    AcceptFrom(event, acceptedSources);
}

void DropIcon::dropEvent(QDropEvent* event)
{
    if (const QString source = TakeDrop(event); !source.isEmpty())
        emit dropped(source);
}

// --- the subset box ---

SubsetList::SubsetList(QWidget* parent) : QListWidget(parent)
{
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void SubsetList::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    // The request follows the base handling, so any selection change that handling makes is
    // already in place.
    emit removeRequested();
}

void SubsetList::keyPressEvent(QKeyEvent* event)
{
    // Unlike in the tree, Delete is taken here with any modifiers held.
    if (event->key() == Qt::Key_Delete) {
        emit removeRequested();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void SubsetList::dragEnterEvent(QDragEnterEvent* event)
{
    AcceptFrom(event, acceptedSources);
}

void SubsetList::dragMoveEvent(QDragMoveEvent* event)
{
    AcceptFrom(event, acceptedSources);
}

void SubsetList::dropEvent(QDropEvent* event)
{
    if (const QString source = TakeDrop(event); !source.isEmpty())
        emit dropped(source);
}

} // namespace tolvane
