// Every shipped language file against english.lng: a translation that drops or splits a line
// shifts every later string, and one that loses a placeholder or line break garbles a message.
#include "base/Tables.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

struct LanguageLine
{
    QString prefix; // what stands before the first blank: the reminder number
    QString text;
};

// The string lines as the loader counts them, with their reminder numbers.
QList<LanguageLine> StringLines(const QByteArray& content)
{
    QList<LanguageLine> lines;
    for (const QString& line : SplitTextLines(content)) {
        if (line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        if (blank < 0)
            continue;
        lines.append({line.left(blank), line.mid(blank + 1)});
    }
    return lines;
}

int Count(const QString& text, const QRegularExpression& pattern)
{
    int n = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext(); it.next())
        ++n;
    return n;
}

// What is wrong with a translation, one line per fault; empty when it matches English.
QStringList CompareWithEnglish(const QByteArray& english, const QByteArray& other)
{
    static const QRegularExpression placeholder(QStringLiteral("%(\\d+|[sd])|\\{[A-Z_]+\\}"));
    static const QRegularExpression lineBreak(QStringLiteral("\\\\n|\\\\r"));
    const QList<LanguageLine> en = StringLines(english);
    const QList<LanguageLine> tr = StringLines(other);
    QStringList faults;
    if (en.size() != tr.size())
        faults << QStringLiteral("%1 strings, English has %2").arg(tr.size()).arg(en.size());
    for (qsizetype i = 0; i < qMin(en.size(), tr.size()); ++i) {
        const QString where = QStringLiteral("string %1: ").arg(i + 1);
        if (tr[i].prefix != en[i].prefix)
            faults << where +
                          QStringLiteral("numbered %1, English %2").arg(tr[i].prefix, en[i].prefix);
        if (Count(tr[i].text, placeholder) != Count(en[i].text, placeholder))
            faults << where + QStringLiteral("placeholders differ");
        if (Count(tr[i].text, lineBreak) != Count(en[i].text, lineBreak))
            faults << where + QStringLiteral("line breaks differ");
        // "-" marks a number nobody uses.
        const bool englishHasText =
            !en[i].text.trimmed().isEmpty() && en[i].text != QLatin1String("-");
        if (tr[i].text.trimmed().isEmpty() && englishHasText)
            faults << where + QStringLiteral("empty");
    }
    // The yes and no words are what yes/no settings hold: both needed, and never the same.
    if (tr.size() >= 52 && (tr[50].text.isEmpty() || tr[50].text == tr[51].text))
        faults << QStringLiteral("yes and no words (51, 52) missing or equal");
    return faults;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(LanguageFiles, ComparisonFindsEachFault)
{
    const QByteArray english = "; comment\r\n001 Open %1 now\r\n002 Line\\none\r\n003 Text\r\n"
                               "004 -\r\n";
    const struct
    {
        const char* name;
        QByteArray translation;
        const char* fault; // empty: no fault expected
    } cases[] = {
        {"faithful", "001 %1 jetzt öffnen\r\n002 Zeile\\neins\r\n003 Text\r\n004 -\r\n", ""},
        {"an unused number may stay empty", "001 %1 x\r\n002 a\\nb\r\n003 c\r\n004 \r\n", ""},
        {"line left out", "001 %1 x\r\n002 a\\nb\r\n004 -\r\n", "3 strings, English has 4"},
        {"blank missing after the number", "001 %1 x\r\n002a\\nb\r\n003 c\r\n004 -\r\n",
         "3 strings"},
        {"placeholder lost", "001 x\r\n002 a\\nb\r\n003 c\r\n004 -\r\n", "placeholders differ"},
        {"line break lost", "001 %1 x\r\n002 ab\r\n003 c\r\n004 -\r\n", "line breaks differ"},
        {"empty where English has text", "001 %1 x\r\n002 a\\nb\r\n003  \r\n004 -\r\n",
         "string 3: empty"},
        {"lines swapped", "001 %1 x\r\n003 c\r\n002 a\\nb\r\n004 -\r\n", "numbered 003"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList faults = CompareWithEnglish(english, c.translation);
        if (*c.fault == 0)
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        else
            EXPECT_TRUE(faults.join(QLatin1Char('\n')).contains(QLatin1String(c.fault)))
                << faults.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(LanguageFiles, EveryShippedFileMatchesEnglish)
{
    const QDir data(QStringLiteral(TOLVANE_SOURCE_DIR "/data"));
    const QByteArray english = ReadAll(data.filePath(QStringLiteral("english.lng")));
    ASSERT_FALSE(english.isEmpty());
    const QStringList files = data.entryList({QStringLiteral("*.lng")}, QDir::Files);
    ASSERT_TRUE(files.contains(QStringLiteral("english.lng")));
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray content = ReadAll(data.filePath(name));
        EXPECT_EQ(content.count('\n'), content.count("\r\n")) << "every line ends in CR LF";
        const QStringList faults = CompareWithEnglish(english, content);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}
