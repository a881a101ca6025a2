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

struct ControlTextEntry
{
    const char* control;
    ControlPart part;
    Text string;
};

// A key page's drop icon is named by what it does to the chosen key when activated.
constexpr ControlTextEntry ControlTable[] = {
    {"SSTab2", ControlPart::Name, Text::InputTabs},
    {"Text1", ControlPart::Name, Text::InputFile},
    {"Drive1", ControlPart::Name, Text::Drive},
    {"Dir1", ControlPart::Name, Text::Folders},
    {"pattern", ControlPart::Name, Text::FilePattern},
    {"pattern", ControlPart::Tip, Text::FilePatternTip},
    {"File1", ControlPart::Name, Text::Files},
    {"commenttext", ControlPart::Name, Text::Comment},
    {"SSTab3", ControlPart::Name, Text::DestinationTabs},
    {"thesekeys", ControlPart::Name, Text::TheseKeys},
    {"whichkeys", ControlPart::Name, Text::KeyIds},
    {"whichkeys", ControlPart::Tip, Text::KeyIdsTip},
    {"List7", ControlPart::Tip, Text::SubsetListTip},
    {"Image2", ControlPart::Name, Text::SignKey},
    {"Image2", ControlPart::Tip, Text::SignDropTip},
    {"Image6", ControlPart::Name, Text::CopyKey},
    {"Image6", ControlPart::Tip, Text::ClipboardDropTip},
    {"Image3", ControlPart::Name, Text::SaveKey},
    {"Image3", ControlPart::Tip, Text::FileDropTip},
    {"Image4", ControlPart::Name, Text::MailKey},
    {"Image4", ControlPart::Tip, Text::MailboxDropTip},
    {"Image1", ControlPart::Name, Text::RemoveKey},
    {"Image1", ControlPart::Tip, Text::TrashDropTip},
    {"keySearchLabel", ControlPart::Caption, Text::KeyserverSearchLabel},
    {"keySearchButton", ControlPart::Caption, Text::KeyserverSearch},
    {"keySearchText", ControlPart::Hint, Text::KeyserverSearchHint},
    {"keyserverBack", ControlPart::Name, Text::Back},
    {"keyserverBack", ControlPart::Tip, Text::Back},
    {"keyserverForward", ControlPart::Name, Text::Forward},
    {"keyserverForward", ControlPart::Tip, Text::Forward},
    {"List12", ControlPart::Tip, Text::PackageListTip},
    {"helpBack", ControlPart::Tip, Text::Back},
    {"helpForward", ControlPart::Tip, Text::Forward},
    {"helpContents", ControlPart::Caption, Text::Contents},
    {"helpContents", ControlPart::Tip, Text::ContentsTip},
};

} // namespace

void NameControls(QWidget* root, const AppContext& ctx)
{
    static const struct
    {
        const char* control;
        Text string;
    } names[] = {
        {"SSTab4", Text::TabKeys},          // the key page's tabs: "Key Mgmt."
        {"TreeView1", Text::TabMyKeyring},  // "My Public Keyring"
        {"List7", Text::KeyringSubset},     // "Current active keyring subset:"
        {"SSTab5", Text::TabConfigure},     // the Configure page's tabs: "Configure"
        {"List10", Text::SelectConfigItem}, // "1. Select a configuration item"
        {"List13", Text::SelectConfigItem},
    };
    for (const auto& n : names)
        for (QWidget* w : root->findChildren<QWidget*>(QString::fromLatin1(n.control)))
            w->setAccessibleName(ctx.LangText(n.string));
    // The text field of an editable list box is announced with the list box's name.
    for (QComboBox* combo : root->findChildren<QComboBox*>()) {
        QLineEdit* edit = combo->lineEdit();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(combo);
        if (edit && a && edit->accessibleName().isEmpty())
            edit->setAccessibleName(a->text(QAccessible::Name));
    }
    // The page viewers: the keyserver page's on the key page, the help page's elsewhere.
    for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("browser"))) {
        const QWidget* viewer = w->parentWidget();
        const bool keyserver = viewer && viewer->objectName() == QLatin1String("HTML1");
        w->setAccessibleName(
            ctx.LangText(keyserver ? Text::NameKeyserverPage : Text::NameHelpPage));
    }
    for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("HTML1")))
        w->setAccessibleName(ctx.LangText(Text::NameKeyserverPage));
    for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("assistance")))
        w->setAccessibleName(ctx.LangText(Text::NameHelpPage));
    std::vector<ControlText> texts;
    for (const ControlTextEntry& e : ControlTable)
        texts.push_back({e.control, e.part, ctx.LangText(e.string)});
    // The help page's arrows carry the words beside them.
    texts.push_back(
        {"helpBack", ControlPart::Caption, QStringLiteral("< ") + ctx.LangText(Text::Back)});
    texts.push_back(
        {"helpForward", ControlPart::Caption, ctx.LangText(Text::Forward) + QStringLiteral(" >")});
    ApplyControlTexts(root, texts);
}

} // namespace tolvane
