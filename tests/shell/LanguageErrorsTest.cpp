// The messages of the units that have no program context (the mail checks, the network
// module's loader and its error kinds, the page viewer, the package files) come from the
// language file: in German no English is left, and without a language file they read as
// english.lng has them.
#include "TestSupport.h"
#include "base/ProgramTexts.h"
#include "base/Tables.h"
#include "mail/MailTransport.h"
#include "package/PackageFiles.h"
#include "platform/HtmlViewer.h"
#include "platform/NetModule.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Reads a shipped language file from the source data folder and parses it into its numbered texts.
// An unreadable file gives an empty list, so the size check in the German test fails before any
// text is looked up.
QStringList LanguageTexts(const char* language)
{
    QFile file(SourceDataDir() + QLatin1String(language) + QStringLiteral(".lng"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ParseLanguage(file.readAll());
}

// The fixed pieces of a text between its placeholders.
QStringList Pieces(const QString& text)
{
    // Splits on %0 to %9 and keeps only pieces with more than three non-blank characters. For "%1
    // (%2)" the pieces " (" and ")" are dropped, because such bits of punctuation could appear in
    // either language and would prove nothing.
    static const QRegularExpression placeholder(QStringLiteral("%[0-9]"));
    QStringList pieces;
    for (const QString& piece : text.split(placeholder, Qt::SkipEmptyParts))
        if (piece.trimmed().size() > 3)
            pieces << piece;
    return pieces;
}

QString ServerRefusal(const char* setting)
{
    // Only the refusal reason is collected; a setting the parser accepts leaves it empty, and that
    // case then fails the piece checks.
    QString why;
    ParseMailServer(QString::fromUtf8(setting), nullptr, &why);
    return why;
}

QString FieldRefusal(const char* sender, const char* recipients, const char* subject)
{
    return CheckMailFields({QString::fromUtf8(sender), QString::fromUtf8(recipients),
                            QString::fromUtf8(subject), QStringLiteral("body")});
}

QString AccountRefusal(const char* server, MailSecurity security, const char* login)
{
    return CheckMailAccount(QString::fromUtf8(server),
                            {security, QString::fromUtf8(login), {}, {}});
}

// Sends to a server address with no security and no login. With a closed port the connect failure
// is the error that comes back.
QString SendFailure(const QString& server)
{
    MailTransport transport;
    return transport
        .send(server, {QStringLiteral("me@x.test"), QStringLiteral("a@y.test"), {}, {}},
              {MailSecurity::None, {}, {}, {}})
        .error;
}

QString WebText(WebFailure kind, int code = 0, const char* reason = "")
{
    return DescribeWebError({kind, code, QString::fromUtf8(reason)},
                            QUrl(QStringLiteral("https://keys.example.org/page")));
}

QString ModuleRefusal(const QString& file)
{
    // The module loader takes its file from this variable. The previous value is put back after
    // the one load, so later cases see the environment as before.
    const QByteArray before = qgetenv("TOLVANE_NET_MODULE");
    qputenv("TOLVANE_NET_MODULE", file.toLocal8Bit());
    QString why;
    LoadNetModule(&why);
    qputenv("TOLVANE_NET_MODULE", before);
    return why;
}

// The spy only records what the viewer emits before load returns. If nothing was emitted, the
// result is an empty string.
QString ViewerRefusal(const QUrl& url)
{
    HtmlViewer viewer;
    QSignalSpy errors(&viewer, &HtmlViewer::loadError);
    viewer.load(url);
    return errors.isEmpty() ? QString() : errors.first().first().toString();
}

QString AttachmentRefusal(const QTemporaryDir& dir)
{
    // The attachment list names the temporary folder itself, so encoding it fails, and the hook
    // keeps the reason. The key text is empty so that no key is needed.
    QString reason;
    package::WriteHooks hooks;
    hooks.encodeFailed = [&reason](const QString&, const QString& why) { reason = why; };
    hooks.keyText = [] { return QByteArray(); };
    QString error;
    package::WritePackageFile(dir.filePath(QStringLiteral("p.slx")), "s", "m", {dir.path()}, hooks,
                              &error);
    return reason;
}

} // namespace

TEST(LanguageErrors, GermanLeavesNoEnglishInTheMessages)
{
    const QStringList english = LanguageTexts("english");
    const QStringList german = LanguageTexts("german");
    // Text n sits at index n-1 of the parsed list. This checks that the German file reaches at
    // least WebFailed before the at() calls below.
    ASSERT_GE(german.size(), int(Text::WebFailed));
    QTemporaryDir dir;
    QFile notALibrary(dir.filePath(QStringLiteral("not-a-library.so")));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("text");
    notALibrary.close();
    // Port 1 on the loopback address has no listener, so connecting fails at once instead of
    // waiting for a timeout.
    const QString closedServer = QStringLiteral("127.0.0.1:1"); // nobody listens there

    struct Case
    {
        Text text;
        std::function<QString()> message;
    };
    // Each case pairs a text number with a lambda that builds the message anew. That way the same
    // failure can be produced again after every language switch.
    const Case cases[] = {
        {Text::NoMailServer, [] { return ServerRefusal(" "); }},
        {Text::ServerBracket, [] { return ServerRefusal("[::1:25"); }},
        {Text::ServerAddress, [] { return ServerRefusal("[::1]x"); }},
        {Text::ServerAddress, [] { return ServerRefusal("a:b:c"); }},
        {Text::ServerIpv6, [] { return ServerRefusal("[1.2.3.4]:25"); }},
        {Text::ServerHostName, [] { return ServerRefusal("two words"); }},
        {Text::ServerPort, [] { return ServerRefusal("host:65536"); }},
        {Text::RecipientLineBreak,
         [] { return FieldRefusal("me@x.test", "a@y.test\nBcc: b", "s"); }},
        {Text::SenderLineBreak, [] { return FieldRefusal("me@x.test\r", "a@y.test", "s"); }},
        {Text::SubjectLineBreak, [] { return FieldRefusal("me@x.test", "a@y.test", "s\nX: y"); }},
        {Text::NoSender, [] { return FieldRefusal(" ", "a@y.test", "s"); }},
        {Text::SenderNotPlain, [] { return FieldRefusal("Me <me@x.test>", "a@y.test", "s"); }},
        {Text::SenderNotAscii, [] { return FieldRefusal("mé@x.test", "a@y.test", "s"); }},
        {Text::NoRecipient, [] { return FieldRefusal("me@x.test", " ; ", "s"); }},
        {Text::RecipientInvalid, [] { return FieldRefusal("me@x.test", "a>b@y.test", "s"); }},
        {Text::MailLoginUnsafe,
         [] { return AccountRefusal("127.0.0.1", MailSecurity::StartTls, "ann\nRSET"); }},
        {Text::MailNoneNotLocal,
         [] { return AccountRefusal("mail.example.org", MailSecurity::None, ""); }},
        {Text::MailNoneWithLogin, [] { return AccountRefusal("::1", MailSecurity::None, "ann"); }},
        {Text::MailConnectRefused, [&] { return SendFailure(closedServer); }},
        {Text::WebHostNotFound, [] { return WebText(WebFailure::HostNotFound); }},
        {Text::WebRefused, [] { return WebText(WebFailure::Refused); }},
        {Text::WebTimedOut, [] { return WebText(WebFailure::TimedOut); }},
        {Text::WebInsecure, [] { return WebText(WebFailure::Insecure); }},
        {Text::WebServerAnswered, [] { return WebText(WebFailure::HttpStatus, 404, "Not Found"); }},
        {Text::WebFileUnreadable,
         [] {
             return DescribeWebError({WebFailure::FileUnreadable, 0, {}},
                                     QUrl::fromLocalFile(QStringLiteral("/nowhere/page.html")));
         }},
        {Text::WebFailed, [] { return WebText(WebFailure::Other, 99); }},
        {Text::NetModuleMissing, [&dir] { return ModuleRefusal(dir.filePath("missing.so")); }},
        {Text::NetModuleNotLoaded, [&] { return ModuleRefusal(notALibrary.fileName()); }},
        {Text::NoAddress, [] { return ViewerRefusal(QUrl()); }},
        {Text::AddressRefused, [] { return ViewerRefusal(QUrl(QStringLiteral("ftp://x.test/"))); }},
        {Text::IsADirectory, [&dir] { return AttachmentRefusal(dir); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.text));
        // Each message is made three times: with no language, with English and with German. The
        // language is then cleared again so that the next case, and later tests, start with none
        // loaded.
        SetProgramLanguage({});
        const QString builtIn = c.message();
        SetProgramLanguage(english);
        const QString inEnglish = c.message();
        SetProgramLanguage(german);
        const QString inGerman = c.message();
        SetProgramLanguage({});

        // Without a language file the program says what english.lng says.
        EXPECT_EQ(builtIn, inEnglish);
        // The English pieces must appear in the English message, and the German pieces in the
        // German one. No English piece may remain in the German message, so a text left
        // untranslated or falling back to the built-in English fails here.
        for (const QString& piece : Pieces(english.at(int(c.text) - 1)))
            EXPECT_TRUE(inEnglish.contains(piece)) << inEnglish.toStdString();
        for (const QString& piece : Pieces(german.at(int(c.text) - 1)))
            EXPECT_TRUE(inGerman.contains(piece)) << inGerman.toStdString();
        for (const QString& piece : Pieces(english.at(int(c.text) - 1)))
            EXPECT_FALSE(inGerman.contains(piece)) << inGerman.toStdString();
    }
}

TEST(LanguageErrors, ServerWordsAreShownOnOneLineWithoutControls)
{
    // The reason phrase carries CR LF, a right-to-left override (U+202E), a bell (0x07) and a long
    // tail. The checks below expect it on one line, with the line break turned into a space and
    // the control characters gone.
    const QString text = WebText(WebFailure::HttpStatus, 403,
                                 "Forbidden\r\nX-Injected: 1\u202e\x07 "
                                 "and more words that run on "
                                 "and on past any sensible length of a reason phrase");
    EXPECT_TRUE(text.contains(QStringLiteral("403 Forbidden X-Injected: 1")));
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    EXPECT_FALSE(text.contains(QChar(0x202e)));
    EXPECT_FALSE(text.contains(QChar(0x07)));
    // The long tail must be cut, keeping the whole message under 160 characters.
    EXPECT_LT(text.size(), 160);
}
