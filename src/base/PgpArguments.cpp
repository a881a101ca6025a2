#include "PgpArguments.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane {

QString KeyIdArgument(const QString& hexId)
{
    return QStringLiteral("0x") + hexId;
}

QStringList AddKeysArguments(const QString& file)
{
    return {QStringLiteral("-ka"), file};
}

QStringList AddShownKeysArguments(const QString& file, const QString& onlyKeys)
{
    return {QStringLiteral("-ka"), file, onlyKeys};
}

QString OnlyKeysOption(const QStringList& fingerprints)
{
    return QStringLiteral("+onlykeys=") + fingerprints.join(QLatin1Char(','));
}

QStringList RestoreBackupArguments(const QString& file)
{
    return {QStringLiteral("-ka"), file, QStringLiteral("+secretkeys")};
}

QStringList ExportKeyArguments(const QString& key, const QString& file)
{
    return {QStringLiteral("-kxa"), key, file};
}

QStringList RemoveKeyArguments(const QString& hexId)
{
    return {QStringLiteral("-kr"), KeyIdArgument(hexId)};
}

QStringList SignKeyArguments(const QString& hexId)
{
    return {QStringLiteral("-ks"), KeyIdArgument(hexId)};
}

QStringList ExtendKeyArguments(const QString& fingerprint, int years)
{
    return {QStringLiteral("-ke"), KeyIdArgument(fingerprint),
            QStringLiteral("+expire=%1y").arg(years)};
}

QStringList RevokeKeyArguments(const QString& fingerprint)
{
    return {QStringLiteral("-kd"), KeyIdArgument(fingerprint), QStringLiteral("+force")};
}

QStringList KeepRevocationArguments(const QString& fingerprint)
{
    return {QStringLiteral("-kd"), KeyIdArgument(fingerprint), QStringLiteral("+keeprevocation")};
}

QStringList ResignKeyArguments(const QString& fingerprint)
{
    return {QStringLiteral("-ke"), KeyIdArgument(fingerprint), QStringLiteral("+resign")};
}

QStringList AddSubkeyArguments(const QString& fingerprint, bool signing)
{
    return {QStringLiteral("-ke"), KeyIdArgument(fingerprint),
            signing ? QStringLiteral("+addsubkey=sign") : QStringLiteral("+addsubkey=encrypt")};
}

QStringList GenerateKeyArguments(const QString& fullName, const QString& email)
{
    return {QStringLiteral("-kg"), QStringLiteral("3"), QStringLiteral("-u"),
            fullName + QStringLiteral(" <") + email + QLatin1Char('>')};
}

QStringList ListKeysArguments(const QString& mode)
{
    return {QLatin1Char('-') + mode};
}

QStringList KeyDetailsArguments()
{
    return {QStringLiteral("-kv"), QStringLiteral("+details")};
}

QString PaperFormPath(const QString& backupPath)
{
    const QFileInfo info(backupPath);
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return QDir(info.path()).filePath(base + QStringLiteral("-paper.txt"));
}

QStringList BackupArguments(const QString& key, const QString& path, bool paper, bool replace)
{
    QStringList args{QStringLiteral("-kb"), key, QStringLiteral("-o"), path};
    if (paper)
        args << QStringLiteral("+paper=") + PaperFormPath(path);
    if (replace)
        args << QStringLiteral("+force");
    return args;
}

QStringList ClearsignedCheckArguments(const QString& inputFile, const QString& workFile)
{
    return {QStringLiteral("+f"), QStringLiteral("+bat"), inputFile, QStringLiteral("-o"),
            workFile};
}

QStringList DetachedCheckArguments(const QString& signatureFile, const QString& inputFile)
{
    return {signatureFile, inputFile};
}

QString StatusFileArgument(const QString& path)
{
    return QStringLiteral("+status=") + path;
}

QString AllowNoIntegrityArgument()
{
    return QStringLiteral("+nomdc=on");
}

QStringList DecryptArguments(const QString& input, const QString& output)
{
    return {input, QStringLiteral("-o"), output};
}

QStringList EncryptPackageArguments(bool sign, const QString& file, const QStringList& recipients,
                                    const QString& output)
{
    QStringList args{sign ? QStringLiteral("-esaw") : QStringLiteral("-eaw"), file};
    args << recipients << QStringLiteral("-o") << output;
    return args;
}

} // namespace tolvane
