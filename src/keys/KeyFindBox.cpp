/*
 * Connects the find line edit to the key tree model. apply() runs the box's text through the
 * details loader's filter, hands the result to the model, writes the shown and total counts into
 * the label and expands what is left. The event filter installed in the constructor lets Esc clear
 * the box.
 */
#include "KeyFindBox.h"

#include "KeyDetailsLoader.h"
#include "KeyDragDrop.h"
#include "KeyTreeModel.h"
#include "KeyringListing.h"
#include "base/AppContext.h"
#include "base/Text.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

namespace tolvane {

KeyFindBox::KeyFindBox(AppContext& ctx, KeyTreeModel& model, KeyDetailsLoader& details,
                       const KeyringListing& listing, const FindControls& controls, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_model(model), m_details(details), m_listing(listing),
      m_controls(controls)
{
    m_controls.text->setToolTip(m_ctx.LangText(Text::KeyFilterTip));
    m_controls.text->setAccessibleName(m_ctx.LangText(Text::KeyFilterCaption));
    m_controls.text->setClearButtonEnabled(true);
    // Without this call no key press in the box reaches eventFilter below.
    m_controls.text->installEventFilter(this);
}

bool KeyFindBox::searching() const
{
    // A box of blanks counts as no search, the same test apply() uses to clear the filter.
    return !m_controls.text->text().trimmed().isEmpty();
}

bool KeyFindBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_controls.text && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        !m_controls.text->text().isEmpty() && !m_listing.running()) {
        m_controls.text->clear();
        // Returning true consumes the Esc press, so neither the edit box nor its window also
        // handles it.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void KeyFindBox::apply(qsizetype chosenRow)
{
    const QString text = m_controls.text->text();
    const qsizetype total = qsizetype(m_model.keys().size());
    if (text.trimmed().isEmpty()) {
        m_model.clearFilter();
        m_controls.count->clear();
    } else {
        // The text goes to the filter untrimmed; total is counted before filtering, so the label
        // reads, say, 3 of 120.
        m_model.setFilter(m_details.filter().filter(text));
        const QLocale locale;
        m_controls.count->setText(
            m_ctx.LangText(Text::KeysShown)
                .arg(locale.toString(m_model.visibleKeyCount()), locale.toString(total)));
        // Show what was found: the keys, and their signatures when only a few keys are left.
        if (m_model.hasRoot()) {
            m_controls.tree->expand(m_model.rootIndex());
            // With up to 20 keys left their signature rows are opened too; with 21 or more only
            // the root is expanded.
            if (m_model.visibleKeyCount() <= 20)
                for (int p = 0; p < m_model.visibleKeyCount(); ++p)
                    m_controls.tree->expand(m_model.index(p, 0, m_model.rootIndex()));
        }
    }
    // A negative row means no key to reselect; a key the filter hides has no valid index, and the
    // current index is then left unchanged.
    if (chosenRow >= 0) {
        const QModelIndex chosen = m_model.findNode(KeyNodeKey(chosenRow));
        if (chosen.isValid())
            m_controls.tree->setCurrentIndex(chosen);
    }
}

} // namespace tolvane
