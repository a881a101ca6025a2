#include "OutputName.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace tolvane {

namespace {

QString WithSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Where a name's extension begins (a leading dot names a hidden file, not an extension); the
// name's length when it has none.
qsizetype ExtensionStart(const QString& name, bool first)
{
    const qsizetype at =
        first ? name.indexOf(QLatin1Char('.'), 1) : name.lastIndexOf(QLatin1Char('.'));
    return at > 0 ? at : name.size();
}

} // namespace

QString ProposedOutputName(const QString& inputPath, const OutputNameRun& run,
                           const QString& decryptedMark)
{
    const QString name = QFileInfo(inputPath).fileName();
    if (name.isEmpty())
        return QString();
    if (run.decrypt) {
        for (const char* ending : {".asc", ".pgp", ".gpg"}) {
            const QLatin1String e(ending);
            if (name.size() > e.size() && name.endsWith(e, Qt::CaseInsensitive))
                return name.left(name.size() - e.size());
        }
        const qsizetype at = ExtensionStart(name, false);
        return name.left(at) + decryptedMark + name.mid(at);
    }
    if (!run.encrypt && !run.sign && !run.armour)
        return QString();
    if (run.armour || (run.sign && run.clearsign && !run.encrypt && !run.detached))
        return name + QStringLiteral(".asc");
    if (run.sign && run.detached && !run.encrypt)
        return name + QStringLiteral(".sig");
    return name + QStringLiteral(".pgp");
}

QString FreeOutputName(const QString& folder, const QString& name,
                       const std::function<bool(const QString& path)>& exists)
{
    if (name.isEmpty() || !exists(WithSlash(folder) + name))
        return name;
    const qsizetype at = ExtensionStart(name, true);
    // A name numbered already counts on: "notes (2).txt" is followed by "notes (3).txt".
    static const QRegularExpression numbered(QStringLiteral(" \\([0-9]+\\)$"));
    QString stem = name.left(at);
    stem.remove(numbered);
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + name.mid(at);
        if (!exists(WithSlash(folder) + candidate))
            return candidate;
    }
    return name;
}

QString OutputFolder(bool fileInput, const QString& inputPath, const QString& browserFolder,
                     const QString& fallback)
{
    // A relative name is PGP's to resolve (it runs in PGP's home): not a folder the user sees.
    if (fileInput && QFileInfo(inputPath).isAbsolute())
        return WithSlash(QFileInfo(inputPath).absolutePath());
    if (!browserFolder.isEmpty())
        return WithSlash(QDir::cleanPath(browserFolder));
    return fallback;
}

} // namespace tolvane
