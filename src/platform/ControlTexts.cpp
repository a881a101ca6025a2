/*
 * Sets each listed text on every widget under the root with that object name, as its accessible
 * name, tooltip, button or label caption, or line-edit placeholder; a caption or hint aimed at any
 * other widget kind changes nothing.
 */
#include "ControlTexts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace tolvane {

namespace {

void Apply(QWidget* w, ControlPart part, const QString& text)
{
    switch (part) {
    case ControlPart::Name:
        w->setAccessibleName(text);
        break;
    case ControlPart::Tip:
        w->setToolTip(text);
        break;
    case ControlPart::Caption:
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->setText(text);
        else if (auto* label = qobject_cast<QLabel*>(w))
            label->setText(text);
        break;
    case ControlPart::Hint:
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->setPlaceholderText(text);
        break;
    }
}

} // namespace

void ApplyControlTexts(QWidget* root, const std::vector<ControlText>& texts)
{
    // findChildren searches all descendants, but the root itself is never matched, even when its
    // name fits.
    for (const ControlText& c : texts)
        for (QWidget* w : root->findChildren<QWidget*>(QString::fromLatin1(c.control)))
            Apply(w, c.part, c.text);
}

} // namespace tolvane
