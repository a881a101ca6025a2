// The HTML viewer against a real web server on the loopback interface.
#include "platform/HtmlViewer.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

using namespace tolvane;

// Putting these overloads in Qt's namespace lets googletest find them by argument-dependent
// lookup. A failed EXPECT_EQ on a QString or QUrl, such as a comparison of v.url(), then prints
// the readable text instead of raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QUrl& u, std::ostream* os)
{
    *os << u.toString().toStdString();
}
QT_END_NAMESPACE

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    // Parent folders are made first, so nested names such as help/shots/page.png can be written
    // into an empty temporary folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // True only when the file opened and every byte was written; empty content counts as success,
    // since write returns 0 and the size is 0.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 20000)
{
    // The predicate is checked before the deadline, so one that already holds returns true at
    // once. Each round pumps events for up to 20 ms so the viewer's network replies, timers and
    // signals get delivered. A predicate that never holds, as used further down, turns this into a
    // plain event-processing sleep.
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// python's http.server on 127.0.0.1 at a free port, serving a temporary folder.
class WebServer
{
public:
    WebServer()
    {
        // Port 0 lets the system choose a free port. -u keeps Python from buffering the startup
        // line, and merging both channels means readAll sees it whichever stream it goes to.
        proc.setProgram(QStringLiteral("/usr/bin/python3"));
        proc.setArguments(
            {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", root.path()});
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start();
        static const QRegularExpression re(QStringLiteral("port (\\d+)"));
        QByteArray out;
        // Output is accumulated across rounds because the line naming the port may arrive in
        // pieces.
        WaitUntil(
            [&] {
                proc.waitForReadyRead(50);
                out += proc.readAll();
                return re.match(QString::fromLatin1(out)).hasMatch();
            },
            20000);
        // If no line with the port came within 20 s, the capture is empty and toInt gives 0; each
        // test guards against this with ASSERT_GT(server.port, 0).
        port = re.match(QString::fromLatin1(out)).captured(1).toInt();
    }
    ~WebServer()
    {
        // The server process is stopped first. Members are destroyed in reverse order of
        // declaration, so the process is gone before the temporary folder it serves is removed.
        proc.kill();
        proc.waitForFinished(5000);
    }
    void put(const QString& name, const QByteArray& bytes)
    {
        // The name may hold subfolders, which WriteFile creates; the result of the write is not
        // checked here.
        WriteFile(root.path() + "/" + name, bytes);
    }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path));
    }

    // Declared before proc so the folder exists when the constructor passes root.path() to the
    // server.
    QTemporaryDir root;
    QProcess proc;
    int port = 0;
};

// Records the viewer's signals in order.
struct Events
{
    explicit Events(HtmlViewer& v)
    {
        // The connections have no context object, so they last as long as the viewer does; this
        // Events object must outlive any signal the viewer can still emit.
        QObject::connect(&v, &HtmlViewer::retrievalStarted, [this] { log << "started"; });
        QObject::connect(&v, &HtmlViewer::pageTextComplete, [this] { log << "text"; });
        QObject::connect(&v, &HtmlViewer::retrievalEnded, [this] { log << "ended"; });
        QObject::connect(&v, &HtmlViewer::notified, [this] { log << "notified"; });
        QObject::connect(&v, &HtmlViewer::loadError, [this](const QString& why) {
            log << "error";
            errors << why;
        });
    }
    // A load counts as over only at "notified" or "error"; "ended" alone is not enough, since the
    // success order puts "notified" after it.
    bool finished() const { return log.contains("notified") || log.contains("error"); }
    QStringList log;
    QStringList errors;
};

bool LoadAndWait(HtmlViewer& v, Events& ev, const QUrl& url)
{
    // Both lists are cleared first, so they hold only this load's signals; false means neither end
    // came within 20 s.
    ev.log.clear();
    ev.errors.clear();
    v.load(url);
    return WaitUntil([&] { return ev.finished(); }, 20000);
}

QByteArray Png(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // A solid blue fill lets the screen-grab check further down recognise the drawn picture by one
    // exact colour.
    img.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// A picture resource of the document, whether still as bytes or already decoded.
QImage ImageOf(const QVariant& v)
{
    if (v.userType() == QMetaType::QImage)
        return v.value<QImage>();
    if (v.userType() == QMetaType::QPixmap)
        return v.value<QPixmap>().toImage();
    // Anything that is neither image type is taken as encoded bytes. Bytes that do not decode give
    // a null image, which the waiting loop in the picture test treats as not yet arrived.
    QImage img;
    img.loadFromData(v.toByteArray());
    return img;
}

} // namespace

TEST(ViewerTest, FollowsRelativeLinksAndKeepsHistory)
{
    WebServer server;
    ASSERT_GT(server.port, 0);
    server.put("dir/index.html",
               "<html><body><p>Start page</p><a href=\"next.html\">next</a></body></html>");
    server.put("dir/next.html",
               "<html><body><p>Second page</p><a href=\"../key.asc\">key</a></body></html>");
    server.put("key.asc", "-----BEGIN PGP PUBLIC KEY BLOCK-----\n<b>not markup</b>\n"
                          "-----END PGP PUBLIC KEY BLOCK-----\n");

    HtmlViewer v;
    Events ev(v);
    ASSERT_TRUE(LoadAndWait(v, ev, server.url("dir/index.html")));
    EXPECT_EQ(ev.log, QStringList({"started", "text", "ended", "notified"}));
    EXPECT_TRUE(v.pageText().startsWith("<html><body><p>Start page"));
    EXPECT_TRUE(v.browser()->toPlainText().contains("Start page"));
    EXPECT_FALSE(v.canGoBack());

    // A clicked link is resolved against the page's address.
    ev.log.clear();
    // Emitting the browser's signal stands in for a mouse click; the viewer must react to the
    // signal itself.
    emit v.browser()->anchorClicked(QUrl("next.html"));
    ASSERT_TRUE(WaitUntil([&] { return ev.finished(); }));
    // next.html resolved against dir/index.html gives dir/next.html, and ../key.asc resolved
    // against that gives key.asc at the server root.
    EXPECT_EQ(v.url(), server.url("dir/next.html"));
    EXPECT_TRUE(v.pageText().contains("Second page"));

    ev.log.clear();
    emit v.browser()->anchorClicked(QUrl("../key.asc"));
    ASSERT_TRUE(WaitUntil([&] { return ev.finished(); }));
    EXPECT_EQ(v.url(), server.url("key.asc"));
    // A key answer is shown as text: the angle brackets stay visible.
    EXPECT_TRUE(v.browser()->toPlainText().contains("<b>not markup</b>"));
    EXPECT_TRUE(v.pageText().contains("-----BEGIN PGP PUBLIC KEY BLOCK-----"));

    ASSERT_TRUE(v.canGoBack());
    ev.log.clear();
    // The history is index, next, key: two steps back reach index, and one forward returns to
    // next.
    v.back();
    ASSERT_TRUE(WaitUntil([&] { return ev.finished(); }));
    EXPECT_EQ(v.url(), server.url("dir/next.html"));
    EXPECT_TRUE(v.canGoForward());
    ev.log.clear();
    v.back();
    ASSERT_TRUE(WaitUntil([&] { return ev.finished(); }));
    EXPECT_EQ(v.url(), server.url("dir/index.html"));
    EXPECT_FALSE(v.canGoBack());
    ev.log.clear();
    v.forward();
    ASSERT_TRUE(WaitUntil([&] { return ev.finished(); }));
    EXPECT_EQ(v.url(), server.url("dir/next.html"));

    // A new link after going back drops the forward entries.
    ev.log.clear();
    // Back to next with key as the forward entry; loading key anew must drop that entry rather
    // than keep it.
    v.back();
    ASSERT_TRUE(WaitUntil([&] { return ev.finished(); }));
    ev.log.clear();
    v.load(server.url("key.asc"));
    ASSERT_TRUE(WaitUntil([&] { return ev.finished(); }));
    EXPECT_FALSE(v.canGoForward());
    EXPECT_TRUE(v.canGoBack());
}

TEST(ViewerTest, ReportsFailuresAndKeepsThePageShown)
{
    WebServer server;
    ASSERT_GT(server.port, 0);
    server.put("good.html", "<html><body>good page</body></html>");
    server.put("big.txt", QByteArray(5000, 'x'));

    HtmlViewer v;
    Events ev(v);
    ASSERT_TRUE(LoadAndWait(v, ev, server.url("good.html")));

    // An answer over the cap is cut off; the good page's text stays.
    v.setMaxBytes(1000);
    // 5000 bytes against a 1000-byte cap: the log stops at "error" with no "text", "ended" or
    // "notified". The page text and address stay those of the good page.
    ASSERT_TRUE(LoadAndWait(v, ev, server.url("big.txt")));
    EXPECT_EQ(ev.log, QStringList({"started", "error"}));
    EXPECT_TRUE(ev.errors.value(0).contains("larger"));
    EXPECT_EQ(v.pageText(), "<html><body>good page</body></html>");
    EXPECT_EQ(v.url(), server.url("good.html"));
    // The default cap is restored so the next loads are not cut off.
    v.setMaxBytes(HtmlViewer::kDefaultMaxBytes);

    // Not found: an error with the server's reason; the server's own error page is shown.
    ASSERT_TRUE(LoadAndWait(v, ev, server.url("missing.html")));
    EXPECT_EQ(ev.log, QStringList({"started", "error"}));
    EXPECT_TRUE(ev.errors.value(0).contains("Not Found", Qt::CaseInsensitive))
        << ev.errors.value(0).toStdString();
    EXPECT_TRUE(v.pageText().contains("404"));

    // Nobody listening.
    QTcpServer probe;
    // Listening and then closing gives a port that was free a moment ago and now refuses
    // connections.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int closedPort = probe.serverPort();
    probe.close();
    ASSERT_TRUE(LoadAndWait(v, ev, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort))));
    EXPECT_EQ(ev.log, QStringList({"started", "error"}));
    EXPECT_FALSE(ev.errors.value(0).isEmpty());
}

TEST(ViewerTest, RefusesSchemesItIsNotAllowed)
{
    QTemporaryDir dir;
    WriteFile(dir.path() + "/local.html", "<p>local</p>");
    const QUrl local = QUrl::fromLocalFile(dir.path() + "/local.html");

    HtmlViewer v;
    Events ev(v);
    ASSERT_TRUE(LoadAndWait(v, ev, local));
    EXPECT_EQ(ev.log.last(), "notified");

    // Once this list is set, the local file URL from the first load is refused as well.
    v.setAllowedSchemes({"http", "HTTPS"});
    const QUrl refused[] = {local,  QUrl("ftp://127.0.0.1/x"),   QUrl("mailto:a@b.c"),
                            QUrl(), QUrl("javascript:alert(1)"), QUrl("relative/page.html")};
    for (const QUrl& u : refused) {
        ev.log.clear();
        ev.errors.clear();
        v.load(u);
        // Only "error" is logged, with no "started": each of these is refused before any retrieval
        // begins, including the empty URL and the relative one that has no scheme.
        EXPECT_EQ(ev.log, QStringList({"error"})) << u.toString().toStdString();
    }
    // A link on the page to a refused scheme is refused the same way.
    ev.log.clear();
    emit v.browser()->anchorClicked(QUrl("mailto:someone@example.org"));
    EXPECT_EQ(ev.log, QStringList({"error"}));
    // A refused link leaves the shown page and its address unchanged.
    EXPECT_EQ(v.url(), local);
}

TEST(ViewerTest, ShowsPicturesOfLocalAndWebPages)
{
    QTemporaryDir dir;
    WriteFile(dir.path() + "/help/shots/page.png", Png(40, 30));
    WriteFile(dir.path() + "/help/index.html",
              "<html><body><img src=\"shots/page.png\"></body></html>");
    HtmlViewer v;
    Events ev(v);
    ASSERT_TRUE(LoadAndWait(v, ev, QUrl::fromLocalFile(dir.path() + "/help/index.html")));
    QTextDocument* doc = v.browser()->document();
    // The picture is looked up under the relative name written in the img tag, resolved against
    // the local page's folder.
    const QVariant local = doc->resource(QTextDocument::ImageResource, QUrl("shots/page.png"));
    EXPECT_EQ(ImageOf(local).size(), QSize(40, 30));

    WebServer server;
    ASSERT_GT(server.port, 0);
    server.put("pic.png", Png(17, 9));
    server.put("pics.html", "<html><body><img src=\"/pic.png\"> text</body></html>");
    ASSERT_TRUE(LoadAndWait(v, ev, server.url("pics.html")));
    // The viewer is shown at a real size so the page is laid out and can be grabbed as painted.
    v.resize(400, 300);
    v.show();
    const QUrl pic = server.url("pic.png");
    // The web picture arrives after the page, under the absolute address that "/pic.png" resolves
    // to, so the test waits until it decodes.
    ASSERT_TRUE(WaitUntil(
        [&] { return !ImageOf(doc->resource(QTextDocument::ImageResource, pic)).isNull(); }));
    EXPECT_EQ(ImageOf(doc->resource(QTextDocument::ImageResource, pic)).size(), QSize(17, 9));
    // The page is laid out again, so the picture is really drawn.
    const auto drawn = [&] {
        // Every pixel is scanned for the exact blue of the picture; this succeeds only once the
        // picture is painted after the relayout.
        const QImage shot = v.grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) == QColor(Qt::blue))
                    return true;
        return false;
    };
    EXPECT_TRUE(WaitUntil(drawn, 5000));
}

TEST(ViewerTest, AReplacedOrStoppedLoadEndsSilently)
{
    WebServer server;
    ASSERT_GT(server.port, 0);
    server.put("good.html", "<html><body>good page</body></html>");
    // Takes connections and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (silent.hasPendingConnections()) {
            // The socket is taken and never read or written, so the request hangs. Qt creates
            // these sockets as children of the server, which lets them be aborted below.
            silent.nextPendingConnection();
            ++connections;
        }
    });
    const QUrl hanging(QStringLiteral("http://127.0.0.1:%1/slow.html").arg(silent.serverPort()));

    HtmlViewer v;
    Events ev(v);
    v.load(hanging);
    // Waiting for the connection makes sure the hanging request is really in flight before a new
    // load replaces it.
    ASSERT_TRUE(WaitUntil([&] { return connections == 1; }));
    ASSERT_TRUE(LoadAndWait(v, ev, server.url("good.html")));
    // This log was cleared after the hanging load started, so it holds only the good page's
    // signals. The replaced load adds neither an error nor an end of its own.
    EXPECT_EQ(ev.log, QStringList({"started", "text", "ended", "notified"}));

    ev.log.clear();
    v.load(hanging);
    ASSERT_TRUE(WaitUntil([&] { return connections == 2; }));
    EXPECT_TRUE(v.isLoading());
    // The stop takes effect at once: the viewer is no longer loading before any network event is
    // processed.
    v.stop();
    EXPECT_FALSE(v.isLoading());
    // The dropped connections end without a word from the viewer.
    silent.close();
    // Aborting the accepted sockets makes the dropped connections fail on the viewer's side. The
    // next 500 ms of event processing gives any late signal time to show up in the log.
    for (QTcpSocket* s : silent.findChildren<QTcpSocket*>())
        s->abort();
    WaitUntil([] { return false; }, 500);
    EXPECT_EQ(ev.log, QStringList({"started"}));
    EXPECT_EQ(v.url(), server.url("good.html"));
    EXPECT_TRUE(v.pageText().contains("good page"));
}

namespace {

// How deeply tables nest in a document.
int TableDepthOf(QTextFrame* frame)
{
    int deepest = 0;
    // Only table frames add a level; other frames pass their depth through. Root → table → table
    // gives 2.
    for (QTextFrame* child : frame->childFrames())
        deepest =
            std::max(deepest, TableDepthOf(child) + (qobject_cast<QTextTable*>(child) ? 1 : 0));
    return deepest;
}

QByteArray Nested(int levels, const QByteArray& open, const QByteArray& close)
{
    QByteArray page = "<html><body>";
    for (int i = 0; i < levels; ++i)
        page += open;
    // With an empty closing string, as in the case without closing tags, every table stays open
    // around this text.
    page += "innermost -----BEGIN PGP PUBLIC KEY BLOCK-----";
    for (int i = 0; i < levels; ++i)
        page += close;
    return page + "<p>after</p></body></html>";
}

} // namespace

// Tables inside tables cost twice the layout per level: a small page must not hold the window.
TEST(ViewerTest, DeeplyNestedTablesAreLaidOutInBoundedTime)
{
    WebServer server;
    const struct
    {
        const char* name;
        QByteArray page;
    } cases[] = {
        {"plain", Nested(24, "<table><tr><td>", "</td></tr></table>")},
        {"capitals and attributes",
         Nested(24, "<TABLE border=1 width=\"100%\"><TR><TD valign=top>", "</TD></TR></TABLE>")},
        {"no closing tags", Nested(30, "<table><tr><td>x", "")},
        {"closing tags hidden in comments",
         Nested(24, "<!-- </table></table> --><table><tr><td>", "</td></tr></table>")},
        {"closing tags hidden in attributes",
         Nested(24, "<table title=\"</table></table>\"><tr><td>", "</td></tr></table>")},
        {"sections and headers",
         Nested(24, "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>",
                "</td></tr></tbody></table>")},
    };
    HtmlViewer v;
    v.resize(800, 600);
    v.show();
    Events ev(v);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A name such as "no closing tags" becomes no_closing_tags.html.
        const QString file = QString::fromLatin1(c.name).replace(' ', '_') + ".html";
        server.put(file, c.page);
        ASSERT_TRUE(LoadAndWait(v, ev, server.url(file)));
        EXPECT_EQ(ev.log.last(), "notified");
        QTextDocument* doc = v.browser()->document();
        // The full layout, as painting the page needs it: without the bound this takes minutes.
        doc->documentLayout()->documentSize();
        // The pages nest 24 or 30 levels, but the shown document keeps at most 8.
        EXPECT_LE(TableDepthOf(doc->rootFrame()), 8);
        EXPECT_TRUE(doc->toPlainText().contains("innermost")) << doc->toPlainText().toStdString();
        EXPECT_TRUE(doc->toPlainText().contains("after"));
        if (const QByteArray shots = qgetenv("TOLVANE_SCREENSHOT_DIR"); !shots.isEmpty())
            v.grab().save(QString::fromLocal8Bit(shots) + "/nested-" + file + ".png");
        // What the page holds is kept whole for those who read it (the shown keys).
        EXPECT_EQ(v.pageText(), QString::fromLatin1(c.page));
    }
    // An ordinary page keeps its tables.
    server.put("shallow.html", Nested(3, "<table><tr><td>", "</td></tr></table>"));
    ASSERT_TRUE(LoadAndWait(v, ev, server.url("shallow.html")));
    // Three levels are under the bound and stay as written.
    EXPECT_EQ(TableDepthOf(v.browser()->document()->rootFrame()), 3);
}
