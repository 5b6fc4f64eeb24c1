/*
 * Runs the web view on a thread of its own. WebView is the handle other threads hold; its calls
 * reach the Hub through queued or blocking queued invocations, so the Hub, its HttpFront and its
 * Sessions are touched only on that thread. Engine updates come in through uiChanged, go into the
 * mirror and are batched into one updates message per event-loop turn for every page. HTTP
 * requests must pass HttpFront's checks of the lock, token, cookie and Origin before a WebSocket
 * becomes a Session. Each Session is a face of the QuestionBoard; it sends the page's checked
 * actions on to the engine link and acknowledges them after the engine's own updates.
 */
#include "web/web_view.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include <QAbstractHttpServer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>
#include <QWebSocket>

#include "engine/controls.h"
#include "engine/engine_host.h"
#include "engine/text.h"
#include "platform/linux_clock.h"
#include "stats/metrics.h"
#include "web/mirror.h"
#include "web/protocol.h"

namespace vardomir::web {

namespace {

// The same name is used to set the cookie and to look it up again.
constexpr const char* kCookieName = "vardomir_session";
// Sessions (cookies) kept at once; the oldest go first.
constexpr std::size_t kMaxSessions = 64;
// Pages connected at once.
constexpr std::size_t kMaxPages = 256;
// A page that reads this far behind is closed; it gets the whole state again
// when it reconnects.
constexpr qint64 kMaxBacklogBytes = 32 * 1024 * 1024;
// Messages larger than the protocol's limit are read up to this size (and
// refused); larger frames end the connection in the WebSocket layer.
constexpr quint64 kMaxReadBytes = 1024 * 1024;
// The newest part of band.txt that is read.
constexpr std::streamoff kMaxBanFileBytes = 1024 * 1024;

// Reads at most the last most bytes. When that cuts the file, the partial first line is dropped.
// Example: a 3 MiB file with most at 1 MiB is read from 2 MiB on, starting after the first line
// feed there; a cut part with no line feed gives "". An unreadable or empty file also gives "".
std::string fileTail(const std::filesystem::path& path, std::streamoff most)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0)
        return {};
    const std::streamoff from = size > most ? size - most : 0;
    in.seekg(from);
    std::string bytes(static_cast<std::size_t>(size - from), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // gcount trims the buffer if fewer bytes arrived than the size reported.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (from > 0) {
        // Starts at a whole line.
        const auto lf = bytes.find('\n');
        bytes.erase(0, lf == std::string::npos ? bytes.size() : lf + 1);
    }
    return bytes;
}

// The HTTP library warns of every WebSocket upgrade that the view refuses
// (with its own 401 or 403): noise that would fill the journal of a service.
QLoggingCategory::CategoryFilter previousFilter = nullptr;
// Calls the earlier filter first and then switches off only warnings of "qt.httpserver"; other
// levels and categories keep what the earlier filter chose.
void quietHttpServer(QLoggingCategory* category)
{
    if (previousFilter)
        previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.httpserver") == 0)
        category->setEnabled(QtWarningMsg, false);
}

// Reads from the Qt resource tree under ":/vardomir-web/". A missing file yields an empty body,
// which the callers still send with status 200.
QByteArray resource(const char* name)
{
    QFile file(QStringLiteral(":/vardomir-web/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class Session;

// The HTTP side: every path needs the token or the session cookie.
class HttpFront final : public QAbstractHttpServer {
public:
    explicit HttpFront(WebView::Hub& hub) : hub_(hub) {}

protected:
    // Returns true once a response is written. For a WebSocket upgrade it returns true to let the
    // WebSocket layer take the connection, or false to refuse it through missingHandler.
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void serveMetrics(const QHttpServerRequest& request, QTcpSocket* socket);
    void respond(const QHttpServerRequest& request, QTcpSocket* socket, QHttpServerResponder::StatusCode status,
                 const QByteArray& type = {}, const QByteArray& body = {},
                 const std::vector<std::pair<QByteArray, QByteArray>>& extra = {});
    WebView::Hub& hub_;
    // The status missingHandler sends for a refused upgrade. It is reset to 401 at the start of
    // every request and raised to 429 or 403 on the way.
    QHttpServerResponder::StatusCode refusal_ = QHttpServerResponder::StatusCode::Unauthorized;
};

// Lives on the view's thread: the mirror, the pages and the limits.
class WebView::Hub final : public QObject {
public:
    // Without a clock in the options the hub makes a SystemClock and keeps it in ownClock_, so
    // options_.clock is never null afterwards.
    Hub(QuestionBoard& board, WebViewOptions options) : board_(board), options_(std::move(options))
    {
        if (!options_.clock) {
            ownClock_ = std::make_unique<SystemClock>();
            options_.clock = ownClock_.get();
        }
    }

    // On the view's thread.
    void take(const UiUpdate& update);
    void flush();
    bool listen(std::string* error);
    void shutDown();
    void newPage();
    void pageGone(Session* session);

    // The milliseconds every limit and the metrics age are measured in.
    std::int64_t now() { return options_.clock->msSinceStart(); }
    // Reads band.txt again on each call, so a snapshot, a bans message and an unban check all see
    // the file as it is at that moment.
    std::vector<std::string> bans() const
    {
        return bannedTargets(fileTail(options_.folder / "band.txt", kMaxBanFileBytes));
    }

    QuestionBoard& board_;
    WebViewOptions options_;
    std::unique_ptr<Clock> ownClock_;
    // Empty until attach; shutDown empties it again, after which page actions no longer reach the
    // engine.
    EngineLink link_;
    Mirror mirror_;
    // Updates the pages have not been sent yet. flushQueued_ is true while a flush call is waiting
    // in the event queue.
    std::vector<UiUpdate> pending_;
    bool flushQueued_ = false;
    HttpFront* http_ = nullptr;
    std::uint16_t port_ = 0;
    // Pages in delivery order, each a Qt child of the hub; a page leaves this list in pageGone or
    // shutDown.
    std::vector<Session*> pages_;
    WrongTokenLimit wrongTokens_;
    std::deque<std::string> sessions_; // cookie values, oldest first
    bool stopped_ = false;
    // The engine's latest metrics and when (on this view's clock) they came.
    std::shared_ptr<const MetricsSnapshot> metrics_;
    std::int64_t metricsAtMs_ = 0;
};

// One connected page: a face of the question board.
class Session final : public QObject, public QuestionBoard::Face {
public:
    // The socket is taken out of Qt's parent tree, so the unique_ptr alone owns it. Frames and
    // messages are read up to kMaxReadBytes. Binary messages are refused, each counting as a bad
    // message. bytesWritten lowers the backlog that send raises.
    Session(WebView::Hub& hub, std::unique_ptr<QWebSocket> socket) : hub_(hub), socket_(std::move(socket))
    {
        socket_->setParent(nullptr);
        socket_->setMaxAllowedIncomingFrameSize(kMaxReadBytes);
        socket_->setMaxAllowedIncomingMessageSize(kMaxReadBytes);
        connect(socket_.get(), &QWebSocket::textMessageReceived, this,
                [this](const QString& message) { received(message); });
        connect(socket_.get(), &QWebSocket::binaryMessageReceived, this, [this](const QByteArray&) {
            refuse({"not-json", "The protocol has text messages only"});
        });
        connect(socket_.get(), &QWebSocket::bytesWritten, this,
                [this](qint64 bytes) { backlog_ = std::max<qint64>(0, backlog_ - bytes); });
        connect(socket_.get(), &QWebSocket::disconnected, this, [this] { hub_.pageGone(this); });
    }

    // Disconnects first, so any signal raised by abort cannot call pageGone while the page is
    // being destroyed.
    ~Session() override
    {
        socket_->disconnect(this);
        socket_->abort();
    }

    // backlog_ counts bytes handed to the socket but not yet written. Past kMaxBacklogBytes the
    // page is closed rather than buffered further, and after closing nothing more is sent.
    void send(const QByteArray& json)
    {
        if (closing_)
            return;
        backlog_ += json.size();
        if (backlog_ > kMaxBacklogBytes) {
            close(QWebSocketProtocol::CloseCodeTooMuchData, "The page reads too slowly");
            return;
        }
        socket_->sendTextMessage(QString::fromUtf8(json));
    }

    // Only the first close acts. The page stays in the hub's list until its socket reports
    // disconnected.
    void close(QWebSocketProtocol::CloseCode code, const QString& reason)
    {
        if (closing_)
            return;
        closing_ = true;
        socket_->close(code, reason);
    }

    // Board callbacks: any thread, the board's lock held; queued to this one.
    void questionOpened(QuestionBoard::Id id, const Question& question) override
    {
        QMetaObject::invokeMethod(
            this,
            [this, id, question] {
                open_[id] = question;
                send(questionMessage(id, question));
            },
            Qt::QueuedConnection);
    }
    // Only ids in open_ produce a "closed", so a page hears of closing only for questions it was
    // told of.
    void questionClosed(QuestionBoard::Id id) override
    {
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                if (open_.erase(id) > 0)
                    send(closedMessage(id));
            },
            Qt::QueuedConnection);
    }
    // Queued like the other callbacks, so the page gets the board's messages in the order the
    // board reported them.
    void errorShown(const std::string& text) override
    {
        QMetaObject::invokeMethod(
            this, [this, text] { send(failureMessage(text)); }, Qt::QueuedConnection);
    }
    void clipboardText(const std::string& text) override
    {
        QMetaObject::invokeMethod(
            this, [this, text] { send(clipboardMessage(text)); }, Qt::QueuedConnection);
    }

private:
    // Every refusal counts toward kMaxBadMessages over the whole connection, and the twentieth
    // closes it. "throttled" and "not-open" go out through send directly and do not count.
    void refuse(const ProtocolError& error)
    {
        send(errorMessage(error));
        if (++bad_ >= kMaxBadMessages)
            close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Too many bad messages"));
    }

    // A closed page drops messages. The throttle counts every message, good or bad, before
    // parsing. Each type then goes to the engine link, the ban file or the question board. Refused
    // messages return early and get no ack. A seq is acknowledged only when the link has an after
    // hook.
    void received(const QString& message)
    {
        if (closing_)
            return;
        if (!throttle_.allow(hub_.now())) {
            send(errorMessage({"throttled", "More than 50 actions in a second: this one was dropped"}));
            return;
        }
        const QByteArray utf8 = message.toUtf8();
        auto parsed = parseClientMessage(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        if (auto* error = std::get_if<ProtocolError>(&parsed)) {
            refuse(*error);
            return;
        }
        ClientMessage& m = std::get<ClientMessage>(parsed);
        // shutDown empties the link on this same thread, so it cannot change during this call.
        const EngineLink& link = hub_.link_;
        switch (m.type) {
        case ClientMessage::Type::Event:
            if (link.dispatch)
                link.dispatch(std::move(m.event));
            break;
        case ClientMessage::Type::Unban: {
            // The target must be among the bans in band.txt right now. Only then is it sent to the
            // engine as a click on the unban control, with the target as its one item.
            const auto bans = hub_.bans();
            if (std::find(bans.begin(), bans.end(), m.target) == bans.end()) {
                refuse({"unknown", "No ban of " + m.target + " in band.txt"});
                return;
            }
            if (link.dispatch)
                link.dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::unban), .items = {m.target}});
            break;
        }
        case ClientMessage::Type::Bans:
            send(bansMessage(hub_.bans()));
            break;
        case ClientMessage::Type::Answer: {
            // The page may answer only questions it was told of and that are still open here. The
            // board can still refuse when another face answered first, which also gives
            // "not-open".
            const auto it = open_.find(m.question);
            if (it == open_.end()) {
                send(errorMessage({"not-open", "The question is no longer open"}));
                return;
            }
            auto answer = answerFor(it->second, m);
            if (auto* error = std::get_if<ProtocolError>(&answer)) {
                refuse(*error);
                return;
            }
            if (!hub_.board_.answer(m.question, std::move(std::get<Answer>(answer)))) {
                send(errorMessage({"not-open", "The question is no longer open"}));
                return;
            }
            break;
        }
        }
        if (m.seq && link.after) {
            // Reaches the page after the updates the engine made for the action.
            QPointer<Session> self(this);
            WebView::Hub* hub = &hub_;
            const std::int64_t seq = *m.seq;
            link.after([hub, self, seq] {
                QMetaObject::invokeMethod(
                    hub,
                    [hub, self, seq] {
                        hub->flush();
                        if (self)
                            self->send(ackMessage(seq));
                    },
                    Qt::QueuedConnection);
            });
        }
    }

    WebView::Hub& hub_;
    std::unique_ptr<QWebSocket> socket_;
    std::map<QuestionBoard::Id, Question> open_;
    ActionThrottle throttle_;
    int bad_ = 0;
    qint64 backlog_ = 0;
    bool closing_ = false;
};

// Metrics updates only replace the stored snapshot and its arrival time; they never reach the
// mirror or the pages. Every other update goes into the mirror, so later snapshots include it. Of
// these, only updates the page shows, and no focus changes, are batched. Example: three updates in
// one turn set flushQueued_ once, and the single queued flush sends all three in one message.
void WebView::Hub::take(const UiUpdate& update)
{
    if (update.kind == UiUpdate::Kind::Metrics) {
        if (update.metrics) {
            metrics_ = update.metrics;
            metricsAtMs_ = now();
        }
        return;
    }
    applyUpdate(mirror_, update);
    if (update.kind == UiUpdate::Kind::Focus || !pageShows(update.control))
        return;
    pending_.push_back(update);
    if (!flushQueued_) {
        flushQueued_ = true;
        // After the updates already queued: one message for a burst of them.
        QMetaObject::invokeMethod(
            this, [this] { flush(); }, Qt::QueuedConnection);
    }
}

// Also called directly by newPage and before an ack; the queued call that follows then finds
// pending_ empty and returns. The message is encoded once and the same bytes go to every page.
void WebView::Hub::flush()
{
    flushQueued_ = false;
    if (pending_.empty())
        return;
    const QByteArray message = updatesMessage(pending_);
    pending_.clear();
    for (Session* page : pages_)
        page->send(message);
}

// Takes every WebSocket the HTTP side has accepted. After stop, or once kMaxPages pages are open,
// a socket is closed with a policy code and handed to deleteLater rather than destroyed on the
// spot.
void WebView::Hub::newPage()
{
    while (http_ && http_->hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = http_->nextPendingWebSocketConnection();
        if (!socket)
            break;
        if (stopped_ || pages_.size() >= kMaxPages) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Too many pages"));
            socket.release()->deleteLater();
            continue;
        }
        // The pages there have every change up to now; the new one starts
        // from the state after them.
        flush();
        auto* page = new Session(*this, std::move(socket));
        page->setParent(this);
        pages_.push_back(page);
        // The snapshot is sent before the page is attached to the board, and the board's callbacks
        // are queued, so question messages arrive after it.
        page->send(snapshotMessage(mirror_, bans()));
        board_.attach(page);
    }
}

// A page that is already gone, for instance after shutDown, is ignored. The page is deleted later
// because this runs inside its own socket's signal.
void WebView::Hub::pageGone(Session* page)
{
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it == pages_.end())
        return;
    pages_.erase(it);
    board_.detach(page);
    page->deleteLater();
}

// The QTcpServer is a child of http_, so deleting http_ on failure deletes it too. With port 0 the
// system picks the port, and port_ records the port actually bound for port() and the printed
// address.
bool WebView::Hub::listen(std::string* error)
{
    http_ = new HttpFront(*this);
    http_->setParent(this);
    const QHostAddress address(QString::fromStdString(options_.listen.host));
    auto* tcp = new QTcpServer(http_);
    if (!tcp->listen(address, options_.listen.port)) {
        if (error)
            *error = "The web view cannot listen on " + options_.listen.host + ":" +
                     std::to_string(options_.listen.port) + " (" + tcp->errorString().toStdString() + ")";
        delete http_;
        http_ = nullptr;
        return false;
    }
    port_ = tcp->serverPort();
    http_->bind(tcp);
    connect(http_, &QAbstractHttpServer::newWebSocketConnection, this, [this] { newPage(); });
    return true;
}

// stopped_ makes newPage refuse any later socket. pages_ is moved out first, so pageGone finds
// nothing to do for pages deleted here. Each page is detached from the board before it is deleted.
void WebView::Hub::shutDown()
{
    stopped_ = true;
    link_ = {};
    const std::vector<Session*> pages = std::move(pages_);
    pages_.clear();
    for (Session* page : pages) {
        board_.detach(page);
        delete page;
    }
    delete http_;
    http_ = nullptr;
}

// Checks run in this order. A locked address gets 429. /metrics is served to an allowed address or
// with a correct bearer token. A ?token= on a plain request is exchanged for a new session cookie.
// Anything else needs a known session cookie, and an upgrade also needs the path /ws and a
// matching Origin.
bool HttpFront::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    using S = QHttpServerResponder::StatusCode;
    const std::string address = request.remoteAddress().toString().toStdString();
    const std::int64_t now = hub_.now();
    // An upgrade never takes the token from the query, so a WebSocket opens only with a session
    // cookie.
    const bool upgrade = request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
    refusal_ = S::Unauthorized;
    if (hub_.wrongTokens_.locked(address, now)) {
        refusal_ = S::TooManyRequests;
        if (upgrade)
            return false;
        respond(request, socket, S::TooManyRequests);
        return true;
    }
    const bool metrics = !upgrade && request.url().path() == QLatin1String("/metrics");
    // Allowed addresses need no token at all; addressAllowed also matches an IPv4-mapped peer
    // against IPv4 ranges.
    if (metrics && addressAllowed(hub_.options_.metricsAllowList, address)) {
        serveMetrics(request, socket);
        return true;
    }
    const QByteArray authorization = request.value("authorization");
    // A wrong bearer token counts toward the lock just like a wrong query token. Without the
    // header the request falls through to the cookie check.
    if (metrics && !authorization.isEmpty()) {
        const auto token = bearerToken(authorization.toStdString());
        if (!token || !sameSecret(*token, hub_.options_.token)) {
            hub_.wrongTokens_.wrongToken(address, now);
            respond(request, socket, S::Unauthorized, {}, {}, {{"WWW-Authenticate", "Bearer"}});
            return true;
        }
        serveMetrics(request, socket);
        return true;
    }
    const QUrlQuery query(request.url());
    if (!upgrade && query.hasQueryItem(QStringLiteral("token"))) {
        const std::string token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toStdString();
        if (!sameSecret(token, hub_.options_.token)) {
            hub_.wrongTokens_.wrongToken(address, now);
            respond(request, socket, S::Unauthorized);
            return true;
        }
        // The session id is a new random value, not the token, so the token is never put in a
        // cookie. At most kMaxSessions ids are kept: the 65th login evicts the oldest.
        const std::string id = makeToken();
        hub_.sessions_.push_back(id);
        while (hub_.sessions_.size() > kMaxSessions)
            hub_.sessions_.pop_front();
        // The address bar is left with "/" only. A page of this site moves
        // there, so the strict cookie goes with it however the token's
        // address was opened.
        respond(request, socket, S::Ok, "text/html; charset=utf-8",
                "<!DOCTYPE html><meta http-equiv=\"refresh\" content=\"0;url=/\"><title>Vardomir</title>",
                {{"Set-Cookie", QByteArray(kCookieName) + "=" + QByteArray::fromStdString(id) +
                                    "; HttpOnly; SameSite=Strict; Path=/"}});
        return true;
    }
    // known is ORed after sameSecret, so every value is compared with every id even after a match.
    // A missing or unknown cookie is not counted as a wrong token.
    bool known = false;
    for (const std::string& value : cookieValues(request.value("cookie").toStdString(), kCookieName))
        for (const std::string& id : hub_.sessions_)
            known = sameSecret(value, id) || known;
    if (!known) {
        if (upgrade)
            return false;
        if (metrics)
            respond(request, socket, S::Unauthorized, {}, {}, {{"WWW-Authenticate", "Bearer"}});
        else
            respond(request, socket, S::Unauthorized);
        return true;
    }
    if (metrics) {
        serveMetrics(request, socket);
        return true;
    }
    const QString path = request.url().path();
    // A known cookie is not enough for a WebSocket: any other path, or an Origin naming another
    // host or port, gets 403.
    if (upgrade) {
        if (path != QLatin1String("/ws") ||
            !sameHostOrigin(request.value("origin").toStdString(), request.value("host").toStdString())) {
            refusal_ = S::Forbidden;
            return false;
        }
        return true; // the WebSocket layer takes the connection from here
    }
    // The remaining paths are read-only, so any method but GET gets 405.
    if (request.method() != QHttpServerRequest::Method::Get) {
        respond(request, socket, S::MethodNotAllowed);
        return true;
    }
    if (path == QLatin1String("/") || path == QLatin1String("/index.html"))
        respond(request, socket, S::Ok, "text/html; charset=utf-8", resource("index.html"));
    else if (path == QLatin1String("/app.js"))
        respond(request, socket, S::Ok, "text/javascript; charset=utf-8", resource("app.js"));
    else if (path == QLatin1String("/app.css"))
        respond(request, socket, S::Ok, "text/css; charset=utf-8", resource("app.css"));
    else if (path == QLatin1String("/chart.svg")) {
        // The chart is drawn from the items of the mirror's img control as they are now; with
        // none, chartSvg gets an empty list.
        const MirrorControl* chart = hub_.mirror_.find(ctl::img);
        const std::string svg = chartSvg(chart && chart->items ? *chart->items : std::vector<std::string>{});
        respond(request, socket, S::Ok, "image/svg+xml", QByteArray::fromStdString(svg));
    } else
        respond(request, socket, S::NotFound);
    return true;
}

// The age passed to metricsText is the time since the last metrics update arrived, on the hub's
// clock.
void HttpFront::serveMetrics(const QHttpServerRequest& request, QTcpSocket* socket)
{
    using S = QHttpServerResponder::StatusCode;
    if (request.method() != QHttpServerRequest::Method::Get) {
        respond(request, socket, S::MethodNotAllowed);
        return;
    }
    if (!hub_.metrics_) {
        // Only before the engine's first handler has ended.
        respond(request, socket, S::ServiceUnavailable);
        return;
    }
    const std::string text = metricsText(*hub_.metrics_, hub_.now() - hub_.metricsAtMs_);
    respond(request, socket, S::Ok, kMetricsContentType, QByteArray::fromStdString(text));
}

// Reached only for upgrades that handleRequest refused, since every other path writes its own
// response.
void HttpFront::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    respond(request, socket, refusal_);
}

// Every response, refusals included, gets the same headers: content only from this origin, no type
// sniffing, no framing, no referrer and no caching. The extra headers are added to these, which is
// how Set-Cookie and WWW-Authenticate join them.
void HttpFront::respond(const QHttpServerRequest& request, QTcpSocket* socket, QHttpServerResponder::StatusCode status,
                        const QByteArray& type, const QByteArray& body,
                        const std::vector<std::pair<QByteArray, QByteArray>>& extra)
{
    QHttpServerResponse response(type.isEmpty() ? QByteArray("text/plain; charset=utf-8") : type, body, status);
    response.setHeader("Content-Security-Policy", "default-src 'self'");
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.setHeader("X-Frame-Options", "DENY");
    response.setHeader("Referrer-Policy", "no-referrer");
    response.setHeader("Cache-Control", "no-store");
    for (const auto& [name, value] : extra)
        response.addHeader(name, value);
    response.write(makeResponder(request, socket));
}

// Quits and joins in its destructor, so the thread never outlives its owner.
class WebThread : public QThread {
public:
    ~WebThread() override
    {
        quit();
        wait();
    }
};

// The log filter is installed once per process. The hub moves to the thread before the thread
// starts, so its queued calls run there from the first event.
WebView::WebView(QuestionBoard& board, WebViewOptions options)
    : hub_(std::make_unique<Hub>(board, std::move(options))), thread_(std::make_unique<WebThread>())
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { previousFilter = QLoggingCategory::installFilter(quietHttpServer); });
    thread_->setObjectName(QStringLiteral("web"));
    hub_->moveToThread(thread_.get());
    thread_->start();
}

WebView::~WebView()
{
    stop();
}

// Blocking, so the link is in place when this returns; like every blocking call here, it must not
// be made from the view's own thread, where it would wait on itself.
void WebView::attach(EngineLink link)
{
    QMetaObject::invokeMethod(
        hub_.get(), [this, link = std::move(link)] { hub_->link_ = link; }, Qt::BlockingQueuedConnection);
}

bool WebView::listen(std::string* error)
{
    bool ok = false;
    QMetaObject::invokeMethod(
        hub_.get(), [&] { ok = hub_->listen(error); }, Qt::BlockingQueuedConnection);
    return ok;
}

// Reads port_ on the view's thread, where listen wrote it.
std::uint16_t WebView::port() const
{
    std::uint16_t port = 0;
    QMetaObject::invokeMethod(
        hub_.get(), [&] { port = hub_->port_; }, Qt::BlockingQueuedConnection);
    return port;
}

// Does nothing once the thread has stopped, so the destructor's call after an explicit stop is a
// no-op. shutDown finishes on the view's thread before that thread is asked to quit.
void WebView::stop()
{
    if (!thread_->isRunning())
        return;
    QMetaObject::invokeMethod(
        hub_.get(), [this] { hub_->shutDown(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

// May be called from any thread. The update is copied into a queued call, and updates are taken in
// the order they arrive.
void WebView::uiChanged(const UiUpdate& update)
{
    Hub* hub = hub_.get();
    QMetaObject::invokeMethod(
        hub, [hub, update] { hub->take(update); }, Qt::QueuedConnection);
}

// dispatch hands page events to the host. after posts a job that runs when the engine reaches it
// in its queue, which is what puts an ack after the action's updates. The host is captured by
// reference, so it must outlive the link.
EngineLink engineLink(EngineHost& host)
{
    return {
        .dispatch = [&host](UiEvent event) { host.dispatch(std::move(event)); },
        .after = [&host](std::function<void()> job) { host.post([job = std::move(job)](Engine&) { job(); }); },
    };
}

// A missing listen address becomes a default ListenAddress; startWebView returns before building
// options for such an access.
WebViewOptions webViewOptions(const WebAccess& access, const std::filesystem::path& folder)
{
    return {.listen = access.listen.value_or(ListenAddress{}),
            .token = access.token,
            .folder = folder,
            .metricsAllowList = access.metricsAllowList.ranges};
}

// Returns nullptr, with the reason on standard error, when the settings fail or listening fails;
// when no address is set it returns nullptr without a word. Otherwise it prints the address line
// with the port actually bound, so a port of 0 in the settings shows the port the system chose.
std::unique_ptr<WebView> startWebView(const std::filesystem::path& folder, QuestionBoard& board,
                                      const std::optional<std::string>& listen)
{
    const WebAccess access = loadWebAccess(folder, listen);
    if (!access.listen) {
        if (!access.problem.empty())
            std::fprintf(stderr, "%s\n", access.problem.c_str());
        return nullptr;
    }
    for (const std::string& note : access.notes)
        std::fprintf(stderr, "%s\n", note.c_str());
    auto view = std::make_unique<WebView>(board, webViewOptions(access, folder));
    std::string error;
    if (!view->listen(&error)) {
        std::fprintf(stderr, "%s\n", printable(error).c_str());
        return nullptr;
    }
    ListenAddress bound = *access.listen;
    bound.port = view->port();
    std::fprintf(stderr, "%s\n", webViewLine(bound, access.token).c_str());
    return view;
}

} // namespace vardomir::web
