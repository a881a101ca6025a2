/*
 * Keeps the keyring subset in a file between runs. SerializeSubset writes one line per entry (the
 * key id, a tab, the user ID, then CR LF), and ParseSubset reads such lines back, accepting LF or
 * CR LF endings. KeepSubsetIn loads the file once, then rewrites the whole file on every later
 * change signal.
 */
#include "SubsetStore.h"

#include "Files.h"

#include <QFileInfo>

namespace tolvane {

namespace {

// A larger file is not read at all, so the subset starts empty.
constexpr qint64 kMaxSubsetFileBytes = 4 * 1024 * 1024;

// Exactly eight hex digits in either case: "0a1b2c3d" passes, but the seven-digit "0A1B2C3" fails.
bool IsKeyId(const QString& text)
{
    if (text.size() != 8)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// A user ID on one line: line breaks and other control characters become blanks.
QString OneLine(QString text)
{
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

QByteArray SerializeSubset(const std::vector<KeySubset::Entry>& entries)
{
    QByteArray out;
    for (const KeySubset::Entry& entry : entries) {
        // An entry without a valid id is not written, so it is gone at the next run.
        if (!IsKeyId(entry.keyId))
            continue;
        out += entry.keyId.toLatin1() + '\t' + OneLine(entry.userId).toUtf8() + "\r\n";
    }
    return out;
}

std::vector<KeySubset::Entry> ParseSubset(const QByteArray& content)
{
    std::vector<KeySubset::Entry> entries;
    const QString text = QString::fromUtf8(content);
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0 || !IsKeyId(line.left(tab)))
            continue;
        // The id is upper-cased, so "abcd1234" reads back as "ABCD1234". Any further tab in the
        // rest of the line is a control character and becomes a blank.
        entries.push_back({OneLine(line.mid(tab + 1)), line.left(tab).toUpper()});
    }
    return entries;
}

void KeepSubsetIn(AppContext& ctx, const QString& path)
{
    const QFileInfo file(path);
    QByteArray content;
    if (file.isFile() && file.size() <= kMaxSubsetFileBytes && ReadWholeFile(path, &content)) {
        // The blocker holds back the changed signal while loading, so the appends do not rewrite
        // the file.
        const QSignalBlocker quiet(&ctx.keySubset); // filling it is no change to write back
        for (const KeySubset::Entry& entry : ParseSubset(content))
            ctx.keySubset.append(entry.userId, entry.keyId);
    }
    // The connection's context is ctx, so it ends when ctx is destroyed. The lambda's reference to
    // ctx is used only while ctx lives.
    QObject::connect(&ctx.keySubset, &KeySubset::changed, &ctx, [&ctx, path] {
        // Who reads whom is nobody else's business: the file is the owner's alone.
        WritePrivateFile(path, SerializeSubset(ctx.keySubset.entries()));
    });
}

} // namespace tolvane
