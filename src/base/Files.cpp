#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTemporaryFile>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

bool Fail(const QFileDevice& file, QString* error)
{
    if (error)
        *error = file.errorString();
    return false;
}

// Writes all of bytes; a short write (a full disk) is a failure.
bool WriteAll(QFileDevice& file, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

bool ReadWholeFile(const QString& path, QByteArray* bytes, QString* error)
{
    // Unbuffered reads of large blocks straight into the result: a package may be hundreds of
    // megabytes, and QIODevice's own buffering costs more than the reading.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Fail(file, error);
    const qint64 size = file.size();
    QByteArray data(size, Qt::Uninitialized);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size >= (qint64(1) << 24)) {
        const quintptr page = 4096;
        const quintptr start = (quintptr(data.data()) + page - 1) & ~(page - 1);
        madvise(reinterpret_cast<void*>(start), size_t(size) - (start - quintptr(data.data())),
                MADV_HUGEPAGE);
    }
#endif
    qint64 got = 0;
    while (got < size) {
        const qint64 n =
            file.read(data.data() + got, std::min<qint64>(size - got, qint64(1) << 24));
        if (n < 0)
            return Fail(file, error);
        if (n == 0)
            break;
        got += n;
    }
    data.truncate(got);
    // A file that grew while being read (or reports no size) is read to its end.
    if (got == size) {
        const QByteArray rest = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return Fail(file, error);
        data += rest;
    }
    *bytes = std::move(data);
    return true;
}

BoundedRead ReadBoundedFile(const QString& path, qint64 limit, QByteArray* bytes, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return BoundedRead::Failed;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QString::fromLocal8Bit(std::strerror(EINVAL)));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    QByteArray data;
    data.reserve(std::min<qint64>(std::max<qint64>(0, st.st_size), limit));
    const qint64 piece = qint64(1) << 20;
    while (data.size() <= limit) {
        const qint64 want = std::min(piece, limit + 1 - data.size());
        const qsizetype at = data.size();
        data.resize(at + want);
        const qint64 n = file.read(data.data() + at, want);
        if (n < 0)
            return fail(file.errorString());
        data.resize(at + n);
        if (n == 0)
            break;
    }
    if (data.size() > limit) {
        data.truncate(limit);
        *bytes = std::move(data);
        return BoundedRead::TooLarge;
    }
    *bytes = std::move(data);
    return BoundedRead::Read;
}

QString DecodeText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

bool ReadWholeText(const QString& path, QString* text, QString* error)
{
    QByteArray bytes;
    if (!ReadWholeFile(path, &bytes, error))
        return false;
    *text = DecodeText(bytes);
    return true;
}

bool WritePrivateFile(const QString& path, const QByteArray& bytes, QString* error)
{
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(path);
    // An existing file keeps its mode through open(): narrow it before anything is written.
    if (file.exists())
        file.setPermissions(ownerOnly);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered, ownerOnly))
        return Fail(file, error);
    if (!WriteAll(file, bytes))
        return Fail(file, error);
    file.close();
    if (file.error() != QFileDevice::NoError)
        return Fail(file, error);
    return true;
}

bool SaveFileAtomically(const QString& path, const QByteArray& content, QString* error,
                        bool ownerOnly)
{
    // Unbuffered, so that a short write (a full disk) shows in write()'s count: a buffered
    // QSaveFile would commit the cut-off file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Fail(file, error);
    // Narrowed before a byte is written: the temporary file becomes the file.
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        Fail(file, error);
        file.cancelWriting();
        return false;
    }
    if (!WriteAll(file, content)) {
        Fail(file, error);
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return Fail(file, error);
    return true;
}

bool IsPgpOrGnupgFolder(const QString& folder)
{
    // A folder that is not there holds nothing to replace (and nothing can be written into it).
    struct stat target;
    if (::stat(QFile::encodeName(folder).constData(), &target) != 0)
        return false;
    const QString user = QDir::homePath();
    const QStringList homes = {qEnvironmentVariable("PGPPATH"), qEnvironmentVariable("GNUPGHOME"),
                               user + QStringLiteral("/.gnupg"), user + QStringLiteral("/.pgp")};
    for (const QString& home : homes) {
        struct stat st;
        // The same folder however it is named: compared by device and inode.
        if (!home.isEmpty() && ::stat(QFile::encodeName(home).constData(), &st) == 0 &&
            st.st_dev == target.st_dev && st.st_ino == target.st_ino)
            return true;
    }
    // GnuPG's own subfolders (the agent reads every key file in private-keys-v1.d), however
    // the folder was reached.
    static const QStringList ownFolders = {
        QStringLiteral("private-keys-v1.d"), QStringLiteral("public-keys.d"),
        QStringLiteral("openpgp-revocs.d"), QStringLiteral("crls.d")};
    if (ownFolders.contains(QFileInfo(folder).canonicalFilePath().section(u'/', -1).toLower()))
        return true;
    const QDir dir(folder);
    if (!dir.isReadable())
        return true;
    static const QStringList marks = {
        QStringLiteral("pubring.pgp"),          QStringLiteral("secring.pgp"),
        QStringLiteral("pubring.gpg"),          QStringLiteral("secring.gpg"),
        QStringLiteral("pubring.kbx"),          QStringLiteral("trustdb.gpg"),
        QStringLiteral("gpg-agent.conf"),       QStringLiteral("dirmngr.conf"),
        QStringLiteral("common.conf"),          QStringLiteral("private-keys-v1.d"),
        QStringLiteral("randseed.bin"),         QStringLiteral("random_seed"),
        QStringLiteral("pgpcompat-sigs.cache"), QStringLiteral("tofu.db")};
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString lower = name.toLower();
        if (lower.startsWith(QLatin1String("gpg.conf")) || marks.contains(lower))
            return true;
    }
    return false;
}

namespace {

bool FolderFail(QString* error, const QString& path, const QString& reason)
{
    if (error)
        *error = path + QStringLiteral("\r\n") + reason;
    return false;
}

} // namespace

bool MakePrivateFolder(const QString& path, QString* error)
{
    const QString clean = QDir::cleanPath(path);
    // The missing folders from the top down, each made owner-only as it is made.
    QStringList missing;
    QString existing = clean;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        missing.prepend(existing);
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
    if (!missing.isEmpty() && !QFileInfo(existing).isDir())
        return FolderFail(error, path, existing + QStringLiteral(": Not a directory"));
    for (const QString& folder : missing) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return FolderFail(error, path,
                              folder + QStringLiteral(": ") +
                                  QString::fromLocal8Bit(std::strerror(errno)));
    }
    const QFileInfo made(clean);
    if (!made.isDir())
        return FolderFail(error, path, clean + QStringLiteral(": Not a directory"));
    QFile::setPermissions(clean,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

QString DirectoryWriteProblem(const QString& directory)
{
    QTemporaryFile probe(QDir(directory).filePath(QStringLiteral(".tolvane-XXXXXX")));
    if (!probe.open())
        return probe.errorString();
    // A full disk still takes an empty file: one byte must reach it.
    if (probe.write("x", 1) != 1 || !probe.flush())
        return probe.errorString();
    return {};
}

} // namespace tolvane
