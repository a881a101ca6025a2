/*
 * Sets the names, tips, captions and hints a screen reader announces for controls under a root
 * widget, finding controls by object name and taking the words from the language table. A few
 * controls get their accessible name directly; the rest are gathered, each with its part, into one
 * list handed to ApplyControlTexts. Every object of a given name under the root is treated, so a
 * name used on several pages gets the same text.
 */
#include "AccessibleNames.h"

#include "base/AppContext.h"
#include "base/Text.h"
#include "platform/ControlTexts.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <vector>

namespace tolvane {

namespace {

// One row of the control table: which object, which of its texts, and the language-table entry
// that supplies the words.
struct ControlTextEntry
{
    const char* control;
    ControlPart part;
    Text string;
};

// A key page's drop icon is named by what it does to the chosen key when activated.
constexpr ControlTextEntry ControlTable[] = {
    {"inputTabs", ControlPart::Name, Text::InputTabs},
    {"inputFile", ControlPart::Name, Text::InputFile},
    {"driveBox", ControlPart::Name, Text::Drive},
    {"folderTree", ControlPart::Name, Text::Folders},
    {"pattern", ControlPart::Name, Text::FilePattern},
    {"pattern", ControlPart::Tip, Text::FilePatternTip},
    {"fileList", ControlPart::Name, Text::Files},
    {"commenttext", ControlPart::Name, Text::Comment},
    {"outputTabs", ControlPart::Name, Text::DestinationTabs},
    {"thesekeys", ControlPart::Name, Text::TheseKeys},
    {"whichkeys", ControlPart::Name, Text::KeyIds},
    {"whichkeys", ControlPart::Tip, Text::KeyIdsTip},
    {"subsetList", ControlPart::Tip, Text::SubsetListTip},
    {"signIcon", ControlPart::Name, Text::SignKey},
    {"signIcon", ControlPart::Tip, Text::SignDropTip},
    {"clipboardIcon", ControlPart::Name, Text::CopyKey},
    {"clipboardIcon", ControlPart::Tip, Text::ClipboardDropTip},
    {"fileIcon", ControlPart::Name, Text::SaveKey},
    {"fileIcon", ControlPart::Tip, Text::FileDropTip},
    {"mailIcon", ControlPart::Name, Text::MailKey},
    {"mailIcon", ControlPart::Tip, Text::MailboxDropTip},
    {"trashIcon", ControlPart::Name, Text::RemoveKey},
    {"trashIcon", ControlPart::Tip, Text::TrashDropTip},
    {"keySearchLabel", ControlPart::Caption, Text::KeyserverSearchLabel},
    {"keySearchButton", ControlPart::Caption, Text::KeyserverSearch},
    {"keySearchText", ControlPart::Hint, Text::KeyserverSearchHint},
    {"keyserverBack", ControlPart::Name, Text::Back},
    {"keyserverBack", ControlPart::Tip, Text::Back},
    {"keyserverForward", ControlPart::Name, Text::Forward},
    {"keyserverForward", ControlPart::Tip, Text::Forward},
    {"attachmentList", ControlPart::Tip, Text::PackageListTip},
    {"helpBack", ControlPart::Tip, Text::Back},
    {"helpForward", ControlPart::Tip, Text::Forward},
    {"helpContents", ControlPart::Caption, Text::Contents},
    {"helpContents", ControlPart::Tip, Text::ContentsTip},
};

} // namespace

void NameControls(QWidget* root, const AppContext& ctx)
{
    // Controls that take only an accessible name; these are set here directly on each widget with
    // that object name.
    static const struct
    {
        const char* control;
        Text string;
    } names[] = {
        {"keyTabs", Text::TabKeys},               // the key page's tabs: "Key Mgmt."
        {"keyTree", Text::TabMyKeyring},          // "My Public Keyring"
        {"subsetList", Text::KeyringSubset},      // "Current active keyring subset:"
        {"configureTabs", Text::TabConfigure},    // the Configure page's tabs: "Configure"
        {"settingsList", Text::SelectConfigItem}, // "1. Select a configuration item"
        {"pgpSettingsList", Text::SelectConfigItem},
    };
    // findChildren searches recursively, so controls on nested pages are reached; a name with no
    // match is skipped.
    for (const auto& n : names)
        for (QWidget* w : root->findChildren<QWidget*>(QString::fromLatin1(n.control)))
            w->setAccessibleName(ctx.LangText(n.string));
    // The text field of an editable list box is announced with the list box's name.
    for (QComboBox* combo : root->findChildren<QComboBox*>()) {
        // Only editable boxes have a line edit. A name already set on the field is kept.
        QLineEdit* edit = combo->lineEdit();
        // Read through the accessible interface, so the field gets the name a screen reader would
        // announce for the box itself.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(combo);
        if (edit && a && edit->accessibleName().isEmpty())
            edit->setAccessibleName(a->text(QAccessible::Name));
    }
    // The page viewers: the keyserver page's on the key page, the help page's elsewhere.
    for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("browser"))) {
        // A browser whose parent is keyserverView is the keyserver page's viewer; any other
        // browser, including one with no parent, counts as the help page's.
        const QWidget* viewer = w->parentWidget();
        const bool keyserver = viewer && viewer->objectName() == QLatin1String("keyserverView");
        w->setAccessibleName(
            ctx.LangText(keyserver ? Text::NameKeyserverPage : Text::NameHelpPage));
    }
    // The containers get the same page names as the viewers inside them.
    for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("keyserverView")))
        w->setAccessibleName(ctx.LangText(Text::NameKeyserverPage));
    for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("assistance")))
        w->setAccessibleName(ctx.LangText(Text::NameHelpPage));
    // Table texts are looked up in the current language on each call, so calling again rewords
    // every entry.
    std::vector<ControlText> texts;
    for (const ControlTextEntry& e : ControlTable)
        texts.push_back({e.control, e.part, ctx.LangText(e.string)});
    // The help page's arrows carry the words beside them.
    texts.push_back(
        {"helpBack", ControlPart::Caption, QStringLiteral("< ") + ctx.LangText(Text::Back)});
    texts.push_back(
        {"helpForward", ControlPart::Caption, ctx.LangText(Text::Forward) + QStringLiteral(" >")});
    // All collected entries are applied in one call, which decides what each part means for each
    // kind of control.
    ApplyControlTexts(root, texts);
}

} // namespace tolvane
