/*
 * Decides whether a run works on the PGP/MIME entity, names the entity's scratch file and rewrites
 * the run's options to read it. RunsOnMailEntity is the test, and MailEntityPath gives the path
 * that MailEntityOptions takes.
 */
#include "MailEntityRun.h"

#include "base/ArgumentString.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane {

bool RunsOnMailEntity(const CommandLineOptions& options, bool pgpMime)
{
    return pgpMime && options.from != InputSource::Package && !options.decrypt &&
           (options.encrypt || options.sign);
}

QString MailEntityPath(const QString& outputTempFile)
{
    return QFileInfo(outputTempFile).dir().filePath(QStringLiteral("slxmime.tmp"));
}

CommandLineOptions MailEntityOptions(CommandLineOptions options, const QString& entityPath)
{
    options.from = InputSource::File;
    options.input = QuoteIfSpaced(entityPath);
    options.inputIsText = false;
    options.screenOnly = false;
    options.armour = true;
    // A signature alone is made detached and loses the recipients; with encryption, any sign mode
    // other than Regular is turned into Regular.
    if (!options.encrypt) {
        options.signMode = SignMode::Detached;
        options.recipients.clear();
    } else if (options.sign && options.signMode != SignMode::Regular) {
        options.signMode = SignMode::Regular; // signed inside the encryption
    }
    return options;
}

} // namespace tolvane
