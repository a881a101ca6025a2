#include "HtmlViewer.h"

#include "NetModule.h"
#include "base/ProgramTexts.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMimeDatabase>
#include <QSet>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <vector>

namespace tolvane {

namespace {

// Pictures of one page are fetched at most this many times, so a page full of them cannot keep
// the viewer busy.
constexpr int kMaxImagesPerPage = 64;

// QTextBrowser would read links and pictures itself, from files only; every navigation goes
// through the viewer instead, which knows about the network and the allowed schemes.
class ViewerBrowser : public QTextBrowser
{
public:
    explicit ViewerBrowser(QWidget* parent) : QTextBrowser(parent) {}

    std::function<void(const QUrl&)> onNavigate;
    std::function<QVariant(const QUrl&)> onImage;
    std::function<void()> onBack;
    std::function<void()> onForward;
    std::function<void()> onReload;

    QVariant loadResource(int type, const QUrl& name) override
    {
        if (type == QTextDocument::ImageResource && onImage)
            return onImage(name);
        return QVariant(); // style sheets and the like are not fetched
    }
    void backward() override
    {
        if (onBack)
            onBack();
    }
    void forward() override
    {
        if (onForward)
            onForward();
    }
    void reload() override
    {
        if (onReload)
            onReload();
    }

protected:
    void doSetSource(const QUrl& name, QTextDocument::ResourceType) override
    {
        if (onNavigate)
            onNavigate(name);
    }
};

enum class Kind
{
    Html,
    Plain,
    Image,
    Unsupported
};

Kind KindOf(const QString& mime, const QByteArray& body)
{
    const QString m = mime.toLower();
    if (m == QLatin1String("text/html") || m == QLatin1String("application/xhtml+xml"))
        return Kind::Html;
    if (m.startsWith(QLatin1String("text/")) || m.startsWith(QLatin1String("application/pgp")))
        return Kind::Plain;
    if (m.startsWith(QLatin1String("image/")))
        return Kind::Image;
    if (m.isEmpty() || m == QLatin1String("application/octet-stream")) {
        // Servers without a type for an extension: look at the bytes themselves.
        const QByteArray head = body.left(4096);
        if (head.contains('\0'))
            return Kind::Unsupported;
        const QByteArray lower = head.trimmed().toLower();
        if (lower.startsWith("<!doctype html") || lower.startsWith("<html"))
            return Kind::Html;
        return Kind::Plain;
    }
    return Kind::Unsupported;
}

QString CharsetOf(const QString& contentType)
{
    for (const QString& part : contentType.split(QLatin1Char(';'))) {
        const QString p = part.trimmed();
        if (p.startsWith(QLatin1String("charset="), Qt::CaseInsensitive)) {
            QString cs = p.mid(8).trimmed();
            if (cs.startsWith(QLatin1Char('"')) && cs.endsWith(QLatin1Char('"')) && cs.size() > 1)
                cs = cs.mid(1, cs.size() - 2);
            return cs;
        }
    }
    return QString();
}

QString Decode(const QByteArray& body, const QString& charset, bool html)
{
    if (!charset.isEmpty()) {
        QStringDecoder dec(charset.toLatin1().constData());
        if (dec.isValid())
            return dec.decode(body);
    }
    if (html) {
        QStringDecoder dec = QStringDecoder::decoderForHtml(body);
        if (dec.isValid())
            return dec.decode(body);
    }
    // Text without a declared charset: UTF-8 when it is valid, Latin-1 otherwise.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(body);
}

QUrl WithoutFragment(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveFragment);
}

// Laying out a table inside a table takes about twice as long per level: 24 levels, under a
// kilobyte of markup, keep the window busy for minutes. Deeper tables are shown as their text.
constexpr int kMaxTableDepth = 8;

bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber();
}

// The page with table markup below kMaxTableDepth levels left out (the text stays). One pass;
// a doubt (a closing tag in a comment or an attribute) only makes it leave out more.
QString WithFlatTables(const QString& html)
{
    static const QStringList parts = {
        QStringLiteral("tr"),      QStringLiteral("td"),    QStringLiteral("th"),
        QStringLiteral("thead"),   QStringLiteral("tbody"), QStringLiteral("tfoot"),
        QStringLiteral("caption"), QStringLiteral("col"),   QStringLiteral("colgroup")};
    QString out;
    out.reserve(html.size());
    int depth = 0;
    qsizetype i = 0;
    const qsizetype n = html.size();
    while (i < n) {
        const qsizetype lt = html.indexOf(QLatin1Char('<'), i);
        if (lt < 0) {
            out += QStringView(html).mid(i);
            break;
        }
        out += QStringView(html).mid(i, lt - i);
        qsizetype j = lt + 1;
        const bool closing = j < n && html.at(j) == QLatin1Char('/');
        if (closing)
            ++j;
        const qsizetype nameStart = j;
        while (j < n && IsNameChar(html.at(j)))
            ++j;
        if (j == nameStart) { // "a < b", a comment, a declaration: no table markup
            out += QLatin1Char('<');
            i = lt + 1;
            continue;
        }
        const QString name = html.mid(nameStart, j - nameStart).toLower();
        const qsizetype gt = html.indexOf(QLatin1Char('>'), j);
        const qsizetype end = gt < 0 ? n : gt + 1;
        bool drop = false;
        if (name == QLatin1String("table")) {
            if (!closing)
                ++depth;
            drop = depth > kMaxTableDepth;
            if (closing && depth > 0)
                --depth;
        } else if (parts.contains(name)) {
            drop = depth > kMaxTableDepth;
        }
        if (drop)
            out += QLatin1Char(' ');
        else
            out += QStringView(html).mid(lt, end - lt);
        i = end;
    }
    return out;
}

// How deeply tables nest in the document as Qt itself read it.
int TableDepth(const QTextDocument& doc)
{
    int deepest = 0;
    std::vector<std::pair<QTextFrame*, int>> open{{doc.rootFrame(), 0}};
    while (!open.empty()) {
        const auto [frame, depth] = open.back();
        open.pop_back();
        deepest = std::max(deepest, depth);
        for (QTextFrame* child : frame->childFrames())
            open.emplace_back(child, depth + (qobject_cast<QTextTable*>(child) ? 1 : 0));
    }
    return deepest;
}

// Shows a page in the browser with its tables nested at most kMaxTableDepth deep, judged on what
// Qt's own reader makes of the page; should it still nest deeper, the page shows as text.
void ShowBoundedHtml(QTextBrowser& browser, const QString& html)
{
    const QString flat = WithFlatTables(html);
    QTextDocument probe; // no layout: reading the markup costs little
    probe.setHtml(flat);
    if (TableDepth(probe) > kMaxTableDepth)
        browser.setPlainText(probe.toPlainText());
    else
        browser.setHtml(flat);
}

} // namespace

struct HtmlViewer::Private
{
    ViewerBrowser* browser = nullptr;
    // Made on the first retrieval; declared before the answers, which must go first.
    std::unique_ptr<WebAccess> access;
    WebReplyHandle reply;
    QByteArray body;
    bool tooLarge = false;
    QUrl requested;          // the address asked for, fragment kept
    int pendingHistory = -1; // history entry a back/forward load lands on, -1 for a new one

    QString pageText;
    QUrl url;
    std::vector<QUrl> history;
    int historyIndex = -1;

    QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")};
    qint64 maxBytes = kDefaultMaxBytes;

    // Pictures of the page shown.
    QHash<QUrl, QByteArray> images;
    QSet<QUrl> imagesRequested;
    std::vector<WebReplyHandle> imageReplies;

    bool allowed(const QUrl& u) const
    {
        return u.isValid() && !u.scheme().isEmpty() && schemes.contains(u.scheme().toLower());
    }
    WebAccess* webAccess(QString* error)
    {
        if (!access)
            if (NetModule* net = LoadNetModule(error))
                access = net->newWebAccess();
        return access.get();
    }
    void dropImages()
    {
        imageReplies.clear();
        images.clear();
        imagesRequested.clear();
    }
};

HtmlViewer::HtmlViewer(QWidget* parent) : QWidget(parent), d(std::make_unique<Private>())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    d->browser = new ViewerBrowser(this);
    d->browser->setObjectName(QStringLiteral("browser"));
    d->browser->setOpenLinks(false);
    d->browser->setOpenExternalLinks(false);
    layout->addWidget(d->browser);
    setFocusProxy(d->browser);

    d->browser->onNavigate = [this](const QUrl& u) { followLink(u); };
    d->browser->onImage = [this](const QUrl& u) { return loadImage(u); };
    d->browser->onBack = [this] { back(); };
    d->browser->onForward = [this] { forward(); };
    d->browser->onReload = [this] {
        if (d->url.isValid())
            startLoad(d->url, d->historyIndex);
    };
    connect(d->browser, &QTextBrowser::anchorClicked, this, &HtmlViewer::followLink);
}

HtmlViewer::~HtmlViewer()
{
    stop();
    d->dropImages();
}

void HtmlViewer::load(const QUrl& url)
{
    startLoad(url, -1);
}

QString HtmlViewer::pageText() const
{
    return d->pageText;
}

QUrl HtmlViewer::url() const
{
    return d->url;
}

void HtmlViewer::back()
{
    if (canGoBack())
        startLoad(d->history[d->historyIndex - 1], d->historyIndex - 1);
}

void HtmlViewer::forward()
{
    if (canGoForward())
        startLoad(d->history[d->historyIndex + 1], d->historyIndex + 1);
}

bool HtmlViewer::canGoBack() const
{
    return d->historyIndex > 0;
}

bool HtmlViewer::canGoForward() const
{
    return d->historyIndex >= 0 && d->historyIndex + 1 < int(d->history.size());
}

QTextBrowser* HtmlViewer::browser() const
{
    return d->browser;
}

void HtmlViewer::setAllowedSchemes(const QStringList& schemes)
{
    d->schemes.clear();
    for (const QString& s : schemes)
        d->schemes << s.toLower();
}

void HtmlViewer::setMaxBytes(qint64 bytes)
{
    d->maxBytes = bytes;
}

qint64 HtmlViewer::maxBytes() const
{
    return d->maxBytes;
}

bool HtmlViewer::isLoading() const
{
    return d->reply != nullptr;
}

void HtmlViewer::stop()
{
    d->reply.reset();
}

void HtmlViewer::followLink(const QUrl& link)
{
    const QUrl target = d->url.isValid() ? d->url.resolved(link) : link;
    // A jump inside the page shown needs no retrieval.
    if (target.hasFragment() && d->url.isValid() &&
        WithoutFragment(target) == WithoutFragment(d->url)) {
        d->browser->scrollToAnchor(target.fragment(QUrl::FullyDecoded));
        return;
    }
    startLoad(target, -1);
}

void HtmlViewer::startLoad(const QUrl& url, int historyIndex)
{
    stop();
    if (!d->allowed(url)) {
        const QString shown = url.toDisplayString();
        emit loadError(
            shown.isEmpty()
                ? ProgramText(Text::NoAddress, QStringLiteral("No address was given."))
                : ProgramText(Text::AddressRefused,
                              QStringLiteral("The address \"%1\" cannot be opened here."))
                      .arg(shown));
        return;
    }
    QString missing;
    WebAccess* access = d->webAccess(&missing);
    if (!access) {
        emit loadError(missing);
        return;
    }
    d->requested = url;
    d->pendingHistory = historyIndex;
    d->body.clear();
    d->tooLarge = false;

    d->reply = access->get(WithoutFragment(url), 10);
    WebReply* reply = d->reply.get();

    // Redirects are checked against the allowed schemes, one hop at a time.
    reply->onRedirected = [this, reply](const QUrl& to) {
        if (reply != d->reply.get())
            return;
        const QUrl target = reply->url().resolved(to);
        const bool downgrade = reply->url().scheme().toLower() == QLatin1String("https") &&
                               target.scheme().toLower() != QLatin1String("https");
        const bool web = target.scheme().toLower() == QLatin1String("http") ||
                         target.scheme().toLower() == QLatin1String("https");
        if (d->allowed(target) && web && !downgrade)
            reply->allowRedirect();
        // Not allowed: the reply ends with an error of its own.
    };
    reply->onMetaDataChanged = [this, reply] {
        if (reply != d->reply.get())
            return;
        const std::optional<qint64> len = reply->contentLength();
        if (len && *len > d->maxBytes) {
            d->tooLarge = true;
            reply->abort();
        }
    };
    reply->onReadyRead = [this, reply] {
        if (reply != d->reply.get() || d->tooLarge)
            return;
        d->body += reply->readAll();
        if (d->body.size() > d->maxBytes) {
            d->tooLarge = true;
            d->body.clear();
            reply->abort();
        }
    };
    reply->onFinished = [this, reply] {
        if (reply != d->reply.get())
            return;
        finishPage();
    };
    emit retrievalStarted();
}

void HtmlViewer::finishPage()
{
    // All that is needed of the answer is taken first: it is released before any signal.
    WebReplyHandle reply = std::move(d->reply);
    if (!d->tooLarge)
        d->body += reply->readAll();
    const bool failed = reply->failed();
    const QUrl replyUrl = reply->url();
    const QString errorString =
        DescribeWebError(reply->error(), replyUrl.isValid() ? replyUrl : d->requested);
    const QString contentType = reply->contentType();
    reply.reset();

    if (d->tooLarge) {
        d->body.clear();
        emit loadError(
            ProgramText(Text::PageTooLarge,
                        QStringLiteral("The page is larger than %1 MB and was not loaded."))
                .arg(d->maxBytes / (1024.0 * 1024.0), 0, 'g', 3));
        return;
    }
    if (failed && d->body.isEmpty()) {
        emit loadError(errorString);
        return;
    }

    // What the answer is: the server's word, or the file's name for local pages.
    QString mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed();
    const QUrl finalUrl = replyUrl.isValid() ? replyUrl : WithoutFragment(d->requested);
    if (mime.isEmpty() && finalUrl.isLocalFile())
        mime = QMimeDatabase().mimeTypeForFile(finalUrl.toLocalFile()).name();
    const Kind kind = KindOf(mime, d->body);
    if (kind == Kind::Unsupported) {
        d->body.clear();
        emit loadError(ProgramText(Text::AnswerKind,
                                   QStringLiteral("This kind of answer (%1) cannot be shown here."))
                           .arg(mime));
        return;
    }

    // The page is taken: its address becomes the base for links and pictures.
    d->dropImages();
    QUrl shownUrl = finalUrl;
    if (d->requested.hasFragment())
        shownUrl.setFragment(d->requested.fragment());
    d->url = shownUrl;
    if (d->pendingHistory >= 0 && d->pendingHistory < int(d->history.size())) {
        d->historyIndex = d->pendingHistory;
        d->history[d->historyIndex] = shownUrl;
    } else {
        if (d->historyIndex + 1 < int(d->history.size()))
            d->history.erase(d->history.begin() + d->historyIndex + 1, d->history.end());
        if (d->history.empty() || d->history.back() != shownUrl)
            d->history.push_back(shownUrl);
        d->historyIndex = int(d->history.size()) - 1;
    }

    QTextDocument* doc = d->browser->document();
    doc->setBaseUrl(WithoutFragment(finalUrl));
    const QString charset = CharsetOf(contentType);
    switch (kind) {
    case Kind::Html:
        d->pageText = Decode(d->body, charset, true);
        ShowBoundedHtml(*d->browser, d->pageText);
        break;
    case Kind::Plain:
        d->pageText = Decode(d->body, charset, false);
        d->browser->setPlainText(d->pageText);
        break;
    case Kind::Image: {
        d->pageText.clear();
        d->images.insert(WithoutFragment(finalUrl), d->body);
        d->imagesRequested.insert(WithoutFragment(finalUrl));
        const QString src = WithoutFragment(finalUrl).toString(QUrl::FullyEncoded).toHtmlEscaped();
        d->browser->setHtml(QStringLiteral("<img src=\"%1\">").arg(src));
        break;
    }
    case Kind::Unsupported:
        break;
    }
    d->body.clear();
    if (d->url.hasFragment())
        d->browser->scrollToAnchor(d->url.fragment(QUrl::FullyDecoded));

    if (failed) {
        // An error page from the server: shown, and reported.
        emit loadError(errorString);
        return;
    }
    emit pageTextComplete();
    emit retrievalEnded();
    emit notified();
}

namespace {

bool SameOrigin(const QUrl& a, const QUrl& b)
{
    if (a.scheme().compare(b.scheme(), Qt::CaseInsensitive) != 0)
        return false;
    if (a.isLocalFile())
        return true;
    const int defaultPort =
        a.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    return a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

} // namespace

QVariant HtmlViewer::loadImage(const QUrl& name)
{
    const QUrl base = d->browser->document()->baseUrl();
    const QUrl u = WithoutFragment(base.isValid() ? base.resolved(name) : name);
    auto cached = d->images.constFind(u);
    if (cached != d->images.constEnd())
        return cached.value();
    // Pictures come from the page's own server only: another host would learn who looks at
    // the page, and a page from the network never reads local files.
    if (!SameOrigin(u, d->url))
        return QVariant();
    if (!d->allowed(u) || d->imagesRequested.contains(u) ||
        d->imagesRequested.size() >= kMaxImagesPerPage)
        return QVariant();
    d->imagesRequested.insert(u);

    if (u.isLocalFile()) {
        // The shipped help pages: cheap to read at once.
        QFile f(u.toLocalFile());
        if (f.size() > d->maxBytes || !f.open(QIODevice::ReadOnly))
            return QVariant();
        const QByteArray data = f.readAll();
        d->images.insert(u, data);
        return data;
    }

    // Pictures from the network arrive later; the page is laid out again when one comes.
    WebAccess* access = d->webAccess(nullptr);
    if (!access)
        return QVariant();
    d->imageReplies.push_back(access->get(u));
    WebReply* reply = d->imageReplies.back().get();
    auto size = std::make_shared<qint64>(0);
    reply->onReadyRead = [this, reply, size] {
        *size += reply->bytesAvailable();
        if (*size > d->maxBytes)
            reply->abort();
    };
    reply->onFinished = [this, reply, u, size] {
        if (reply->failed() || *size > d->maxBytes)
            return;
        const QByteArray data = reply->readAll();
        QImage probe;
        if (!probe.loadFromData(data))
            return;
        d->images.insert(u, data);
        QTextDocument* doc = d->browser->document();
        doc->addResource(QTextDocument::ImageResource, u, data);
        doc->markContentsDirty(0, doc->characterCount());
    };
    return QVariant();
}

} // namespace tolvane
