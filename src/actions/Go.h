#pragma once

// The pieces of GO that do not need the Actions page: saving the clipboard as PGP's input,
// telling a fresh output file from one left by an earlier run, and the text that goes to the
// clipboard.

#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace tolvane {

class AppContext;

// Writes the clipboard's text followed by CR LF (a lone CR LF when it holds no text) into
// fileName, readable by its owner only. False with the reason in *error when it fails.
bool SaveClipboardToFile(AppContext& ctx, const QString& fileName, QString* error = nullptr);

// What identifies one version of a file: a file replaced or rewritten gets another stamp.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the regular file at path; nullopt when there is none.
std::optional<FileStamp> StampOf(const QString& path);

// A file that PGP is to write. Before PGP starts, the watch notes what is there already; the
// output is ready once a file stands at the path that was not there then (a new or replaced
// file), so an earlier run's result is never taken for this run's.
class OutputWatch
{
public:
    explicit OutputWatch(const QString& path);
    bool ready() const;
    const QString& path() const { return m_path; }

private:
    QString m_path;
    std::optional<FileStamp> m_before;
};

// The output of a decryption that keeps the name stored in the message: PGP writes it into its
// working directory under a name known only afterwards. Ready once a visible regular file there
// is new or replaced since the watch began (scratch and lock files aside).
class NewFileWatch
{
public:
    explicit NewFileWatch(const QString& directory);
    // The new file's path, empty while there is none.
    QString found() const;
    const QString& directory() const { return m_directory; }

private:
    std::map<QString, FileStamp> scan() const;
    QString m_directory;
    std::map<QString, FileStamp> m_before;
};

// PGP's output with the tagline after it on a new line; the line break follows the output's own
// (CR LF when it has them, LF otherwise).
QString AppendTagline(const QString& output, const QString& tagline);

// The tagline file of the settings, read as the settings tables are: a regular file (never a
// pipe or a device, which could block or never end) of at most 4 MB. False with the file's
// name and the reason in *error.
bool ReadTagline(AppContext& ctx, QByteArray* bytes, QString* error);

} // namespace tolvane
