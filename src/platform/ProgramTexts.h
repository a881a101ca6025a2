#pragma once

// Numbers of the language file's texts for the file menu, the package page's dialogs, the
// viewers' and the network module's errors, the mail checks and the last messages that were
// fixed in English, and the language table that the units without the program's context read
// them from.

#include <QString>
#include <QStringList>

namespace tolvane {

// The file menu of the Actions page's browser; the rename window's title is its entry.
constexpr int kTextMenuShell = 415;
constexpr int kTextMenuDelete = 416;
constexpr int kTextMenuRename = 417;
constexpr int kTextMenuCheckDetached = 418;
constexpr int kTextMenuCheckClearsigned = 419;
// The shell of the file menu cannot start without a terminal window program.
constexpr int kTextNoTerminalProgram = 420;
constexpr int kTextRenameNotAName = 421; // %1 the answer
constexpr int kTextRenameReplace = 422;  // %1 the new name, %2 the file
constexpr int kTextRenameFailed = 423;   // %1 the file, %2 the new name, %3 the reason
// The package page's file dialogs (the save dialog's title is text 42) and its load errors.
constexpr int kTextAddFileToPackage = 424;
constexpr int kTextLoadPackage = 425;
constexpr int kTextLoadPackageForViewing = 426;
constexpr int kTextError = 427;
constexpr int kTextNotAPackage = 428;
// The key page's listing line before a keyring's size is known: %1 keys, %2 bytes read.
constexpr int kTextListingScanned = 429;
// Why an attachment could not be read or extracted.
constexpr int kTextIsADirectory = 430;
// The clipboard viewer's title and the name of its text.
constexpr int kTextClipboardTitle = 431;
constexpr int kTextClipboardText = 432;
// The page viewers.
constexpr int kTextNoAddress = 433;
constexpr int kTextAddressRefused = 434; // %1 the address
constexpr int kTextPageTooLarge = 435;   // %1 megabytes
constexpr int kTextAnswerKind = 436;     // %1 the answer's MIME type
// Loading the network module: %1 its file.
constexpr int kTextNetModuleNotLoaded = 437; // %2 the loader's reason
constexpr int kTextNetModuleVersion = 438;
constexpr int kTextNetModuleMissing = 439;
constexpr int kTextNetModuleNotIn = 440; // %2 the folders looked in
// TOLVANE_TERMINAL names a program that is not there; a blank line and its name follow.
constexpr int kTextTerminalMissing = 441;
// The mail server setting (%1 the setting).
constexpr int kTextNoMailServer = 442;
constexpr int kTextServerBracket = 443;
constexpr int kTextServerAddress = 444;
constexpr int kTextServerIpv6 = 445;
constexpr int kTextServerHostName = 446;
constexpr int kTextServerPort = 447; // %2 the port
// The mail's fields before anything is sent.
constexpr int kTextRecipientLineBreak = 448;
constexpr int kTextSenderLineBreak = 449;
constexpr int kTextSubjectLineBreak = 450;
constexpr int kTextNoSender = 451;
constexpr int kTextSenderNotPlain = 452; // %1 the sender
constexpr int kTextSenderNotAscii = 453; // %1 the sender
constexpr int kTextNoRecipient = 454;
constexpr int kTextRecipientInvalid = 455; // %1 the address
// Composing the mail: the tagline file (a blank line and the reason follow) and the signature.
constexpr int kTextTaglineUnreadable = 456;
constexpr int kTextSignatureUnreadable = 457;
// Why a web page or a local file could not be had (the module's error kinds).
constexpr int kTextWebHostNotFound = 458;   // %1 the host
constexpr int kTextWebRefused = 459;        // %1 the host
constexpr int kTextWebTimedOut = 460;       // %1 the host
constexpr int kTextWebInsecure = 461;       // %1 the host
constexpr int kTextWebServerAnswered = 462; // %1 the status code and the server's words
constexpr int kTextWebFileUnreadable = 463; // %1 the file
constexpr int kTextWebFailed = 464;         // %1 the error's number

// The language for the units that have no program context (the page viewers, the network
// module's loader, the mail checks, the package files). Set once the language file is read.
void SetProgramLanguage(const QStringList& texts);
// Text `number` of that language (numbered from 1), or `english` while no language is set or
// when the language has no such text.
QString ProgramText(int number, const QString& english);

} // namespace tolvane
