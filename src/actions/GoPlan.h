#pragma once

// What GO is to do, decided from the page's options before anything runs: either a refusal
// (the message to show) or the run: PGP's arguments, the passphrase it needs, what to wait for
// and where the output goes. RunGo (GoRunner.h) carries the plan out.

#include "base/CommandLine.h"
#include "base/Text.h"
#include "pgp/PgpLaunch.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

// What GO starts from: the options as the page's controls hold them, and the command line.
struct GoRequest
{
    CommandLineOptions options;
    bool signEnabled = true;       // the Sign box can be used (a decryption greys it out)
    QString generatedLine;         // the command line as last built from the controls
    QString typedLine;             // the command-line box as it is now
    bool allowNoIntegrity = false; // decrypt a message without integrity protection this once
    QString factsPath;             // where a decryption writes its facts (GoFactsPath)
    bool inputNeedsKey = true;     // a decryption's input is encrypted (not only signed)
    bool pgpMimeMail = false;      // mail goes out as PGP/MIME (else Inline)
};

enum class GoDelivery
{
    File,
    Clipboard,
    Email,
};

struct GoPlan
{
    // A refusal: the language string to show (none when GO goes ahead) and the line to show
    // below it (the file name an edited command line has cut).
    std::optional<Text> refusal;
    QString refusalDetail;
    // The output of an earlier GO on its way to the clipboard or mail is discarded; not when
    // GO is refused for want of an output name.
    bool discardsOldOutput = true;

    // The run: the composed package as input (the package page starts PGP for the
    // recipients), or PGP on the input file or the saved clipboard.
    bool packageInput = false;
    QString recipients;
    // The command-line box holds another line than the one built (typed, pasted, dictated or
    // set by an assistive tool): PGP runs that line, as the box shows it.
    bool runsEditedLine = false;
    bool savesClipboard = false;
    // PGP/MIME mail: PGP works on the mail's MIME entity (MailEntityRun.h), and the arguments
    // name it. Not for an edited line, which runs as the box shows it.
    bool mailEntity = false;
    QStringList arguments;
    PassphraseUse passphrase = PassphraseUse::None;
    QString runDirectory; // empty: PGP's home

    // What to wait for: a new file at waitPath, or for a decryption that keeps the stored
    // name, any new file in newFileFolder. A decryption also writes its facts.
    QString waitPath;
    QString newFileFolder;
    bool decrypting = false;

    // Where the output goes; mail to the output box's addresses.
    GoDelivery delivery = GoDelivery::File;
    QString mailTo;
    // After a keep-name decryption the file browser shows the new file; any other result file
    // is offered to the package viewer.
    bool refreshesBrowser = false;
};

// Decides all of GO before anything runs; RunGo carries the plan out as it stands.
GoPlan PlanGo(const GoRequest& request);

} // namespace tolvane
