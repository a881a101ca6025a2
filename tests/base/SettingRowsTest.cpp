// The settings items' rows against everything else that names the items: the Setting enum, the
// Label texts of Text.h, both shipped language files, the shipped slx.ini and every place that
// reads an item as yes or no. A new item whose row is missing or wrong fails here.
#include "base/SettingRows.h"
#include "base/AppContext.h"
#include "base/Tables.h"

#include "FileSupport.h"

#include <QDirIterator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace tolvane;
using namespace tolvane::test;

namespace {

QString SourceFile(const QString& relative)
{
    return SourceDataDir() + QStringLiteral("../") + relative;
}

// The enumerators of `enum class NAME` in a header: number to name.
std::map<int, QString> Enumerators(const QString& header, const QString& name)
{
    const QString text = QString::fromUtf8(ReadFile(SourceFile(header)));
    const qsizetype begin = text.indexOf(QStringLiteral("enum class ") + name);
    const qsizetype end = text.indexOf(QStringLiteral("};"), begin);
    std::map<int, QString> out;
    if (begin < 0 || end < 0)
        return out;
    static const QRegularExpression line(QStringLiteral(R"(^\s*(\w+)\s*=\s*(\d+)\s*,)"),
                                         QRegularExpression::MultilineOption);
    auto it = line.globalMatch(text.mid(begin, end - begin));
    while (it.hasNext()) {
        const auto m = it.next();
        out.emplace(m.captured(2).toInt(), m.captured(1));
    }
    return out;
}

StringTable Language(const char* name)
{
    return StringTable(ParseLanguage(ReadFile(SourceDataDir() + QLatin1String(name) + ".lng")));
}

} // namespace

TEST(SettingRows, AgreeWithTheEnumTheTextsAndTheShippedFiles)
{
    const auto rows = SettingRows();

    // One row per enumerator, in the enumerators' order and under their names.
    const std::map<int, QString> settings = Enumerators("src/base/Setting.h", "Setting");
    ASSERT_FALSE(settings.empty());
    EXPECT_EQ(settings.size(), rows.size());
    for (const auto& [number, name] : settings) {
        const SettingRow* row = FindSettingRow(Setting(number));
        EXPECT_NE(row, nullptr) << "no row for Setting::" << name.toStdString();
        if (row) {
            EXPECT_EQ(QLatin1String(row->name), name) << "row " << number;
        }
    }

    // Each row's label is the text named after the item (the Configure page shows it beside
    // the value), present in both languages and no other row's.
    const std::map<int, QString> texts = Enumerators("src/base/Text.h", "Text");
    const StringTable english = Language("english");
    const StringTable german = Language("german");
    std::set<int> labels;
    for (const SettingRow& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.label);
        const int label = int(*row.label);
        EXPECT_EQ((texts.count(label) ? texts.at(label) : QString()).toStdString(),
                  "Label" + std::string(row.name));
        EXPECT_FALSE(english.at(label).isEmpty());
        EXPECT_FALSE(german.at(label).isEmpty());
        EXPECT_TRUE(labels.insert(label).second) << "label shared with another row";
        // A yes/no item falls back on one of the two words.
        if (row.yesNo) {
            EXPECT_TRUE(QLatin1String(row.fallback) == QLatin1String("Yes") ||
                        QLatin1String(row.fallback) == QLatin1String("No"));
        }
    }

    // The shipped file: English, no line without a row, every yes/no item an English word.
    const QStringList shipped = ParseSettings(ReadFile(SourceDataDir() + "slx.ini"));
    ASSERT_LE(shipped.size(), qsizetype(rows.size()));
    ASSERT_EQ(shipped.value(int(Setting::Language) - 1), "english");
    for (const SettingRow& row : rows) {
        if (int(row.item) > shipped.size() || !row.yesNo)
            continue;
        const QString value = shipped[int(row.item) - 1];
        EXPECT_TRUE(value == english.at(int(Text::Yes)) || value == english.at(int(Text::No)))
            << row.name << ": " << value.toStdString();
    }
}

// An item the program reads with IsOn holds a yes or no word, so a language switch must rewrite
// it: its row has to say yes/no, or a German "Ja" reads as off after the switch.
TEST(SettingRows, EveryItemReadAsYesOrNoIsAYesNoRow)
{
    static const QRegularExpression read(QStringLiteral(R"(IsOn\(\s*Setting::(\w+)\s*\))"));
    std::map<QString, const SettingRow*> byName;
    for (const SettingRow& row : SettingRows())
        byName.emplace(QLatin1String(row.name), &row);
    int reads = 0;
    QDirIterator files(SourceFile("src"), {"*.cpp", "*.h"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        auto it = read.globalMatch(QString::fromUtf8(ReadFile(path)));
        while (it.hasNext()) {
            const QString name = it.next().captured(1);
            ++reads;
            const auto row = byName.find(name);
            ASSERT_NE(row, byName.end()) << name.toStdString();
            EXPECT_TRUE(row->second->yesNo)
                << "Setting::" << name.toStdString() << " is read with IsOn in "
                << path.toStdString() << " but its row is no yes/no row";
        }
    }
    EXPECT_GE(reads, 5) << "the scan found the program's yes/no reads";
}

// A settings file written before later items existed: each missing item reads as its row's
// fallback, in the loaded language's words, and setting a later item keeps that meaning in the
// file instead of leaving empty (off) lines between.
TEST(SettingRows, OlderFilesReadAsTheRowsFallbacks)
{
    struct Case
    {
        Setting item;
        QString expected; // "YES"/"NO": the loaded language's words
    };
    const Case cases[] = {
        {Setting::ClipboardClearDelay, "45"},
        {Setting::MailSecurity, "STARTTLS"},
        {Setting::MailLogin, ""},
        {Setting::MailFormat, "PGP/MIME"},
        {Setting::MailAddKey, "No"},
        {Setting::MailKeepPassword, "NO"},
        {Setting::EncryptToSelf, "YES"},
        {Setting::PgpHome, ""},
    };
    for (const char* language : {"english", "german"}) {
        SCOPED_TRACE(language);
        AppContext ctx;
        ctx.language = Language(language);
        const QString yes = ctx.YesText(), no = ctx.NoText();
        // A file of the first 26 items, as written before the clipboard delay existed.
        ctx.settings = StringTable(ParseSettings(ReadFile(SourceDataDir() + "slx.ini")).mid(0, 26));
        const auto word = [&](const QString& v) { return v == "YES" ? yes : v == "NO" ? no : v; };
        for (const Case& c : cases)
            EXPECT_EQ(ctx.ConfigItem(c.item).toStdString(), word(c.expected).toStdString())
                << int(c.item);
        EXPECT_TRUE(ctx.IsOn(Setting::EncryptToSelf));
        EXPECT_FALSE(ctx.IsOn(Setting::MailKeepPassword));

        ctx.SetConfigItem(Setting::PgpHome, "/home/jane/.pgp");
        ASSERT_EQ(ctx.settings.size(), int(Setting::PgpHome));
        for (const Case& c : cases) {
            if (c.item != Setting::PgpHome) {
                EXPECT_EQ(ctx.settings.at(int(c.item)).toStdString(),
                          word(c.expected).toStdString())
                    << int(c.item);
            }
        }
        EXPECT_TRUE(ctx.IsOn(Setting::EncryptToSelf));
        // Items the file holds stay as they are, an empty one included.
        EXPECT_EQ(ctx.ConfigItem(Setting::Reserved8), "");
        EXPECT_EQ(ctx.ConfigItem(Setting::Language), "english");
    }
}
