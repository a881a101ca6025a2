#include "ProgramFolders.h"
#include "Files.h"
#include "Tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

QString Slashed(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// An XDG variable's folder, or home + fallback when it is unset or relative.
QString XdgFolder(const QHash<QString, QString>& environment, const char* name, const QString& home,
                  const char* fallback)
{
    const QString value = environment.value(QString::fromLatin1(name));
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return Slashed(QDir::cleanPath(value));
    return Slashed(QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(fallback)));
}

bool Fail(QString* error, const QString& path, const QString& reason)
{
    if (error)
        *error = path + QStringLiteral("\r\n") + reason;
    return false;
}

// Copies a file whole or not at all, owner-only: a copy cut off by a crash never stands under
// the target's name.
bool CopyWhole(const QString& from, const QString& to, const QByteArray* replacement,
               QString* error)
{
    QByteArray bytes;
    QString why;
    if (replacement)
        bytes = *replacement;
    else if (!ReadWholeFile(from, &bytes, &why))
        return Fail(error, from, why);
    // Owner-only before a byte is written, whatever the umask.
    if (!SaveFileAtomically(to, bytes, &why, true))
        return Fail(error, to, why);
    return true;
}

} // namespace

ProgramFolders ResolveProgramFolders(const QHash<QString, QString>& environment,
                                     const QString& home)
{
    ProgramFolders folders;
    const QString single = environment.value(QStringLiteral("TOLVANE_HOME"));
    if (!single.isEmpty()) {
        folders.settings = folders.scratch = folders.data = Slashed(single);
        folders.single = true;
        return folders;
    }
    const QString app = QStringLiteral("tolvane/");
    folders.settings = XdgFolder(environment, "XDG_CONFIG_HOME", home, ".config") + app;
    folders.data = XdgFolder(environment, "XDG_DATA_HOME", home, ".local/share") + app;
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    folders.scratch = !runtime.isEmpty() && QDir::isAbsolutePath(runtime)
                          ? Slashed(QDir::cleanPath(runtime)) + app
                          : XdgFolder(environment, "XDG_CACHE_HOME", home, ".cache") + app;
    return folders;
}

ProgramFolders CurrentProgramFolders()
{
    QHash<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"TOLVANE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        environment.insert(QString::fromLatin1(name), system.value(QString::fromLatin1(name)));
    return ResolveProgramFolders(environment, QDir::homePath());
}

QString FolderProblem(const QString& path)
{
    QString existing = QDir::cleanPath(path);
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
    if (!QFileInfo(existing).isDir())
        return existing + QStringLiteral(": Not a directory");
    return DirectoryWriteProblem(existing);
}

bool IsInsideFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString p = Slashed(QDir::cleanPath(path));
    return p.startsWith(Slashed(QDir::cleanPath(folder)));
}

QString StartFolder(const QString& wanted, const QString& pgpHome, const QString& home)
{
    if (wanted.trimmed().isEmpty() || IsInsideFolder(wanted, pgpHome))
        return home;
    return wanted;
}

QStringList RelocateSettings(const QStringList& entries, const QString& oldDir,
                             const QStringList& movedFiles, const QString& newSettingsDir,
                             const QString& newTempDir)
{
    const QString old = Slashed(oldDir);
    QStringList out = entries;
    for (QString& value : out) {
        if (!value.startsWith(old))
            continue;
        const QString rest = value.mid(old.size());
        if (movedFiles.contains(rest))
            value = Slashed(newSettingsDir) + rest;
        else if (rest == QLatin1String("tmp/") || rest == QLatin1String("tmp"))
            value = Slashed(newTempDir);
    }
    return out;
}

bool MoveEarlierInstall(const ProgramFolders& folders, bool* moved, QString* error)
{
    if (moved)
        *moved = false;
    const QString old = folders.data;
    const QString oldSettings = old + QStringLiteral("slx.ini");
    if (folders.single || folders.settings == old || !QFileInfo(oldSettings).isFile())
        return true;
    if (moved)
        *moved = true;
    if (!MakePrivateFolder(folders.settings, error))
        return false;

    const QString settings = folders.settings + QStringLiteral("slx.ini");
    QStringList files =
        QDir(old).entryList({QStringLiteral("*.lng"), QStringLiteral("tagline.txt")}, QDir::Files);
    // Copies first. Files a repeated start finds in the new folder were copied whole then.
    for (const QString& name : std::as_const(files)) {
        if (!QFileInfo::exists(folders.settings + name) &&
            !CopyWhole(old + name, folders.settings + name, nullptr, error))
            return false;
    }
    if (!QFileInfo::exists(settings)) {
        QByteArray content;
        QString why;
        if (!LoadTableFile(oldSettings, &content, &why))
            return Fail(error, oldSettings, why);
        // The comment lines go, as with every SAVE; the values keep their order.
        const QByteArray relocated = SerializeSettings(RelocateSettings(
            ParseSettings(content), old, files, folders.settings, folders.scratch + "tmp/"));
        if (!CopyWhole(oldSettings, settings, &relocated, error))
            return false;
    }

    // Then the old files go, the settings last: until they have gone, the next start repeats.
    for (const QString& name : std::as_const(files))
        QFile::remove(old + name);
    // Scratch files may hold plaintext or keys; their new place is the scratch folder.
    const QStringList scratch =
        QDir(old).entryList({QStringLiteral("slx.tmp"), QStringLiteral("keys.*"),
                             QStringLiteral("refkey.*"), QStringLiteral("tvl*")},
                            QDir::Files | QDir::Hidden);
    for (const QString& name : scratch)
        QFile::remove(old + name);
    QDir(old + QStringLiteral("runs")).removeRecursively();
    QFile::remove(old + QStringLiteral("tmp/slxout.tmp"));
    // An output file the user once wrote there stays where it is.
    QDir().rmdir(old + QStringLiteral("tmp"));
    QFile::remove(oldSettings);
    return true;
}

QString ResolvePgpHome(const QString& setting, const QString& pgpPathVariable, const QString& home)
{
    QString chosen = setting.trimmed();
    if (chosen == QLatin1String("~"))
        chosen = home;
    else if (chosen.startsWith(QLatin1String("~/")))
        chosen = home + chosen.mid(1);
    if (chosen.isEmpty())
        chosen = pgpPathVariable;
    if (chosen.isEmpty())
        chosen = home + QStringLiteral("/.pgp");
    return QDir::cleanPath(chosen);
}

QString PgpHomeProblem(const QString& pgpHome)
{
    const QFileInfo info(pgpHome);
    if (info.exists() && !info.isDir())
        return pgpHome + QStringLiteral(": Not a directory");
    const QString problem = info.exists() ? DirectoryWriteProblem(pgpHome) : FolderProblem(pgpHome);
    if (!problem.isEmpty())
        return problem;
    // A Unix socket's path holds at most 107 characters.
    const QString runDir = QStringLiteral("/run/user/") + QString::number(::getuid());
    if (!QFileInfo(runDir).isDir() &&
        QDir::cleanPath(pgpHome).size() + int(sizeof("/S.gpg-agent.browser")) > 108)
        return QStringLiteral("The path is too long for GnuPG's agent sockets.");
    return {};
}

bool GnupgHomeHoldsKeys(const QString& folder)
{
    // An empty keybox is its 32-byte header blob.
    const QFileInfo keybox(folder + QStringLiteral("/pubring.kbx"));
    const QFileInfo keyring(folder + QStringLiteral("/pubring.gpg"));
    return (keybox.isFile() && keybox.size() > 32) || (keyring.isFile() && keyring.size() > 0);
}

} // namespace tolvane
