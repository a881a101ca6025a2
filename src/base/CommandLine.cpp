/*
 * Builds PGP's argument string from the Actions options and lists the file names it holds.
 * MakeCommandLine collects option letters in L and extra "+" options in X. It then places input,
 * recipients and output by source and destination. OutputPathOf decides the output path and
 * InputNameOf the input name. FileNamesInLine and NameLostByEdit let a caller check that a
 * hand-edited line still keeps each name as one word.
 */
#include "CommandLine.h"

#include "AppContext.h"
#include "ArgumentString.h"
#include "FileArgument.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane {

bool HoldsDirectory(const QString& text)
{
    // Any '/' makes the box a path; a bare name such as "out.pgp" is put into a folder.
    return text.contains(QLatin1Char('/'));
}

QString OutputPath(const QString& outputBox, const QString& tempDirSetting)
{
    if (HoldsDirectory(outputBox))
        return outputBox;
    // Plain concatenation, so the folder must already end in '/': "/tmp/" + "out.pgp" gives
    // "/tmp/out.pgp".
    return tempDirSetting + outputBox;
}

QString OutputPathOf(const CommandLineOptions& o)
{
    // An empty box names no file: the line keeps the temporary folder there, as it always has.
    const bool folderKnown = !o.outputFolder.isEmpty() && !o.outputBox.isEmpty();
    // Example: outputFolder "/home/u/" with box "out.pgp" gives "/home/u/out.pgp". With an empty
    // box the result is just tempDirSetting.
    return OutputPath(o.outputBox, folderKnown ? o.outputFolder : o.tempDirSetting);
}

QString InputFileName(const QString& text)
{
    return TypedFileName(text);
}

QString NameAsArgument(const QString& name)
{
    return FileArgument(name);
}

namespace {

QString InputNameOf(const CommandLineOptions& o)
{
    // A file picked in the browser overrides whatever is typed in the input box.
    return o.pickedInput.isEmpty() ? InputFileName(o.input) : o.pickedInput;
}

QString QuotedName(const QString& name)
{
    return QuoteIfSpaced(NameAsArgument(name));
}

} // namespace

QStringList FileNamesInLine(const CommandLineOptions& o)
{
    QStringList names;
    // Input first, then output: the work file stands in for clipboard or package input, and the
    // temporary file for screen output. Empty names are dropped below.
    names << NameAsArgument(o.from == InputSource::File ? InputNameOf(o) : o.workFile);
    if (o.to == Destination::File)
        names << NameAsArgument(OutputPathOf(o));
    else
        names << NameAsArgument(o.outputTempFile);
    names.removeAll(QString());
    return names;
}

QString NameLostByEdit(const QString& editedLine, const QStringList& names)
{
    const QStringList words = SplitCommandLine(editedLine);
    for (const QString& name : names) {
        // A name without blanks, quotes or backslashes cannot be split or merged by an edit.
        if (QuoteIfSpaced(name) == name && !name.contains(QLatin1Char('\\')))
            continue;
        // Returns the first name that no longer appears as a whole word of the edited line. The
        // result is empty when every name survives.
        if (!words.contains(name))
            return name;
    }
    return QString();
}

QString KeepNameFolder(const CommandLineOptions& o)
{
    if (o.from == InputSource::File) {
        const QString name = InputNameOf(o);
        if (!name.isEmpty())
            return QFileInfo(name).absolutePath();
    }
    // Without a file input this gives the cleaned temporary folder, or the process's working
    // directory when no temporary folder is set.
    return o.tempDirSetting.isEmpty() ? QDir::currentPath() : QDir::cleanPath(o.tempDirSetting);
}

QString MakeCommandLine(const CommandLineOptions& o)
{
    const QString O = QuotedName(OutputPathOf(o));
    const QString T = QuotedName(o.outputTempFile);
    const QString W = QuotedName(o.workFile);
    const QString& K = o.recipients;
    const QString I = QuotedName(InputNameOf(o));
    const QString blank = QStringLiteral(" ");
    const QString minusO = QStringLiteral(" -o ");

    QString L;
    QString X;
    // Letters go in a fixed order: e or c, then s or sb, a, t, m, w. Example: encrypt, regular
    // sign, armour and text give "esat".
    if (o.encrypt)
        L += o.conventional ? QLatin1Char('c') : QLatin1Char('e');
    if (o.sign) {
        switch (o.signMode) {
        case SignMode::Regular:
            L += QLatin1Char('s');
            break;
        case SignMode::Detached:
            L += QStringLiteral("sb");
            break;
        case SignMode::Clearsign:
            L += QLatin1Char('s');
            // Clearsign needs two parts: 's' among the letters and " +clear" in X.
            X += QStringLiteral(" +clear");
            break;
        }
    }
    if (o.armour)
        L += QLatin1Char('a');
    // Added only when ticked and not empty. QuoteArgument keeps blanks and quotes inside one
    // argument.
    if (o.comment && !o.commentText.isEmpty())
        X += QStringLiteral(" +comment=") + QuoteArgument(o.commentText);
    if (o.inputIsText)
        L += QLatin1Char('t');
    if (o.screenOnly)
        L += QLatin1Char('m');
    if (o.wipe)
        L += QLatin1Char('w');

    // Decrypt ignores L, X and the recipients. With keepName and file output the line is "-p I"
    // with no -o, leaving the name to PGP. Screen output always adds "-o T". No '-' is prepended
    // on this path.
    if (o.decrypt) {
        QString line = o.keepName ? QStringLiteral("-p") : QString();
        line += blank + (o.from == InputSource::File ? I : W);
        if (o.to == Destination::File) {
            if (!o.keepName)
                line += minusO + O;
        } else {
            line += minusO + T;
        }
        return line;
    }

    QString line;
    switch (o.from) {
    case InputSource::File:
        if (o.to == Destination::File) {
            // With no output name, -o is left out. X starts with its own blank, so a blank always
            // separates it.
            if (o.encrypt)
                line = O.isEmpty() ? L + blank + I + blank + K + blank + X
                                   : L + blank + I + blank + K + minusO + O + blank + X;
            else
                line = O.isEmpty() ? L + blank + I + blank + blank + X
                                   : L + blank + I + blank + minusO + O + blank + X;
        } else {
            line = L + blank + I + blank + K + minusO + T + X;
        }
        break;
    case InputSource::Clipboard:
        // Clipboard input always reads from the work file W. It writes to O only for file output
        // with a name, otherwise to T.
        if (o.to == Destination::File && !O.isEmpty())
            line = L + blank + W + blank + K + minusO + O + blank + X;
        else
            line = L + blank + W + blank + K + minusO + T + X;
        break;
    case InputSource::Package:
        // Package lines use fixed letters ("seta" or "eat"), not L, and always write to the
        // temporary file.
        line = (o.signPackage ? QStringLiteral("seta ") : QStringLiteral("eat ")) + W + blank + K +
               minusO + T + X;
        break;
    }
    // The '-' turns the first word into PGP's option letters, e.g. "esa ..." becomes "-esa ...".
    if (!line.isEmpty())
        line.prepend(QLatin1Char('-'));
    return line;
}

QString SelectedKeysString(const KeySubset& subset)
{
    QString keys;
    for (const KeySubset::Entry& entry : subset.entries())
        keys += QStringLiteral(" 0x") + entry.keyId;
    return keys;
}

QString QuoteInputName(const QString& text)
{
    // Text already ending in a double quote is taken as quoted. Nothing inside is escaped here,
    // unlike QuoteIfSpaced.
    if (text.contains(QLatin1Char(' ')) && !text.endsWith(QLatin1Char('"')))
        return QLatin1Char('"') + text + QLatin1Char('"');
    return text;
}

} // namespace tolvane
