#include "ControlTexts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace tolvane {

namespace {

enum class Part
{
    Name,
    Tip,
    Caption,
    Hint,
};

struct ControlText
{
    const char* control;
    Part part;
    int string;
};

// A key page's drop icon is named by what it does to the chosen key when activated.
constexpr ControlText Table[] = {
    {"SSTab2", Part::Name, kTextInputTabs},
    {"Text1", Part::Name, kTextInputFile},
    {"Drive1", Part::Name, kTextDrive},
    {"Dir1", Part::Name, kTextFolders},
    {"pattern", Part::Name, kTextFilePattern},
    {"pattern", Part::Tip, kTextFilePatternTip},
    {"File1", Part::Name, kTextFiles},
    {"commenttext", Part::Name, kTextComment},
    {"SSTab3", Part::Name, kTextDestinationTabs},
    {"thesekeys", Part::Name, kTextTheseKeys},
    {"whichkeys", Part::Name, kTextKeyIds},
    {"whichkeys", Part::Tip, kTextKeyIdsTip},
    {"List7", Part::Tip, kTextSubsetListTip},
    {"Image2", Part::Name, kTextSignKey},
    {"Image2", Part::Tip, kTextSignDropTip},
    {"Image6", Part::Name, kTextCopyKey},
    {"Image6", Part::Tip, kTextClipboardDropTip},
    {"Image3", Part::Name, kTextSaveKey},
    {"Image3", Part::Tip, kTextFileDropTip},
    {"Image4", Part::Name, kTextMailKey},
    {"Image4", Part::Tip, kTextMailboxDropTip},
    {"Image1", Part::Name, kTextRemoveKey},
    {"Image1", Part::Tip, kTextTrashDropTip},
    {"keySearchLabel", Part::Caption, kTextKeyserverSearchLabel},
    {"keySearchButton", Part::Caption, kTextKeyserverSearch},
    {"keySearchText", Part::Hint, kTextKeyserverSearchHint},
    {"keyserverBack", Part::Name, kTextBack},
    {"keyserverBack", Part::Tip, kTextBack},
    {"keyserverForward", Part::Name, kTextForward},
    {"keyserverForward", Part::Tip, kTextForward},
    {"List12", Part::Tip, kTextPackageListTip},
    {"helpBack", Part::Tip, kTextBack},
    {"helpForward", Part::Tip, kTextForward},
    {"helpContents", Part::Caption, kTextContents},
    {"helpContents", Part::Tip, kTextContentsTip},
};

void Apply(QWidget* w, Part part, const QString& text)
{
    switch (part) {
    case Part::Name:
        w->setAccessibleName(text);
        break;
    case Part::Tip:
        w->setToolTip(text);
        break;
    case Part::Caption:
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->setText(text);
        else if (auto* label = qobject_cast<QLabel*>(w))
            label->setText(text);
        break;
    case Part::Hint:
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->setPlaceholderText(text);
        break;
    }
}

} // namespace

void ApplyControlTexts(QWidget* root, const std::function<QString(int)>& text)
{
    for (const ControlText& c : Table)
        for (QWidget* w : root->findChildren<QWidget*>(QString::fromLatin1(c.control)))
            Apply(w, c.part, text(c.string));
    // The help page's arrows carry the words beside them.
    for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("helpBack")))
        Apply(w, Part::Caption, QStringLiteral("< ") + text(kTextBack));
    for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("helpForward")))
        Apply(w, Part::Caption, text(kTextForward) + QStringLiteral(" >"));
}

} // namespace tolvane
