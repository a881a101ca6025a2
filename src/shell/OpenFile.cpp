#include "OpenFile.h"

#include "MainWindow.h"
#include "actions/ActionsPage.h"
#include "base/AppContext.h"
#include "base/PackageFormat.h"
#include "base/Text.h"
#include "pgp/PgpLaunch.h"
#include "platform/Prompts.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace tolvane {

namespace {

constexpr qint64 kHeadSize = 64 * 1024;

// The kind named by the first "-----BEGIN PGP ..." line in the text.
std::optional<OpenedFileKind> ArmourKind(QByteArrayView head)
{
    static constexpr QByteArrayView begin("-----BEGIN PGP ");
    const qsizetype at = QByteArrayView(head).indexOf(begin);
    if (at < 0)
        return std::nullopt;
    const QByteArrayView rest = head.sliced(at + begin.size());
    if (rest.startsWith("PUBLIC KEY BLOCK-----") || rest.startsWith("PRIVATE KEY BLOCK-----") ||
        rest.startsWith("SECRET KEY BLOCK-----"))
        return OpenedFileKind::Keys;
    if (rest.startsWith("MESSAGE") || rest.startsWith("SIGNED MESSAGE-----") ||
        rest.startsWith("SIGNATURE-----"))
        return OpenedFileKind::PgpData;
    return std::nullopt;
}

// The kind named by a binary OpenPGP packet's tag (old or new header format).
std::optional<OpenedFileKind> PacketKind(QByteArrayView head)
{
    if (head.isEmpty())
        return std::nullopt;
    const auto first = static_cast<unsigned char>(head.front());
    if (!(first & 0x80))
        return std::nullopt;
    const int tag = (first & 0x40) ? (first & 0x3f) : ((first >> 2) & 0x0f);
    switch (tag) {
    case 5: // secret key
    case 6: // public key
        return OpenedFileKind::Keys;
    case 1:  // session key for a public key
    case 2:  // signature
    case 3:  // session key for a passphrase
    case 4:  // one-pass signature
    case 8:  // compressed data
    case 9:  // encrypted data
    case 18: // encrypted and integrity-protected data
        return OpenedFileKind::PgpData;
    default:
        return std::nullopt;
    }
}

} // namespace

OpenedFileKind ClassifyOpenedFile(const QString& fileName, QByteArrayView head)
{
    // Any name ending in "SLX" has always opened as a package; one that holds PGP data is a
    // package encrypted as GO sends it.
    if (head.startsWith(package::Title))
        return OpenedFileKind::Package;
    if (fileName.right(3).toUpper() == QLatin1String("SLX")) {
        const auto kind = ArmourKind(head) ? ArmourKind(head) : PacketKind(head);
        return kind == OpenedFileKind::PgpData ? OpenedFileKind::EncryptedPackage
                                               : OpenedFileKind::Package;
    }
    if (const auto kind = ArmourKind(head))
        return *kind;
    if (const auto kind = PacketKind(head))
        return *kind;
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("asc") || suffix == QLatin1String("pgp") ||
        suffix == QLatin1String("gpg") || suffix == QLatin1String("sig"))
        return OpenedFileKind::PgpData;
    return OpenedFileKind::Other;
}

void OpenGivenFile(AppContext& ctx, MainWindow& window, const QString& path)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    QFile in(file);
    if (!QFileInfo(file).isFile() || !in.open(QIODevice::ReadOnly)) {
        ctx.prompts->message(ctx.LangText(Text::CannotOpenFile) + QStringLiteral("\r\n\r\n") +
                             file);
        return;
    }
    const QByteArray head = in.read(kHeadSize);
    in.close();
    switch (ClassifyOpenedFile(file, head)) {
    case OpenedFileKind::Package:
        window.OpenPackageForViewing(file);
        break;
    case OpenedFileKind::Keys:
        if (ctx.prompts->question(ctx.LangText(Text::AddKeysFromFile) + QStringLiteral("\r\n\r\n") +
                                      file,
                                  ctx.LangText(Text::AddKeysTitle)))
            LaunchPgp(ctx, AddKeysArguments(file), false);
        break;
    case OpenedFileKind::PgpData:
        window.ShowPage(MainWindow::Actions);
        window.actionsPage()->selectInputFile(file, true);
        break;
    case OpenedFileKind::EncryptedPackage:
        // Decrypted first (beside it, under the proposed name), then shown.
        window.ShowPage(MainWindow::Actions);
        window.actionsPage()->decryptToFile(file);
        break;
    case OpenedFileKind::Other:
        window.ShowPage(MainWindow::Actions);
        window.actionsPage()->selectInputFile(file, false);
        break;
    }
}

} // namespace tolvane
