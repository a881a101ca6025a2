/*
 * Holds the single table of setting rows and answers lookups from it. Row i describes item i + 1,
 * a rule checked at compile time, so FindSettingRow indexes directly instead of searching, and
 * SettingRows hands out the table in file order. SettingFallback turns a row's fallback into the
 * caller's yes or no word. SettingsLabelRows builds the labels the settings list shows, in the
 * same order.
 */
#include "SettingRows.h"

#include "AppContext.h"

namespace tolvane {

namespace {

using G = SettingGroup;
// Names for the yes/no column, so each row reads as YesNo or Value rather than a bare true or
// false.
constexpr bool YesNo = true;
constexpr bool Value = false;

// clang-format off
constexpr SettingRow kRows[] = {
    {Setting::PgpProgram,          "PgpProgram",          Text::LabelPgpProgram,          Value, G::Pgp,     ""},
    {Setting::BrowserStartDir,     "BrowserStartDir",     Text::LabelBrowserStartDir,     Value, G::General, ""},
    {Setting::TaglineFile,         "TaglineFile",         Text::LabelTaglineFile,         Value, G::General, ""},
    {Setting::MailServer,          "MailServer",          Text::LabelMailServer,          Value, G::Mail,    ""},
    {Setting::SenderAddress,       "SenderAddress",       Text::LabelSenderAddress,       Value, G::Mail,    ""},
    {Setting::Reserved6,           "Reserved6",           Text::LabelReserved6,           YesNo, G::General, "No"},
    {Setting::Reserved7,           "Reserved7",           Text::LabelReserved7,           YesNo, G::General, "No"},
    {Setting::Reserved8,           "Reserved8",           Text::LabelReserved8,           Value, G::General, ""},
    {Setting::KeepPassphrase,      "KeepPassphrase",      Text::LabelKeepPassphrase,      YesNo, G::Pgp,     "No"},
    {Setting::ShellProgram,        "ShellProgram",        Text::LabelShellProgram,        Value, G::General, ""},
    {Setting::Reserved11,          "Reserved11",          Text::LabelReserved11,          Value, G::General, ""},
    {Setting::EncryptPattern,      "EncryptPattern",      Text::LabelEncryptPattern,      Value, G::General, ""},
    {Setting::DecryptPattern,      "DecryptPattern",      Text::LabelDecryptPattern,      Value, G::General, ""},
    {Setting::Force,               "Force",               Text::LabelForce,               YesNo, G::Pgp,     "No"},
    {Setting::TempDir,             "TempDir",             Text::LabelTempDir,             Value, G::General, ""},
    {Setting::PublicKeyFile,       "PublicKeyFile",       Text::LabelPublicKeyFile,       Value, G::Pgp,     ""},
    {Setting::PackageDir,          "PackageDir",          Text::LabelPackageDir,          Value, G::General, ""},
    {Setting::KeyserverPage,       "KeyserverPage",       Text::LabelKeyserverPage,       Value, G::General, ""},
    {Setting::Language,            "Language",            Text::LabelLanguage,            Value, G::General, ""},
    {Setting::AlwaysAddTagline,    "AlwaysAddTagline",    Text::LabelAlwaysAddTagline,    YesNo, G::General, "No"},
    {Setting::DefaultComment,      "DefaultComment",      Text::LabelDefaultComment,      Value, G::Pgp,     ""},
    {Setting::DefaultSubject,      "DefaultSubject",      Text::LabelDefaultSubject,      Value, G::Mail,    ""},
    {Setting::Reserved23,          "Reserved23",          Text::LabelReserved23,          Value, G::General, ""},
    {Setting::Reserved24,          "Reserved24",          Text::LabelReserved24,          Value, G::General, ""},
    {Setting::Reserved25,          "Reserved25",          Text::LabelReserved25,          Value, G::General, ""},
    {Setting::Reserved26,          "Reserved26",          Text::LabelReserved26,          Value, G::General, ""},
    {Setting::ClipboardClearDelay, "ClipboardClearDelay", Text::LabelClipboardClearDelay, Value, G::General, "45"},
    {Setting::MailSecurity,        "MailSecurity",        Text::LabelMailSecurity,        Value, G::Mail,    "STARTTLS"},
    {Setting::MailLogin,           "MailLogin",           Text::LabelMailLogin,           Value, G::Mail,    ""},
    {Setting::MailCaFile,          "MailCaFile",          Text::LabelMailCaFile,          Value, G::Mail,    ""},
    {Setting::MailFormat,          "MailFormat",          Text::LabelMailFormat,          Value, G::Mail,    "PGP/MIME"},
    {Setting::MailAddKey,          "MailAddKey",          Text::LabelMailAddKey,          Value, G::Mail,    "No"},
    {Setting::MailKeepPassword,    "MailKeepPassword",    Text::LabelMailKeepPassword,    YesNo, G::Mail,    "No"},
    // On by default, also in files written before the item existed.
    {Setting::EncryptToSelf,       "EncryptToSelf",       Text::LabelEncryptToSelf,       YesNo, G::Pgp,     "Yes"},
    {Setting::PgpHome,             "PgpHome",             Text::LabelPgpHome,             Value, G::Pgp,     ""},
};
// clang-format on

constexpr bool InItemOrder()
{
    // Runs at compile time: a row out of order, a skipped number or an item listed twice fails the
    // build. A new item 36 therefore needs its row appended at the end.
    for (int i = 0; i < int(std::size(kRows)); ++i)
        if (int(kRows[i].item) != i + 1)
            return false;
    return true;
}
static_assert(InItemOrder(), "row i describes item i + 1: no gap, no item twice");

} // namespace

// The span covers all rows in item order, so position i matches setting line i + 1 of the file.
std::span<const SettingRow> SettingRows()
{
    return kRows;
}

const SettingRow* FindSettingRow(Setting item)
{
    // Direct indexing rests on the order check. PgpHome (35) gives kRows[34], while 0 or 36 give
    // nullptr.
    const int n = int(item);
    return n >= 1 && n <= int(std::size(kRows)) ? &kRows[n - 1] : nullptr;
}

QString SettingFallback(Setting item, const QString& yes, const QString& no)
{
    // An unknown item yields an empty string.
    const SettingRow* row = FindSettingRow(item);
    if (!row)
        return QString();
    const QString fallback = QString::fromLatin1(row->fallback);
    // Value rows return the fallback text unchanged, for example "45" for ClipboardClearDelay.
    if (!row->yesNo)
        return fallback;
    // For yes/no rows only the exact text "Yes" maps to the caller's yes word; every other
    // fallback, "No" included, maps to no. So EncryptToSelf gives yes and KeepPassphrase gives no.
    return fallback == QLatin1String("Yes") ? yes : no;
}

QStringList SettingsLabelRows(const AppContext& ctx)
{
    QStringList rows;
    for (const SettingRow& row : kRows) {
        // A row without a label shows its item number instead.
        QString text = row.label ? ctx.LangText(*row.label) : QString::number(int(row.item));
        // Yes/no rows get three blanks, then the language's yes and no words in parentheses,
        // separated by '/'.
        if (row.yesNo)
            text += QStringLiteral("   (") + ctx.YesText() + QLatin1Char('/') + ctx.NoText() +
                    QLatin1Char(')');
        // One entry per row in table order, so each list index equals the item number minus one.
        rows << text;
    }
    return rows;
}

} // namespace tolvane
