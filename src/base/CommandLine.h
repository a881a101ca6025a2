#pragma once

// The PGP parameter string of the Actions page, computed from the values of its controls. No
// widgets here: the page gathers its controls into CommandLineOptions and shows the result.

#include <QString>
#include <QStringList>

#include <functional>

namespace tolvane {

class KeySubset;

enum class InputSource
{
    File,
    Clipboard,
    Package
};
enum class Destination
{
    File,
    Clipboard,
    Email
};
enum class SignMode
{
    Regular,
    Clearsign,
    Detached
};

// The values of the Actions page's controls that the line is built from. Values of disabled
// or hidden controls count as they are.
struct CommandLineOptions
{
    InputSource from = InputSource::File;
    Destination to = Destination::File;

    bool encrypt = false;
    bool conventional = false; // the "Conventional" option; otherwise "PGP"
    bool decrypt = false;
    bool keepName = false;
    bool sign = false;
    SignMode signMode = SignMode::Regular;
    bool armour = false;
    bool comment = false; // the "Comment:" option; otherwise "No Comment"
    QString commentText;
    bool inputIsText = false;
    bool screenOnly = false;
    bool wipe = false;
    bool signPackage = true; // "Sign the package"; otherwise "Do not sign the package"

    QString input;          // I: the input box as it is (already quoted when it holds a blank)
    QString pickedInput;    // the input file's exact name when the box shows one picked in the
                            // browser; empty when the box was typed
    QString recipients;     // K: typed key ids, or the subset's " 0x..." list
    QString outputBox;      // the output name box as typed
    QString tempDirSetting; // Setting::TempDir as stored
    QString outputFolder;   // where an output name without a folder goes (ends in '/'); empty:
                            // Setting::TempDir
    QString outputTempFile; // slxout.tmp in the temporary directory
    QString workFile;       // slx.tmp in the program's directory
};

// True when a name typed into the output box carries its own directory.
bool HoldsDirectory(const QString& text);

// The output path, unquoted: the box text when it names a directory, otherwise Setting::TempDir
// followed directly by the box text. This is also the file GO waits for on To File.
QString OutputPath(const QString& outputBox, const QString& tempDirSetting);
// The output path of these options: a bare name goes to outputFolder when it is set.
QString OutputPathOf(const CommandLineOptions& options);

// The PGP parameter string (without the program name). Blanks are never merged. Every file name
// is quoted so that SplitCommandLine gives it back as exactly one argument, whatever it holds.
QString MakeCommandLine(const CommandLineOptions& options);

// The file name the input box stands for: its text without one pair of enclosing quotes.
QString InputFileName(const QString& text);

// A file name as PGP must get it: one beginning with '-' or '+' gets "./" before it, so that it
// is never read as an option.
QString NameAsArgument(const QString& name);

// The file names the line carries (input, output), as PGP gets them.
QStringList FileNamesInLine(const CommandLineOptions& options);

// Where a decryption that keeps the stored name runs PGP, so that the restored file lands in a
// folder the user sees: the input file's folder, or the temporary folder (Setting::TempDir) when
// the input is the clipboard.
QString KeepNameFolder(const CommandLineOptions& options);

// For a line the user edited by hand: the first of names that needs quoting and is no longer
// one whole word of the split line (the edit cut it up or merged it); empty when none is.
QString NameLostByEdit(const QString& editedLine, const QStringList& names);

// The subset as a recipient list: " 0x" and the key id for every entry, in order.
QString SelectedKeysString(const KeySubset& subset);

// The input box's quoting rule: a text holding a blank whose last character is not a double
// quote is wrapped in double quotes. Returns the text unchanged otherwise.
QString QuoteInputName(const QString& text);

} // namespace tolvane
