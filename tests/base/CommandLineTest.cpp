// The Actions page's pure rules: the PGP parameter string and the input name's quoting.
#include "base/CommandLine.h"
#include "base/AppContext.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tolvane;

namespace {

// Holds no blank, so QuoteInputName leaves it unchanged and it shows up as it is in every
// file-input expectation.
const QString kInput = QStringLiteral("/docs/letter.txt");
const QString kTemp = QStringLiteral("/tmp/tv/");
const QString kOutputTemp = QStringLiteral("/tmp/tv/slxout.tmp");
const QString kWork = QStringLiteral("/app/slx.tmp");
const QString kTwoKeys = QStringLiteral(" 0x1234ABCD 0x89EF0123");

// Every case starts from this and changes only what its lambda sets. The "no option ticked" row
// shows that the flags left alone here add no letter after the dash.
CommandLineOptions Base()
{
    CommandLineOptions o;
    o.input = kInput;
    o.recipients = kTwoKeys;
    o.tempDirSetting = kTemp;
    o.outputTempFile = kOutputTemp;
    o.workFile = kWork;
    return o;
}

// The name is only printed when a row fails. Set edits a fresh copy of Base() for that row alone.
struct LineCase
{
    const char* name;
    std::function<void(CommandLineOptions&)> set;
    const char* expected;
};

} // namespace

TEST(CommandLine, AssemblyTable)
{
    // In the file-to-file rows, "-o" is followed by OutputPath(outputBox, tempDirSetting) and one
    // trailing blank. For example, "letter.asc" with "/tmp/tv/" gives "-o /tmp/tv/letter.asc ".
    // Clipboard and e-mail destinations take the scratch output kOutputTemp instead, with no
    // trailing blank.
    const LineCase cases[] = {
        {"worked example: e s a t, file to file, name without a directory",
         [](CommandLineOptions& o) {
             o.encrypt = o.sign = o.armour = o.inputIsText = true;
             o.outputBox = "letter.asc";
         },
         "-esat /docs/letter.txt  0x1234ABCD 0x89EF0123 -o /tmp/tv/letter.asc "},
        {"a name with its own directory is used as it is",
         [](CommandLineOptions& o) {
             o.encrypt = o.sign = o.armour = o.inputIsText = true;
             o.outputBox = "/out/letter.asc";
         },
         "-esat /docs/letter.txt  0x1234ABCD 0x89EF0123 -o /out/letter.asc "},
        {"decrypt keeping the name: no output part, no leading dash",
         [](CommandLineOptions& o) {
             o.decrypt = o.keepName = true;
             o.encrypt = o.sign = o.armour = true; // values of disabled boxes are dropped
             o.outputBox = "ignored.txt";
         },
         "-p /docs/letter.txt"},
        {"decrypt, clipboard to clipboard: begins with a blank",
         [](CommandLineOptions& o) {
             o.decrypt = true;
             // Clipboard input is read from the work file kWork, not from kInput. Decrypting adds
             // no letter, so nothing but the leading blank comes before it.
             o.from = InputSource::Clipboard;
             o.to = Destination::Clipboard;
         },
         " /app/slx.tmp -o /tmp/tv/slxout.tmp"},
        {"decrypt a file to a named file",
         [](CommandLineOptions& o) {
             o.decrypt = true;
             o.outputBox = "plain.txt";
         },
         " /docs/letter.txt -o /tmp/tv/plain.txt"},
        {"decrypt keeping the name to e-mail still writes the scratch output",
         [](CommandLineOptions& o) {
             o.decrypt = o.keepName = true;
             o.to = Destination::Email;
         },
         "-p /docs/letter.txt -o /tmp/tv/slxout.tmp"},
        {"clear-signed with a comment, no encryption: no keys, +clear before the comment",
         [](CommandLineOptions& o) {
             o.sign = o.armour = o.comment = true;
             o.signMode = SignMode::Clearsign;
             o.commentText = "Sent with care";
             o.outputBox = "letter.asc";
         },
         "-sa /docs/letter.txt  -o /tmp/tv/letter.asc  +clear +comment=\"Sent with care\""},
        {"a comment needs no armour",
         [](CommandLineOptions& o) {
             o.sign = o.comment = true;
             o.commentText = "c";
             o.outputBox = "x";
         },
         "-s /docs/letter.txt  -o /tmp/tv/x  +comment=\"c\""},
        {"an empty comment text adds nothing",
         [](CommandLineOptions& o) {
             o.sign = o.comment = true;
             o.outputBox = "x";
         },
         "-s /docs/letter.txt  -o /tmp/tv/x "},
        {"sign only, clipboard to clipboard: the subset's keys are still there",
         [](CommandLineOptions& o) {
             o.sign = true;
             o.from = InputSource::Clipboard;
             o.to = Destination::Clipboard;
         },
         "-s /app/slx.tmp  0x1234ABCD 0x89EF0123 -o /tmp/tv/slxout.tmp"},
        {"package, signed: fixed letters whatever the options hold",
         [](CommandLineOptions& o) {
             o.from = InputSource::Package;
             // A package fixes its own letters: conventional, wipe and the output box leave no
             // trace in the expected line.
             o.encrypt = o.conventional = o.wipe = true;
             o.outputBox = "out.asc";
         },
         "-seta /app/slx.tmp  0x1234ABCD 0x89EF0123 -o /tmp/tv/slxout.tmp"},
        {"package, unsigned, keeps the extras of the hidden options",
         [](CommandLineOptions& o) {
             o.from = InputSource::Package;
             // With the package unsigned, the letters become "eat", and the hidden clear-sign mode
             // still appends "+clear".
             o.signPackage = false;
             o.sign = true;
             o.signMode = SignMode::Clearsign;
         },
         "-eat /app/slx.tmp  0x1234ABCD 0x89EF0123 -o /tmp/tv/slxout.tmp +clear"},
        {"no option ticked, file to file", [](CommandLineOptions& o) { o.outputBox = "out.txt"; },
         "- /docs/letter.txt  -o /tmp/tv/out.txt "},
        {"empty box and empty temporary setting, encrypting: output part left out",
         [](CommandLineOptions& o) {
             o.encrypt = true;
             // An empty box and an empty temporary setting make OutputPath empty, so the whole
             // "-o" part is dropped. Only the blanks around the keys stay.
             o.tempDirSetting.clear();
         },
         "-e /docs/letter.txt  0x1234ABCD 0x89EF0123 "},
        {"empty box and empty temporary setting, not encrypting",
         [](CommandLineOptions& o) { o.tempDirSetting.clear(); }, "- /docs/letter.txt  "},
        {"clipboard to file with an empty output falls back to the scratch output",
         [](CommandLineOptions& o) {
             o.from = InputSource::Clipboard;
             o.encrypt = true;
             // The same empty output with clipboard input does not drop "-o": it falls back to
             // kOutputTemp.
             o.tempDirSetting.clear();
         },
         "-e /app/slx.tmp  0x1234ABCD 0x89EF0123 -o /tmp/tv/slxout.tmp"},
        {"clipboard to file with a name",
         [](CommandLineOptions& o) {
             o.from = InputSource::Clipboard;
             o.encrypt = o.armour = true;
             o.outputBox = "c.asc";
         },
         "-ea /app/slx.tmp  0x1234ABCD 0x89EF0123 -o /tmp/tv/c.asc "},
        {"every letter in order: c, sb, a, t, m, w; typed keys without a leading blank",
         [](CommandLineOptions& o) {
             o.encrypt = o.conventional = o.sign = o.armour = true;
             o.inputIsText = o.screenOnly = o.wipe = true;
             // With conventional set, encrypting shows as "c" and no "e" appears. The detached
             // mode adds "b" right after "s".
             o.signMode = SignMode::Detached;
             o.recipients = "alice";
             o.to = Destination::Email;
         },
         "-csbatmw /docs/letter.txt alice -o /tmp/tv/slxout.tmp"},
        {"file to clipboard, conventional, no keys",
         [](CommandLineOptions& o) {
             o.encrypt = o.conventional = o.armour = true;
             o.recipients.clear();
             o.to = Destination::Clipboard;
         },
         "-ca /docs/letter.txt  -o /tmp/tv/slxout.tmp"},
        {"blanks in the output and scratch paths are quoted, the input is taken as it is",
         [](CommandLineOptions& o) {
             o.encrypt = true;
             // The input arrives already quoted and is passed through. The output path built from
             // a temporary setting with a blank gets quoted as one piece.
             o.input = "\"/my docs/a b.txt\"";
             o.tempDirSetting = "/tmp/my tv/";
             o.outputBox = "a b.pgp";
         },
         "-e \"/my docs/a b.txt\"  0x1234ABCD 0x89EF0123 -o \"/tmp/my tv/a b.pgp\" "},
        {"a scratch path with a blank is quoted",
         [](CommandLineOptions& o) {
             o.decrypt = true;
             o.from = InputSource::Clipboard;
             o.to = Destination::Clipboard;
             o.workFile = "/my app/slx.tmp";
             o.outputTempFile = "/my tmp/slxout.tmp";
         },
         " \"/my app/slx.tmp\" -o \"/my tmp/slxout.tmp\""},
    };
    // A fresh Base() copy per row keeps one row's edits from leaking into the next.
    for (const LineCase& c : cases) {
        CommandLineOptions o = Base();
        c.set(o);
        // The comparison is made on std::string so that a failure prints both lines in readable
        // form.
        EXPECT_EQ(MakeCommandLine(o).toStdString(), std::string(c.expected)) << c.name;
    }
}

TEST(CommandLine, OutputPathAndSubset)
{
    // The temporary folder is put in front only when the box holds no directory part, and it is
    // joined by plain concatenation.
    EXPECT_EQ(OutputPath("a.asc", "/tmp/tv/"), "/tmp/tv/a.asc");
    EXPECT_EQ(OutputPath("/out/a.asc", "/tmp/tv/"), "/out/a.asc");
    EXPECT_EQ(OutputPath("sub/a.asc", "/tmp/tv/"), "sub/a.asc"); // holds a directory
    EXPECT_EQ(OutputPath("a.asc", "/tmp/tv"), "/tmp/tva.asc");   // no separator is added
    // An empty box yields the temporary folder by itself.
    EXPECT_EQ(OutputPath("", "/tmp/tv/"), "/tmp/tv/");

    // Each key id becomes " 0x" plus the id, in subset order. An empty subset gives the empty
    // string.
    KeySubset subset;
    EXPECT_EQ(SelectedKeysString(subset), "");
    subset.append("Alice <a@example.org>", "1234ABCD");
    subset.append("Bob <b@example.org>", "89EF0123");
    subset.append("Alice again", "1234ABCD"); // duplicates stay
    EXPECT_EQ(SelectedKeysString(subset), " 0x1234ABCD 0x89EF0123 0x1234ABCD");
}

TEST(CommandLine, InputNameQuoting)
{
    // Unlike QuoteIfSpaced, this quoting escapes nothing and only a blank triggers it: a tab
    // leaves the name bare. A name already ending in a quote is left as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"/docs/plain.txt", "/docs/plain.txt"},
        {"/docs/my letter.txt", "\"/docs/my letter.txt\""},
        {"\"/docs/my letter.txt\"", "\"/docs/my letter.txt\""},
        // Only the last character counts: an open quote is wrapped again.
        {"\"/docs/my letter.txt", "\"\"/docs/my letter.txt\""},
        {"", ""},
        {"tab\there", "tab\there"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(QuoteInputName(in).toStdString(), std::string(out)) << in;
}
