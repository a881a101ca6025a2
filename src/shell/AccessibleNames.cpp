#include "AccessibleNames.h"

#include "base/AppContext.h"
#include "base/DesktopTexts.h"
#include "platform/ControlTexts.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace tolvane {

void NameControls(QWidget* root, const AppContext& ctx)
{
    static const struct
    {
        const char* control;
        int string;
    } names[] = {
        {"SSTab4", 2},     // the key page's tabs: "Key Mgmt."
        {"TreeView1", 35}, // "My Public Keyring"
        {"List7", 92},     // "Current active keyring subset:"
        {"SSTab5", 4},     // the Configure page's tabs: "Configure"
        {"List10", 45},    // "1. Select a configuration item"
        {"List13", 45},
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
        w->setAccessibleName(ctx.LangText(keyserver ? kNameKeyserverPage : kNameHelpPage));
    }
    for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("HTML1")))
        w->setAccessibleName(ctx.LangText(kNameKeyserverPage));
    for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("assistance")))
        w->setAccessibleName(ctx.LangText(kNameHelpPage));
    ApplyControlTexts(root, [&ctx](int n) { return ctx.LangText(n); });
}

} // namespace tolvane
