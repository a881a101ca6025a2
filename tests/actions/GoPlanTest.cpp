// GO's plan: which runs are refused with which message, and for the others the arguments, the
// passphrase, what GO waits for and where the output goes.

#include "actions/GoPlan.h"
#include "base/ResultFacts.h"
#include "base/Text.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tolvane;

namespace {

// Facts file that decryptions name: the rows that decrypt expect StatusFileArgument(kFacts)
// appended after the usual arguments.
const QString kFacts = "/app/tvlres.tmp";
// kLine is kArgs joined by spaces, so a request whose typed and generated lines both equal it
// counts as not edited by hand.
const QString kLine = "-ea /home/u/in.txt 0x1 -o /tmp/t/out.asc";
const QStringList kArgs = {"-ea", "/home/u/in.txt", "0x1", "-o", "/tmp/t/out.asc"};

// A plain file-to-file run for recipient 0x1 that plans without refusal; each row starts from it
// and changes only what it tests.
GoRequest BaseRequest()
{
    GoRequest r;
    CommandLineOptions& o = r.options;
    o.input = "/home/u/in.txt";
    o.recipients = " 0x1";
    // With the temporary folder "/tmp/t/", the default wait path is "/tmp/t/out.asc", the same as
    // kLine's -o target.
    o.outputBox = "out.asc";
    o.tempDirSetting = "/tmp/t/";
    // The same path as kMailOut: clipboard and mail runs wait on this file rather than on the
    // output name.
    o.outputTempFile = "/tmp/t/slxout.tmp";
    o.workFile = "/app/slx.tmp";
    // Both lines are equal here; a row that changes only one of them expects runsEditedLine,
    // except the cut-name row, which is refused first.
    r.generatedLine = kLine;
    r.typedLine = kLine;
    r.factsPath = kFacts;
    return r;
}

// One case of the table: an empty refusal means the plan must run, and only then are the fields
// after detail compared.
struct Row
{
    const char* name;
    std::function<void(GoRequest&)> change;
    std::optional<Text> refusal;
    QString detail;
    // Only the two rows refused for a missing output name expect false; every other refusal and
    // every run expect true.
    bool discardsOldOutput = true;
    QStringList arguments = kArgs;
    PassphraseUse passphrase = PassphraseUse::None;
    QString waitPath = "/tmp/t/out.asc";
    // Empty except for Keep Name; the loop also checks runDirectory against it.
    QString newFileFolder;
    GoDelivery delivery = GoDelivery::File;
    bool savesClipboard = false;
    bool packageInput = false;
    bool refreshesBrowser = false;
    bool runsEditedLine = false;
    bool mailEntity = false;
};

// Encrypted and signed by mail, as the page asks for it.
void MailTo(GoRequest& r, bool pgpMime)
{
    r.options.to = Destination::Email;
    r.options.armour = r.options.encrypt = r.options.sign = true;
    r.options.signMode = SignMode::Clearsign;
    r.options.outputBox = "bob@example.org";
    r.pgpMimeMail = pgpMime;
}
// The mail entity file that PGP reads in place of the input in the PGP/MIME rows; the -o target of
// those rows is kMailOut.
const QString kEntity = "/tmp/t/slxmime.tmp";
const QString kMailOut = "/tmp/t/slxout.tmp";

} // namespace

// Each row names only what differs from the defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
TEST(GoPlan, RefusalsAndRuns)
{
    // Expected arguments for a decryption that runs the built line: kArgs followed by the
    // facts-file argument.
    const QStringList facts = kArgs + QStringList{StatusFileArgument(kFacts)};
    const Row rows[] = {
        {.name = "a file needs an output name (Keep Name is no way out unless decrypting)",
         .change = [](GoRequest& r) { r.options.outputBox.clear(); },
         .refusal = Text(569),
         .discardsOldOutput = false},
        {.name = "a decryption needs an output name or Keep Name",
         .change =
             [](GoRequest& r) {
                 r.options.outputBox.clear();
                 r.options.decrypt = true;
             },
         .refusal = Text(130),
         .discardsOldOutput = false},
        {.name = "encryption for keys needs a recipient before PGP starts",
         .change =
             [](GoRequest& r) {
                 r.options.encrypt = true;
                 // A recipient list of blanks only counts as no recipient and is refused with
                 // message 556.
                 r.options.recipients = "  ";
             },
         .refusal = Text(556)},
        {.name = "the package needs a recipient too",
         .change =
             [](GoRequest& r) {
                 r.options.from = InputSource::Package;
                 // Encrypt is not set here, yet the package still needs a recipient.
                 r.options.recipients.clear();
             },
         .refusal = Text(556)},
        {.name = "conventional encryption needs no recipient",
         .change =
             [](GoRequest& r) {
                 r.options.encrypt = r.options.conventional = true;
                 // Blank recipients are not refused once conventional is set; the plan asks for a
                 // fresh passphrase.
                 r.options.recipients.clear();
             },
         .passphrase = PassphraseUse::Conventional},
        {.name = "a line typed by hand names its own recipients",
         .change =
             [](GoRequest& r) {
                 r.options.encrypt = true;
                 r.options.recipients.clear();
                 // The generated line now differs from the typed kLine, so the line counts as
                 // hand-edited, the recipient check is skipped, and kLine runs as typed.
                 r.generatedLine = "-ea /home/u/in.txt -o /tmp/t/out.asc";
             },
         .runsEditedLine = true},
        {.name = "the clipboard needs armour",
         .change = [](GoRequest& r) { r.options.to = Destination::Clipboard; },
         .refusal = Text(59)},
        {.name = "armour is asked before the address",
         .change =
             [](GoRequest& r) {
                 r.options.to = Destination::Email;
                 r.options.outputBox.clear();
             },
         .refusal = Text(59)},
        {.name = "mail needs an address",
         .change =
             [](GoRequest& r) {
                 r.options.to = Destination::Email;
                 r.options.armour = true;
                 r.options.outputBox.clear();
             },
         .refusal = Text(60)},
        {.name = "an edit that cuts a file name",
         .change =
             [](GoRequest& r) {
                 r.options.input = "\"/home/u/my file.txt\"";
                 // The box holds the quoted name, but the typed line leaves it bare, so the name
                 // would split in two; the refusal detail is the unquoted name.
                 r.typedLine = "-ea /home/u/my file.txt 0x1 -o /tmp/t/out.asc";
             },
         .refusal = Text::NameCutByEdit,
         .detail = "/home/u/my file.txt"},
        {.name = "an edited line runs as typed",
         .change =
             [](GoRequest& r) { r.typedLine = "-ea /home/u/in.txt 0x2 -o \"/tmp/t/out.asc\""; },
         .arguments = {"-ea", "/home/u/in.txt", "0x2", "-o", "/tmp/t/out.asc"},
         .runsEditedLine = true},
        {.name = "a line set without a keystroke runs as the box shows it",
         .change = [](GoRequest& r) { r.typedLine = "-kv"; },
         .arguments = {"-kv"},
         .runsEditedLine = true},
        {.name = "encryption for keys needs no passphrase",
         .change = [](GoRequest& r) { r.options.encrypt = true; }},
        {.name = "signing needs the key passphrase",
         .change = [](GoRequest& r) { r.options.sign = true; },
         .passphrase = PassphraseUse::Key},
        {.name = "a greyed-out Sign does not sign",
         .change =
             [](GoRequest& r) {
                 r.options.sign = true;
                 // With Sign greyed out, the sign flag is ignored: no passphrase, and the default
                 // arguments.
                 r.signEnabled = false;
             }},
        {.name = "conventional encryption asks for a fresh passphrase",
         .change =
             [](GoRequest& r) {
                 r.options.encrypt = true;
                 r.options.conventional = true;
             },
         .passphrase = PassphraseUse::Conventional},
        {.name = "conventional encryption that also signs uses the key passphrase",
         .change =
             [](GoRequest& r) {
                 // Signing wins over conventional encryption: the key passphrase, not a fresh one.
                 r.options.encrypt = r.options.conventional = r.options.sign = true;
             },
         .passphrase = PassphraseUse::Key},
        {.name = "a decryption asks for its facts",
         .change = [](GoRequest& r) { r.options.decrypt = true; },
         .arguments = facts,
         .passphrase = PassphraseUse::Key},
        {.name = "a signed message is checked without the passphrase",
         .change =
             [](GoRequest& r) {
                 r.options.decrypt = true;
                 // The facts argument is still added, but no passphrase is asked.
                 r.inputNeedsKey = false;
             },
         .arguments = facts},
        {.name = "a decryption allowed without integrity protection",
         .change =
             [](GoRequest& r) {
                 r.options.decrypt = true;
                 // The extra argument goes after the facts argument.
                 r.allowNoIntegrity = true;
             },
         .arguments = facts + QStringList{AllowNoIntegrityArgument()},
         .passphrase = PassphraseUse::Key},
        {.name = "keeping the stored name needs no output name and watches the input's folder",
         .change =
             [](GoRequest& r) {
                 r.options.decrypt = r.options.keepName = true;
                 // The wait is on the temporary folder "/tmp/t/", and new files are looked for in
                 // "/home/u", the folder of "/home/u/in.txt", which is also the run directory.
                 r.options.outputBox.clear();
             },
         .arguments = facts,
         .passphrase = PassphraseUse::Key,
         .waitPath = "/tmp/t/",
         .newFileFolder = "/home/u",
         .refreshesBrowser = true},
        {.name = "the clipboard to the clipboard",
         .change =
             [](GoRequest& r) {
                 r.options.from = InputSource::Clipboard;
                 r.options.to = Destination::Clipboard;
                 // Armour is set because the clipboard refuses without it; output waits on the
                 // temporary output file, then goes to the clipboard.
                 r.options.armour = true;
             },
         .waitPath = "/tmp/t/slxout.tmp",
         .delivery = GoDelivery::Clipboard,
         .savesClipboard = true},
        {.name = "the package by mail: the package page starts PGP",
         .change =
             [](GoRequest& r) {
                 r.options.from = InputSource::Package;
                 r.options.to = Destination::Email;
                 r.options.armour = r.options.decrypt = r.options.sign = true;
                 // No arguments are built here; decrypting is expected false despite the decrypt
                 // flag, and the recipients " 0x1" pass through in the plan.
                 r.options.outputBox = "bob@example.org";
             },
         .arguments = {},
         .waitPath = "/tmp/t/slxout.tmp",
         .delivery = GoDelivery::Email,
         .packageInput = true},
        {.name = "PGP/MIME: PGP encrypts the mail's entity, signed inside",
         .change = [](GoRequest& r) { MailTo(r, true); },
         .arguments = {"-esa", kEntity, "0x1", "-o", kMailOut},
         .passphrase = PassphraseUse::Key,
         .waitPath = kMailOut,
         .delivery = GoDelivery::Email,
         .mailEntity = true},
        {.name = "PGP/MIME: a signature alone is detached and names no recipient",
         .change =
             [](GoRequest& r) {
                 MailTo(r, true);
                 // With encryption off, the entity is signed detached (-sba), so no recipient
                 // appears.
                 r.options.encrypt = false;
             },
         .arguments = {"-sba", kEntity, "-o", kMailOut},
         .passphrase = PassphraseUse::Key,
         .waitPath = kMailOut,
         .delivery = GoDelivery::Email,
         .mailEntity = true},
        {.name = "PGP/MIME: an edited line runs as the box shows it",
         .change =
             [](GoRequest& r) {
                 MailTo(r, true);
                 // The hand-edited line runs as typed on in.txt, not on the mail entity, so
                 // mailEntity stays false.
                 r.typedLine = "-ea /home/u/in.txt 0x2 -o /tmp/t/slxout.tmp";
             },
         .arguments = {"-ea", "/home/u/in.txt", "0x2", "-o", kMailOut},
         .passphrase = PassphraseUse::Key,
         .waitPath = kMailOut,
         .delivery = GoDelivery::Email,
         .runsEditedLine = true},
        {.name = "Inline mail runs the line as built",
         .change = [](GoRequest& r) { MailTo(r, false); },
         .passphrase = PassphraseUse::Key,
         .waitPath = kMailOut,
         .delivery = GoDelivery::Email},
    };
    // Each row is planned from a fresh BaseRequest, so the changes of one row never reach the
    // next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GoRequest request = BaseRequest();
        row.change(request);
        const GoPlan plan = PlanGo(request);
        EXPECT_EQ(plan.refusal, row.refusal);
        EXPECT_EQ(plan.refusalDetail, row.detail);
        EXPECT_EQ(plan.discardsOldOutput, row.discardsOldOutput);
        // For a refused plan, only the refusal, its detail and the discard flag are compared.
        if (row.refusal)
            continue;
        EXPECT_EQ(plan.arguments, row.arguments);
        EXPECT_EQ(plan.passphrase, row.passphrase);
        EXPECT_EQ(plan.waitPath, row.waitPath);
        EXPECT_EQ(plan.newFileFolder, row.newFileFolder);
        // The run directory is expected to equal the new-file folder: empty except for Keep Name,
        // where it is the input's folder.
        EXPECT_EQ(plan.runDirectory, row.newFileFolder);
        EXPECT_EQ(plan.delivery, row.delivery);
        EXPECT_EQ(plan.savesClipboard, row.savesClipboard);
        EXPECT_EQ(plan.packageInput, row.packageInput);
        // decrypting follows the decrypt option, but is always false for package input.
        EXPECT_EQ(plan.decrypting, !row.packageInput && request.options.decrypt);
        EXPECT_EQ(plan.refreshesBrowser, row.refreshesBrowser);
        EXPECT_EQ(plan.runsEditedLine, row.runsEditedLine);
        EXPECT_EQ(plan.mailEntity, row.mailEntity);
        // Recipients are only carried in the plan for package input, for example " 0x1" in the
        // package-by-mail row.
        EXPECT_EQ(plan.recipients, row.packageInput ? request.options.recipients : QString());
        EXPECT_EQ(plan.mailTo,
                  row.delivery == GoDelivery::Email ? request.options.outputBox : QString());
    }
}
#pragma GCC diagnostic pop
