#include "GoPlan.h"
#include "GoResult.h"

#include "base/Files.h"
#include "base/MailEntityRun.h"
#include "base/Text.h"

namespace tolvane {

namespace {

GoPlan Refused(Text text, bool discardsOldOutput, const QString& detail = QString())
{
    GoPlan plan;
    plan.refusal = text;
    plan.refusalDetail = detail;
    plan.discardsOldOutput = discardsOldOutput;
    return plan;
}

// PGP's arguments: the line as the box holds it (built from the controls, or edited by hand)
// or, for PGP/MIME mail, the run on the mail's entity; a decryption asks for its facts. False
// with the file name an edit has cut in *lost.
bool PlanArguments(const GoRequest& request, bool lineEdited, GoPlan& plan, QString* lost)
{
    const CommandLineOptions& o = request.options;
    if (!plan.packageInput) {
        // What the box holds decides, however it got there.
        plan.runsEditedLine = lineEdited;
        if (!plan.runsEditedLine) {
            // Built from the controls: split exactly as it was quoted.
            plan.arguments = SplitCommandLine(request.generatedLine);
        } else {
            // Which words are the file's name is not ours to guess.
            *lost = NameLostByEdit(request.typedLine, FileNamesInLine(o));
            if (!lost->isEmpty())
                return false;
            plan.arguments = SplitCommandLine(request.typedLine);
        }
    }
    plan.mailEntity = o.to == Destination::Email && !plan.runsEditedLine &&
                      RunsOnMailEntity(o, request.pgpMimeMail);
    if (plan.mailEntity)
        plan.arguments = SplitCommandLine(
            MakeCommandLine(MailEntityOptions(o, MailEntityPath(o.outputTempFile))));
    plan.decrypting = !plan.packageInput && o.decrypt;
    if (plan.decrypting)
        plan.arguments =
            WithFactsRequest(plan.arguments, request.factsPath, request.allowNoIntegrity);
    return true;
}

} // namespace

GoPlan PlanGo(const GoRequest& request)
{
    const CommandLineOptions& o = request.options;
    const bool toFile = o.to == Destination::File;
    if (toFile && o.outputBox.isEmpty() && !o.keepName)
        return Refused(o.decrypt ? Text::NoOutputName : Text::OutputNameNeeded, false);
    if (!toFile && !o.armour)
        return Refused(Text::ArmourNeeded, true);
    if (o.to == Destination::Email && o.outputBox.isEmpty())
        return Refused(Text::NoMailAddress, true);

    GoPlan plan;
    plan.packageInput = o.from == InputSource::Package;
    // PGP would stop and ask in its window; a line typed by hand names its own recipients.
    const bool forKeys = plan.packageInput || (o.encrypt && !o.conventional && !o.decrypt);
    const bool lineEdited = request.typedLine != request.generatedLine;
    if (forKeys && o.recipients.trimmed().isEmpty() && (plan.packageInput || !lineEdited))
        return Refused(Text::NoRecipients, true);
    QString lost;
    if (!PlanArguments(request, lineEdited, plan, &lost))
        return Refused(Text::NameCutByEdit, true, lost);

    plan.waitPath = toFile ? OutputPathOf(o) : o.outputTempFile;
    // A decryption that keeps the stored name writes it into a folder the user sees (the
    // input's, or the temporary folder for the clipboard), never among PGP's own files.
    if (toFile && plan.decrypting && o.keepName) {
        plan.runDirectory = KeepNameFolder(o);
        plan.newFileFolder = plan.runDirectory;
        // The message chooses the name: no name is safe among files that PGP or GnuPG reads.
        if (IsPgpOrGnupgFolder(plan.runDirectory))
            return Refused(Text::KeepNameInPgpHome, false, plan.runDirectory);
    }

    if (plan.packageInput) {
        plan.recipients = o.recipients;
    } else {
        plan.savesClipboard = o.from == InputSource::Clipboard;
        // A signed message is checked without the key: only an encrypted one needs it.
        const bool keyPassphrase =
            (o.sign && request.signEnabled) || (o.decrypt && request.inputNeedsKey);
        if (keyPassphrase)
            plan.passphrase = PassphraseUse::Key;
        else if (o.encrypt && o.conventional)
            plan.passphrase = PassphraseUse::Conventional;
    }

    plan.delivery = toFile                           ? GoDelivery::File
                    : o.to == Destination::Clipboard ? GoDelivery::Clipboard
                                                     : GoDelivery::Email;
    if (plan.delivery == GoDelivery::Email)
        plan.mailTo = o.outputBox;
    plan.refreshesBrowser = o.keepName && o.decrypt;
    return plan;
}

} // namespace tolvane
