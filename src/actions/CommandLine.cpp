/*
 * Turns the page's option values into a PGP command line. MakeCommandLine gathers option letters
 * (encrypt or conventional, sign mode, armour, text, screen only, wipe) into one flag word plus
 * extra '+' settings. It then joins them with the input, recipients and output according to the
 * input source and the destination. Decrypting takes its own shorter path. The helpers place a
 * bare output name in the temp directory, list key ids as recipients and quote spaced input names.
 */
#include "CommandLine.h"

#include "core/AppContext.h"
#include "pgp/PgpRun.h"

namespace tolvane {

bool HoldsDirectory(const QString& text)
{
    // Any '/' counts as a directory part, so "sub/out.asc" is kept as given.
    return text.contains(QLatin1Char('/'));
}

QString OutputPath(const QString& outputBox, const QString& tempDirSetting)
{
    if (HoldsDirectory(outputBox))
        return outputBox;
    // A bare name is appended as it is, so tempDirSetting must end with its own separator: "/tmp/"
    // plus "out.asc" gives "/tmp/out.asc".
    return tempDirSetting + outputBox;
}

QString MakeCommandLine(const CommandLineOptions& o)
{
    const QString O = QuoteIfSpaced(OutputPath(o.outputBox, o.tempDirSetting));
    const QString T = QuoteIfSpaced(o.outputTempFile);
    const QString W = QuoteIfSpaced(o.workFile);
    const QString& K = o.recipients;
    const QString& I = o.input;
    const QString blank = QStringLiteral(" ");
    const QString minusO = QStringLiteral(" -o ");

    QString L;
    QString X;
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
            X += QStringLiteral(" +clear");
            break;
        }
    }
    if (o.armour)
        L += QLatin1Char('a');
    if (o.comment && !o.commentText.isEmpty())
        X += QStringLiteral(" +comment=\"") + o.commentText + QLatin1Char('"');
    if (o.inputIsText)
        L += QLatin1Char('t');
    if (o.screenOnly)
        L += QLatin1Char('m');
    if (o.wipe)
        L += QLatin1Char('w');

    // Decrypting uses no flag letters and no leading '-'. With keepName, "-p input" writes to a
    // file under its stored name with no -o. Otherwise -o names the output box's path, or the temp
    // file when the destination is not a file.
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
        if (o.to == Destination::File && !O.isEmpty())
            line = L + blank + W + blank + K + minusO + O + blank + X;
        else
            line = L + blank + W + blank + K + minusO + T + X;
        break;
    case InputSource::Package:
        line = (o.signPackage ? QStringLiteral("seta ") : QStringLiteral("eat ")) + W + blank + K +
               minusO + T + X;
        break;
    }
    // The letters get their dash here. An unsigned package with no comment starts "-eat " followed
    // by the work file.
    if (!line.isEmpty())
        line.prepend(QLatin1Char('-'));
    return line;
}

QString SelectedKeysString(const KeySubset& subset)
{
    QString keys;
    // Each key id brings its own leading space, so the result is ready to append after a blank.
    // Two ids give " 0xA 0xB".
    for (const KeySubset::Entry& entry : subset.entries())
        keys += QStringLiteral(" 0x") + entry.keyId;
    return keys;
}

QString QuoteInputName(const QString& text)
{
    // Text already ending in a quote is taken as quoted and left alone. Text without spaces needs
    // no quotes.
    if (text.contains(QLatin1Char(' ')) && !text.endsWith(QLatin1Char('"')))
        return QLatin1Char('"') + text + QLatin1Char('"');
    return text;
}

} // namespace tolvane
