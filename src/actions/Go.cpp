/*
 * Provides GO's file helpers: saving the clipboard text to a private file, and two watches that
 * tell whether a run produced output. OutputWatch records a file's stamp (device, inode, size,
 * nanosecond modification time) when it is made, and reports ready once the path holds a regular
 * file with a different stamp. NewFileWatch lists a directory's files when it is made, and later
 * names one that is new or has a new inode. The remaining helpers append a tagline and read the
 * tagline file.
 */
#include "Go.h"

#include "base/AppContext.h"
#include "base/Files.h"
#include "base/Setting.h"
#include "base/Tables.h"
#include "platform/Clipboard.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace tolvane {

bool SaveClipboardToFile(AppContext& ctx, const QString& fileName, QString* error)
{
    // With no clipboard, the file holds only the line break.
    const QString text = ctx.clipboard ? ctx.clipboard->text() : QString();
    // The clipboard may hold plaintext: the file is its owner's alone.
    return WritePrivateFile(fileName, text.toUtf8() + "\r\n", error);
}

std::optional<FileStamp> StampOf(const QString& path)
{
    struct stat st;
    // A missing path, or anything but a regular file (a directory or a device), has no stamp, so a
    // watch treats it as absent.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileStamp stamp;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

OutputWatch::OutputWatch(const QString& path) : m_path(path), m_before(StampOf(path)) {}

bool OutputWatch::ready() const
{
    const std::optional<FileStamp> now = StampOf(m_path);
    // A file absent before and present now differs from the empty stamp, so creating the file
    // counts as ready, as does rewriting it.
    return now && now != m_before;
}

namespace {

bool IsPgpOwnFile(const QString& name)
{
    static const char* const names[] = {
        "config.txt",  "pubring.pgp", "secring.pgp",    "randseed.bin", "pubring.gpg",
        "secring.gpg", "pubring.kbx", "trustdb.gpg",    "random_seed",  "gpg.conf",
        "tofu.db",     "sshcontrol",  "gpg-agent.conf", "common.conf",  "dirmngr.conf"};
    for (const char* own : names) {
        if (name == QLatin1String(own))
            return true;
    }
    return false;
}

} // namespace

NewFileWatch::NewFileWatch(const QString& directory) : m_directory(directory), m_before(scan()) {}

std::map<QString, FileStamp> NewFileWatch::scan() const
{
    std::map<QString, FileStamp> files;
    const QStringList names = QDir(m_directory).entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // PGP's own files, and the scratch, backup and lock files that come and go beside
        // them, are never a decryption's output.
        if (IsPgpOwnFile(name) || name.endsWith(QLatin1Char('~')) ||
            name.endsWith(QLatin1String(".lock")) || name.endsWith(QLatin1String(".tmp")))
            continue;
        if (const auto stamp = StampOf(QDir(m_directory).filePath(name)))
            files.emplace(name, *stamp);
    }
    return files;
}

QString NewFileWatch::found() const
{
    // Names come in the map's sorted order, so with several new files the lowest name in QString
    // order is returned.
    for (const auto& [name, stamp] : scan()) {
        const auto before = m_before.find(name);
        // A file rewritten in place (a keyring's random seed, the trust database) keeps its
        // inode; PGP's output is a new entry, or a replaced one.
        if (before == m_before.end() || before->second.inode != stamp.inode ||
            before->second.device != stamp.device)
            return QDir(m_directory).filePath(name);
    }
    return QString();
}

QString AppendTagline(const QString& output, const QString& tagline)
{
    const QString lineBreak =
        output.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    return output + lineBreak + tagline;
}

bool ReadTagline(AppContext& ctx, QByteArray* bytes, QString* error)
{
    const QString path = ctx.ConfigItem(Setting::TaglineFile);
    QString why;
    if (LoadTableFile(path, bytes, &why))
        return true;
    *error = path + QStringLiteral("\r\n") + why;
    return false;
}

} // namespace tolvane
