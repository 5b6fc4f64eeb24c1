// The web view against an engine on its own thread, reached over loopback by
// real HTTP and WebSocket clients.

#include <atomic>
#include <functional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWebSocket>
#include <gtest/gtest.h>

#include "engine/controls.h"
#include "engine/engine_host.h"
#include "engine/ui_fanout.h"
#include "platform/files.h"
#include "shell/settings_record.h"
#include "tests/support/doubles.h"
#include "web/web_view.h"

namespace vardomir::web {
namespace {

// Upper bound, in milliseconds, for every wait in this file.
constexpr int kWaitMs = 20000;

template <class Predicate> bool waitUntil(Predicate predicate)
{
    // qWaitFor keeps processing events while it waits, which lets sockets, replies and timers on
    // the test thread make progress. It returns false once kWaitMs passes without the predicate
    // holding.
    return QTest::qWaitFor(predicate, kWaitMs);
}

// The web view's clock, moved by the test and read on the view's thread.
class StepClock : public Clock {
public:
    // Atomic because the test adds to it while another thread reads it. Tests step it past the
    // one-second action limit and the one-minute lockout. Only msSinceStart moves; the time and
    // date texts are fixed.
    std::atomic<std::int64_t> ms{0};
    std::string timeText() override { return "12:00:00"; }
    std::string dateText() override { return "01.01.2024"; }
    std::int64_t msSinceStart() override { return ms.load(); }
};

// status stays 0 when the reply carries no HTTP status. get stores header names in lower case, so
// lookups use lower-case names.
struct HttpResult {
    int status = 0;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers;
};

// An engine with its settings loaded, watched by the windows' stream's other
// face, the web view, on a free loopback port.
struct WebRig {
    testing::Doubles d;
    QuestionBoard board;
    // Built from d's doubles and board, which are declared above it and therefore constructed
    // first.
    Platform platform{d.clock, d.sleeper, d.udp, d.udpServer, d.http, d.launcher, d.game, board};
    StepClock webClock;
    UiFanOut faces;
    // A fresh token per rig. The page exchanges it for a session cookie, and /metrics takes it as
    // a bearer token.
    std::string token = makeToken();
    std::unique_ptr<WebView> web;
    std::unique_ptr<EngineHost> host;
    // Counts every event the view hands on to the engine. Tests use it to show that refused
    // messages reached nothing.
    std::atomic<int> dispatched{0};
    // Port 0 is requested in the options; the real port is read after listen succeeds.
    quint16 port = 0;

    explicit WebRig(std::vector<AddressRange> metricsAllowList = {})
    {
        files::writeAll(d.dir / "igi2.exe", "MZ");
        files::writeAll(d.dir / "settingona.ini",
                        encodeSettingsRecord({.ServerIP = "127.0.0.1", .ServerPort = 26001, .RconPassword = "pw"}));
        web = std::make_unique<WebView>(
            board, WebViewOptions{{"127.0.0.1", 0}, token, d.dir.path(), &webClock, std::move(metricsAllowList)});
        // The view is added as one face of the fan-out that the host is given for its UI stream.
        faces.add(web.get());
        host = std::make_unique<EngineHost>(platform, EngineOptions{.workDir = d.dir.path()}, &faces);
        EngineLink link = engineLink(*host);
        // Wraps the link's dispatch to count each event before forwarding it. The original is
        // captured by value, so the wrapper does not call itself.
        link.dispatch = [this, dispatch = link.dispatch](UiEvent event) {
            ++dispatched;
            dispatch(std::move(event));
        };
        web->attach(link);
        std::string error;
        // On failure listen fills error, which is printed. The rig carries on, leaving port as
        // whatever port() reports.
        EXPECT_TRUE(web->listen(&error)) << error;
        port = web->port();
        host->start();
        // Shows Form1 as a window would, then waits for an empty job posted after that Show to
        // finish on the engine thread.
        host->dispatch({.kind = UiEvent::Kind::Show, .control = std::string(ctl::Form1)});
        onEngine([](Engine&) {});
    }

    // Stops the view, destroys the host and closes the board, in that order. The rest of the
    // members are then destroyed in reverse declaration order.
    ~WebRig()
    {
        web->stop();
        host.reset();
        board.close();
    }

    // Runs job on the engine thread and waits for it.
    void onEngine(const std::function<void(Engine&)>& job)
    {
        // The flag is shared, so a job that finishes after this call stopped waiting still writes
        // to live memory rather than a dead stack variable.
        auto done = std::make_shared<std::atomic<bool>>(false);
        host->post([job, done](Engine& engine) {
            job(engine);
            *done = true;
        });
        // A timeout only fails the expectation; the caller continues either way.
        EXPECT_TRUE(waitUntil([&] { return done->load(); }));
    }

    // The Origin a page served from the view's own address would send.
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    // Each request gets a fresh QNetworkAccessManager with no proxy, so loopback is reached
    // directly. Redirects are not followed, so the test sees the status the view sent.
    HttpResult get(const QString& pathAndQuery, const QByteArray& cookie = {}, const QByteArray& authorization = {})
    {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(QUrl(origin() + pathAndQuery));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!cookie.isEmpty())
            request.setRawHeader("Cookie", cookie);
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        QNetworkReply* reply = manager.get(request);
        // On timeout the reply is still read and deleted, giving status 0 and whatever body had
        // arrived.
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        HttpResult result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        for (const auto& [name, value] : reply->rawHeaderPairs())
            result.headers[name.toLower()] = value;
        delete reply;
        return result;
    }

    // The session cookie the token is exchanged for ("vardomir_session=...").
    QByteArray cookie()
    {
        // Each call does a fresh token exchange and expects 200.
        const HttpResult r = get("/?token=" + QString::fromStdString(token));
        EXPECT_EQ(r.status, 200);
        // Keeps only the name=value part before the first ';', dropping attributes such as
        // HttpOnly, for use in a Cookie header.
        return r.headers.value("set-cookie").split(';').front();
    }
};

// A page's end of the WebSocket: every message it received, in order.
class Page {
public:
    // The origin is handed to QWebSocket for its handshake. The empty default is what the
    // no-origin refusal test uses.
    explicit Page(const QString& origin = {}) : socket_(origin)
    {
        socket_.setProxy(QNetworkProxy::NoProxy);
        // Every text message is parsed and kept in arrival order. Non-JSON text would be stored as
        // an empty object.
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
            messages.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        // closed becomes true on any disconnect, whether refused at the handshake or closed later
        // by the view.
        QObject::connect(&socket_, &QWebSocket::disconnected, [this] { closed = true; });
    }

    // Opens /ws with cookie; true once connected, false when refused.
    bool open(quint16 port, const QByteArray& cookie)
    {
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
        if (!cookie.isEmpty())
            request.setRawHeader("Cookie", cookie);
        socket_.open(request);
        // Waits for either outcome, then reads the state. A handshake still pending at the timeout
        // counts as refused.
        waitUntil([&] { return socket_.state() == QAbstractSocket::ConnectedState || closed; });
        return socket_.state() == QAbstractSocket::ConnectedState;
    }

    void send(const QByteArray& json) { socket_.sendTextMessage(QString::fromUtf8(json)); }
    void sendBinary(const QByteArray& bytes) { socket_.sendBinaryMessage(bytes); }

    // The first message from index from on that matches.
    std::optional<QJsonObject> find(const std::function<bool(const QJsonObject&)>& match, std::size_t from = 0) const
    {
        // Linear scan from index from, so repeated waits can skip messages already matched.
        for (std::size_t i = from; i < messages.size(); ++i)
            if (match(messages[i]))
                return messages[i];
        return std::nullopt;
    }
    QJsonObject waitFor(const std::function<bool(const QJsonObject&)>& match, std::size_t from = 0)
    {
        // The wait's result is ignored. A missing message fails the expectation below and returns
        // an empty object, so callers then read defaults.
        waitUntil([&] { return find(match, from).has_value(); });
        const auto found = find(match, from);
        EXPECT_TRUE(found) << "no such message arrived";
        return found.value_or(QJsonObject{});
    }
    QJsonObject waitForType(const QString& type, std::size_t from = 0)
    {
        return waitFor([&](const QJsonObject& m) { return m["type"].toString() == type; }, from);
    }
    // Every update the page received for control, in order.
    std::vector<QJsonObject> updates(const QString& control) const
    {
        // Flattens the list of every updates message, so a control's updates come out in arrival
        // order across messages.
        std::vector<QJsonObject> list;
        for (const QJsonObject& m : messages)
            if (m["type"].toString() == "updates")
                for (const QJsonValue& u : m["list"].toArray())
                    if (u.toObject()["control"].toString() == control)
                        list.push_back(u.toObject());
        return list;
    }
    std::size_t count(const QString& type, const QString& code = {}) const
    {
        // An empty code counts every message of the type; otherwise only those whose code matches.
        std::size_t n = 0;
        for (const QJsonObject& m : messages)
            n += m["type"].toString() == type && (code.isEmpty() || m["code"].toString() == code) ? 1 : 0;
        return n;
    }

    // Exposes the socket so a test can read the close code.
    QWebSocket& socket() { return socket_; }
    std::vector<QJsonObject> messages;
    bool closed = false;

private:
    QWebSocket socket_;
};

bool isType(const QJsonObject& m, const char* type)
{
    return m["type"].toString() == QLatin1String(type);
}

// ---- what a page gets -------------------------------------------------------

TEST(WebView, APageGetsTheWholeStateThenEveryChangeInOrder)
{
    WebRig rig;
    // The red log line and the cell are set before any page exists, so they can reach the page
    // only through the snapshot.
    rig.onEngine([](Engine& e) {
        e.AddLog("before the page", colors::red);
        e.ui.setCell(ctl::tabelkaigi, 2, 1, "Bob");
    });
    // Numbered lines, one handler each, go on while the page connects and after.
    int next = 0;
    // A 1 ms timer on the test thread posts one numbered append per tick, so lines keep reaching
    // the engine while the page connects. The boundary between snapshot and updates then falls
    // inside the stream.
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        const std::string text = "n " + std::to_string(next++);
        rig.host->post([text](Engine& e) { e.ui.appendLine(ctl::records, text); });
    });
    feeder.start(1);
    // At least 51 lines are posted before the page connects.
    waitUntil([&] { return next > 50; });

    Page page(rig.origin());
    ASSERT_TRUE(page.open(rig.port, rig.cookie()));
    const QJsonObject snapshot = page.waitForType("snapshot");
    // The snapshot must be the very first message the page received.
    ASSERT_TRUE(isType(page.messages.front(), "snapshot")) << "the state comes first";
    const QJsonObject controls = snapshot["controls"].toObject();
    EXPECT_EQ(controls["Form1.Button1"].toObject()["text"].toString(), "Run the Server");
    EXPECT_EQ(controls["Form1.tabelkaigi"].toObject()["cells"].toArray()[2].toArray()[1].toString(), "Bob");
    const QJsonArray log = controls["Form1.log"].toObject()["lines"].toArray();
    ASSERT_FALSE(log.isEmpty());
    // The log line reaches the page with a time prefix ahead of its text.
    EXPECT_EQ(log.last().toArray()[0].toString(), "14:05:33 before the page");
    EXPECT_EQ(log.last().toArray()[1].toString(), "#ff0000");

    // Collects the text of every append update to Form1.records, in arrival order.
    const auto appended = [&] {
        std::vector<std::string> lines;
        for (const QJsonObject& u : page.updates("Form1.records"))
            if (u["kind"].toString() == "append")
                lines.push_back(u["text"].toString().toStdString());
        return lines;
    };
    // Jobs posted before feeder.stop() may still be running afterwards, so the test waits again
    // below until the page's last append equals the engine's newest line.
    waitUntil([&] { return appended().size() >= 200; });
    feeder.stop();
    std::vector<std::string> engineLines;
    rig.onEngine([&](Engine& e) {
        for (const PaneLine& l : e.ui.lines(ctl::records))
            engineLines.push_back(l.text);
    });
    ASSERT_FALSE(engineLines.empty());
    waitUntil([&] { return !appended().empty() && appended().back() == engineLines.back(); });

    // The snapshot's lines and the appended ones are the engine's lines,
    // each once and in order (the newest kPaneLineLimit, as a pane keeps).
    std::vector<std::string> seen;
    // The snapshot's lines come first, then the appends. Trimmed to the newest kPaneLineLimit,
    // they must equal the engine's pane, with no line missed, repeated or out of order across the
    // boundary.
    for (const QJsonValue& l : controls["Form1.records"].toObject()["lines"].toArray())
        seen.push_back(l.toArray()[0].toString().toStdString());
    EXPECT_FALSE(seen.empty()) << "the page connected while the lines came";
    for (const std::string& line : appended())
        seen.push_back(line);
    if (seen.size() > kPaneLineLimit)
        seen.erase(seen.begin(), seen.end() - static_cast<std::ptrdiff_t>(kPaneLineLimit));
    EXPECT_EQ(seen, engineLines);
}

TEST(WebView, TwoPagesSeeEachOthersActions)
{
    WebRig rig;
    // Page a uses this cookie, and b gets one from a fresh exchange.
    const QByteArray cookie = rig.cookie();
    Page a(rig.origin()), b(rig.origin());
    ASSERT_TRUE(a.open(rig.port, cookie));
    ASSERT_TRUE(b.open(rig.port, rig.cookie()));
    a.waitForType("snapshot");
    b.waitForType("snapshot");

    a.send(R"({"type":"checked","control":"Form1.chb","checked":true,"seq":1})");
    a.send(R"({"type":"text","control":"Form1.Edit1","text":"hello all","seq":2})");
    b.send(R"({"type":"value","control":"Form2.tkv","value":5})");
    // a's first ack carries seq 1, the first of its two actions.
    const QJsonObject ack = a.waitForType("ack");
    EXPECT_EQ(ack["seq"].toInt(), 1);

    b.waitFor([](const QJsonObject& m) { return isType(m, "updates"); });
    // An action from one page reaches the other page as updates.
    b.waitFor([&](const QJsonObject&) { return !b.updates("Form1.Edit1").empty(); });
    ASSERT_FALSE(b.updates("Form1.chb").empty());
    EXPECT_TRUE(b.updates("Form1.chb").back()["checked"].toBool());
    EXPECT_EQ(b.updates("Form1.Edit1").back()["text"].toString(), "hello all");
    a.waitFor([&](const QJsonObject&) { return !a.updates("Form2.tkv").empty(); });
    EXPECT_EQ(a.updates("Form2.tkv").back()["value"].toInt(), 5);
    bool chb = false;
    int tkv = 0;
    rig.onEngine([&](Engine& e) {
        chb = e.ui.checked(ctl::chb);
        // tkv's value lands in settings.MaxWarnings, so reading 5 there shows the change handler
        // ran.
        tkv = e.settings.MaxWarnings;
    });
    EXPECT_TRUE(chb);
    EXPECT_EQ(tkv, 5) << "the change handler ran as for a window";

    // The ack of an action follows the updates it made.
    const std::size_t from = a.messages.size();
    a.send(R"({"type":"click","control":"Form1.Button3","seq":3})");
    const QJsonObject announced = a.waitFor([](const QJsonObject& m) { return isType(m, "ack"); }, from);
    std::size_t ackAt = 0, clearedAt = 0;
    // Keeps the last index of the seq-3 ack and of an update that empties Form1.Edit1. Index 0 is
    // the snapshot, so clearedAt staying 0 means no such update arrived.
    for (std::size_t i = from; i < a.messages.size(); ++i) {
        if (isType(a.messages[i], "ack") && a.messages[i]["seq"].toInt() == 3)
            ackAt = i;
        if (isType(a.messages[i], "updates"))
            for (const QJsonValue& u : a.messages[i]["list"].toArray())
                if (u.toObject()["control"].toString() == "Form1.Edit1" && u.toObject()["text"].toString() == "")
                    clearedAt = i;
    }
    EXPECT_GT(clearedAt, 0u) << "Announce empties the edit";
    EXPECT_LT(clearedAt, ackAt);
    (void)announced;
}

TEST(WebView, AQuestionShowsInEveryPageAndTheFirstAnswerClosesItEverywhere)
{
    WebRig rig;
    // Asked while no page is there: the next page to connect shows it.
    rig.host->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button13)});
    Page a(rig.origin()), b(rig.origin());
    ASSERT_TRUE(a.open(rig.port, rig.cookie()));
    const QJsonObject help = a.waitForType("question");
    EXPECT_EQ(help["title"].toString(), "Help ");
    EXPECT_EQ(help["buttons"].toString(), "ok");
    EXPECT_TRUE(help["text"].toString().startsWith("HoW To STart SErveR :\n"));
    ASSERT_TRUE(b.open(rig.port, rig.cookie()));
    // The second page to connect gets the same open question, with the same id.
    EXPECT_EQ(b.waitForType("question")["id"], help["id"]);

    const QByteArray answer =
        R"({"type":"answer","id":)" + QByteArray::number(help["id"].toInt()) + R"(,"button":"ok"})";
    // b's answer closes the question on both pages. a's later answer to the same id gets not-open,
    // and the board has no question left open.
    b.send(answer);
    EXPECT_EQ(a.waitForType("closed")["id"], help["id"]);
    EXPECT_EQ(b.waitForType("closed")["id"], help["id"]);
    a.send(answer);
    EXPECT_EQ(a.waitForType("error")["code"].toString(), "not-open");
    EXPECT_TRUE(rig.board.open().empty());

    // A secret of the settings form is never sent, and kept when the page
    // leaves it alone.
    a.send(R"({"type":"click","control":"Form2.toolSettings"})");
    const QJsonObject form =
        a.waitFor([](const QJsonObject& m) { return isType(m, "question") && m["kind"].toString() == "form"; });
    const QJsonArray fields = form["fields"].toArray();
    ASSERT_EQ(fields.size(), 10);
    EXPECT_EQ(fields[2].toObject()["label"].toString(), "Rcon password");
    EXPECT_EQ(fields[2].toObject()["value"].toString(), "");
    EXPECT_TRUE(fields[2].toObject()["secret"].toBool());
    // Answers with null for each secret field and the shown value for the rest, changing only
    // field 0. The form is answered from b, though a clicked.
    QJsonArray values;
    for (const QJsonValue& f : fields)
        values.append(f.toObject()["secret"].toBool() ? QJsonValue() : f.toObject()["value"]);
    values[0] = "127.0.0.2";
    b.send(QJsonDocument(QJsonObject{{"type", "answer"}, {"id", form["id"]}, {"button", "ok"}, {"values", values}})
               .toJson(QJsonDocument::Compact));
    a.waitForType("closed", 0);
    std::string address, password;
    // Polls the engine until the new address shows, since the answer is applied after the view has
    // passed it on.
    waitUntil([&] {
        rig.onEngine([&](Engine& e) {
            address = e.settings.ServerIP;
            password = e.settings.RconPassword;
        });
        return address == "127.0.0.2";
    });
    EXPECT_EQ(address, "127.0.0.2");
    // The null kept the password "pw" from the settings file.
    EXPECT_EQ(password, "pw");
    // Scans every message either page received, as raw JSON text, for the password.
    for (const Page* page : {&a, &b})
        for (const QJsonObject& m : page->messages)
            EXPECT_FALSE(QJsonDocument(m).toJson().contains("\"pw\"")) << "the password reached a page";
}

TEST(WebView, TheRowMenuActsOnTheRowThePageShows)
{
    WebRig rig;
    // band.txt is written before the page connects, so the snapshot's bans list its single target.
    files::writeAll(rig.d.dir / "band.txt", "/sbin/iptables -I INPUT -s 10.9.8.7 -j DROP\r\n");
    Page page(rig.origin());
    ASSERT_TRUE(page.open(rig.port, rig.cookie()));
    EXPECT_EQ(page.waitForType("snapshot")["bans"].toArray(), QJsonArray{"10.9.8.7"});

    // A select of row 1 with the row's items, then a click on Form1.Bannafirewalu1 with three
    // items. The question's text then shows the iptables command for the row's address.
    page.send(
        R"({"type":"select","control":"Form1.tabelkaigi","row":1,"column":0,"items":["7","Bob","","","","1.2.3.4"]})");
    page.send(R"({"type":"click","control":"Form1.Bannafirewalu1","items":["7","Bob","1.2.3.4"]})");
    const QJsonObject ask = page.waitForType("question");
    EXPECT_NE(ask["text"].toString().indexOf("iptables -I INPUT -s 1.2.3.4 -j DROP"), -1);
    // Collects caption updates of Form1.Wykop1. After the select, the caption carries the row's
    // name and first item: "Kick  Bob [7]", with two spaces.
    const auto captions = [&] {
        std::vector<QString> texts;
        for (const QJsonObject& u : page.updates("Form1.Wykop1"))
            if (u["kind"].toString() == "text")
                texts.push_back(u["text"].toString());
        return texts;
    };
    page.waitFor([&](const QJsonObject&) { return !captions().empty(); });
    EXPECT_EQ(captions().back(), "Kick  Bob [7]");
    // Declining the question closes it, so nothing is launched for the ban.
    page.send(R"({"type":"answer","id":)" + QByteArray::number(ask["id"].toInt()) + R"(,"button":"no"})");
    page.waitForType("closed");

    // The page's own list: a ban of band.txt is lifted by the engine's unban.
    page.send(R"({"type":"unban","target":"5.5.5.5"})");
    EXPECT_EQ(page.waitForType("error")["code"].toString(), "unknown") << "only bans of the list";
    page.send(R"({"type":"unban","target":"10.9.8.7","seq":9})");
    page.waitForType("ack");
    std::vector<std::vector<std::string>> launched;
    rig.onEngine([&](Engine&) { launched = rig.d.launcher.launched; });
    // Exactly one launch: the declined ban ran nothing, and the unban ran iptables -D for
    // 10.9.8.7.
    ASSERT_EQ(launched.size(), 1u) << "the ban was refused, the unban ran";
    EXPECT_EQ(launched[0], (std::vector<std::string>{"/sbin/iptables", "-D", "INPUT", "-s", "10.9.8.7", "-j", "DROP"}));
}

// ---- bad input ----------------------------------------------------------------

TEST(WebView, BadMessagesGetAnErrorReachNothingAndTheConnectionStays)
{
    WebRig rig;
    Page page(rig.origin());
    ASSERT_TRUE(page.open(rig.port, rig.cookie()));
    page.waitForType("snapshot");
    // Events dispatched so far, including the rig's own Show.
    const int before = rig.dispatched;

    struct Case {
        QByteArray message;
        bool binary;
        const char* code;
    };
    // 70 KiB is refused as too-large whether or not it would parse. A binary frame is not-json
    // even when it holds valid JSON. An answer to an id with no open question gets not-open.
    const Case cases[] = {
        {QByteArray(70 * 1024, 'x'), false, "too-large"},
        {"\"" + QByteArray(70 * 1024, 'x') + "\"", false, "too-large"},
        {"hello", false, "not-json"},
        {"{\"type\":\"click\",", false, "not-json"},
        {R"({"type":"click","control":"Form1.Button1"})", true, "not-json"},
        {R"({"type":"format","control":"C:"})", false, "unknown"},
        {R"({"type":"click","control":"Form1"})", false, "unknown"},
        {R"({"type":"checked","control":"Form1.chb","checked":"on"})", false, "wrong-type"},
        {R"({"type":"text","control":"Form1.Edit2","text":"sv a\nsv exit"})", false, "wrong-type"},
        {R"({"type":"answer","id":99,"button":"ok"})", false, "not-open"},
    };
    // from moves past each case's error, so every error is matched to its own message.
    std::size_t from = page.messages.size();
    for (const Case& c : cases) {
        if (c.binary)
            page.sendBinary(c.message);
        else
            page.send(c.message);
        const QJsonObject error = page.waitForType("error", from);
        EXPECT_EQ(error["code"].toString(), c.code) << c.message.left(60).toStdString();
        from = page.messages.size();
    }
    // No refused message reached the engine, the connection is still open, and one valid action
    // afterwards gets an ack and exactly one dispatch.
    EXPECT_EQ(rig.dispatched, before) << "nothing reached the engine";
    EXPECT_FALSE(page.closed);
    page.send(R"({"type":"checked","control":"Form1.restartuj","checked":true,"seq":1})");
    page.waitForType("ack");
    EXPECT_EQ(rig.dispatched, before + 1);
}

TEST(WebView, TwentyBadMessagesCloseTheConnection)
{
    WebRig rig;
    Page page(rig.origin());
    ASSERT_TRUE(page.open(rig.port, rig.cookie()));
    page.waitForType("snapshot");
    // Nineteen bad messages each get an error while the connection stays open.
    for (int i = 0; i < 19; ++i)
        page.send("bad");
    waitUntil([&] { return page.count("error") == 19; });
    EXPECT_FALSE(page.closed);
    // The twentieth still gets its error, then the view closes the connection with the
    // policy-violation close code.
    page.send("bad");
    EXPECT_TRUE(waitUntil([&] { return page.closed; }));
    EXPECT_EQ(page.socket().closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    EXPECT_EQ(page.count("error"), 20u);
}

TEST(WebView, MoreThanFiftyActionsASecondAreThrottled)
{
    WebRig rig;
    Page page(rig.origin());
    ASSERT_TRUE(page.open(rig.port, rig.cookie()));
    page.waitForType("snapshot");
    const int before = rig.dispatched;
    // The web clock does not move by itself, so all 60 clicks fall within one second. 50 are
    // dispatched and the other 10 get throttled errors.
    for (int i = 0; i < 60; ++i)
        page.send(R"({"type":"click","control":"Form1.Button5"})");
    EXPECT_TRUE(waitUntil([&] { return page.count("error", "throttled") == 10; }));
    EXPECT_EQ(rig.dispatched, before + 50);
    EXPECT_FALSE(page.closed) << "throttled actions are not bad messages";
    // Moving the clock 1000 ms lets the next action through, so the limit is counted per second of
    // the web clock.
    rig.webClock.ms += 1000;
    page.send(R"({"type":"click","control":"Form1.Button5","seq":1})");
    page.waitForType("ack");
    EXPECT_EQ(rig.dispatched, before + 51);
}

// ---- access -------------------------------------------------------------------------

TEST(WebView, WithoutAccessEveryPathIs401AndShowsNothing)
{
    WebRig rig;
    // Without a session, every path gets 401 with an empty body and the content-security-policy
    // header. This includes the page, its assets, /ws, an unknown path, an empty or wrong token,
    // another query and /metrics.
    for (const char* path : {"/", "/index.html", "/app.js", "/app.css", "/chart.svg", "/ws", "/nothing",
                             "/?token=", "/?token=wrong", "/?x=1", "/metrics"}) {
        const HttpResult r = rig.get(path);
        EXPECT_EQ(r.status, 401) << path;
        EXPECT_TRUE(r.body.isEmpty()) << path;
        EXPECT_EQ(r.headers.value("content-security-policy"), "default-src 'self'") << path;
    }
    // A cookie of no session is refused, and so is the token itself sent as a session cookie.
    EXPECT_EQ(rig.get("/", "vardomir_session=" + QByteArray::fromStdString(makeToken())).status, 401)
        << "a cookie of no session";
    EXPECT_EQ(rig.get("/", "vardomir_session=" + QByteArray::fromStdString(rig.token)).status, 401)
        << "the token is not a session";
}

TEST(WebView, TheTokenIsExchangedForAStrictCookieAndTheAddressBarLeftClean)
{
    WebRig rig;
    // The exchange sets the session cookie HttpOnly and SameSite=Strict with a value other than
    // the token. Its body refreshes to "/" without the query, and referrer-policy no-referrer is
    // set.
    const HttpResult r = rig.get("/?token=" + QString::fromStdString(rig.token));
    ASSERT_EQ(r.status, 200);
    const QByteArray setCookie = r.headers.value("set-cookie");
    EXPECT_TRUE(setCookie.startsWith("vardomir_session=")) << setCookie.toStdString();
    EXPECT_TRUE(setCookie.contains("; HttpOnly")) << setCookie.toStdString();
    EXPECT_TRUE(setCookie.contains("; SameSite=Strict")) << setCookie.toStdString();
    EXPECT_FALSE(setCookie.contains(QByteArray::fromStdString(rig.token)));
    EXPECT_TRUE(r.body.contains(R"(<meta http-equiv="refresh" content="0;url=/">)")) << r.body.toStdString();
    EXPECT_EQ(r.headers.value("referrer-policy"), "no-referrer");

    const QByteArray cookie = setCookie.split(';').front();
    const HttpResult page = rig.get("/", cookie);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.headers.value("content-type").startsWith("text/html"));
    EXPECT_EQ(page.headers.value("content-security-policy"), "default-src 'self'");
    // The page loads /app.js as an external script and holds no inline script or style, which
    // default-src 'self' would block.
    EXPECT_TRUE(page.body.contains(R"(<script src="/app.js")"));
    EXPECT_FALSE(page.body.contains("<script>")) << "no inline script under the policy";
    EXPECT_FALSE(page.body.contains("style=")) << "no inline style under the policy";
    EXPECT_EQ(rig.get("/app.js", cookie).status, 200);
    EXPECT_EQ(rig.get("/app.css", cookie).status, 200);
    // With a session, an unknown path is 404 rather than 401.
    EXPECT_EQ(rig.get("/nothing", cookie).status, 404);
    const HttpResult chart = rig.get("/chart.svg", cookie);
    EXPECT_EQ(chart.status, 200);
    EXPECT_EQ(chart.headers.value("content-type"), "image/svg+xml");
}

TEST(WebView, TheWebSocketOpensOnlyWithTheCookieAndAnOriginOfTheSameHost)
{
    WebRig rig;
    const QByteArray cookie = rig.cookie();
    // Three handshakes are refused: no cookie, an Origin naming another host on the same port, and
    // no Origin. Only the same-host origin with the cookie connects and gets its snapshot.
    Page noCookie(rig.origin());
    EXPECT_FALSE(noCookie.open(rig.port, {}));
    Page otherSite(QStringLiteral("http://evil.example:%1").arg(rig.port));
    EXPECT_FALSE(otherSite.open(rig.port, cookie));
    Page noOrigin;
    EXPECT_FALSE(noOrigin.open(rig.port, cookie));
    Page same(rig.origin());
    EXPECT_TRUE(same.open(rig.port, cookie));
    same.waitForType("snapshot");
    // A refused page received no message at all.
    for (Page* refused : {&noCookie, &otherSite, &noOrigin})
        EXPECT_TRUE(refused->messages.empty());
}

TEST(WebView, TenWrongTokensInAMinuteGet429ForAMinute)
{
    WebRig rig;
    // Ten wrong tokens start a lockout in which even the right token, and "/" without one, get
    // 429.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(rig.get("/?token=guess" + QString::number(i)).status, 401);
    const QString right = "/?token=" + QString::fromStdString(rig.token);
    EXPECT_EQ(rig.get(right).status, 429) << "even the right token";
    EXPECT_EQ(rig.get("/").status, 429);
    // The lockout lasts 60000 ms: at 59999 it still holds, and one more millisecond lets the right
    // token in.
    rig.webClock.ms += 59'999;
    EXPECT_EQ(rig.get(right).status, 429);
    rig.webClock.ms += 1;
    EXPECT_EQ(rig.get(right).status, 200);
}

// ---- metrics -------------------------------------------------------------------------

QByteArray bearer(const std::string& token)
{
    // An Authorization value of the Bearer scheme carrying token.
    return "Bearer " + QByteArray::fromStdString(token);
}

TEST(WebMetrics, TheBearerTokenOrAPagesSessionOpenMetricsAndWrongTokensCount)
{
    WebRig rig;
    const HttpResult r = rig.get("/metrics", {}, bearer(rig.token));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.value("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    // The text exposition format 0.0.4. No poll has run yet, so polls_total is 0.
    EXPECT_TRUE(r.body.contains("\nvardomir_polls_total 0\n")) << r.body.toStdString();
    // Accepted with a lower-case scheme, two spaces and a trailing space.
    EXPECT_EQ(rig.get("/metrics", {}, "bearer  " + QByteArray::fromStdString(rig.token) + " ").status, 200);
    EXPECT_EQ(rig.get("/metrics", rig.cookie()).status, 200) << "a page's session";
    // The bearer token opens /metrics and nothing else.
    EXPECT_EQ(rig.get("/", {}, bearer(rig.token)).status, 401) << "the bearer token opens /metrics alone";

    // Four wrong forms: a random token, the scheme alone, Basic with the token in base64, and the
    // bare token without a scheme.
    const QByteArray wrong[] = {bearer(makeToken()), "Bearer",
                                "Basic " + QByteArray::fromStdString(rig.token).toBase64(),
                                QByteArray::fromStdString(rig.token)};
    // Each gets 401, an empty body and WWW-Authenticate: Bearer.
    for (const QByteArray& authorization : wrong) {
        const HttpResult refused = rig.get("/metrics", {}, authorization);
        EXPECT_EQ(refused.status, 401) << authorization.toStdString();
        EXPECT_TRUE(refused.body.isEmpty());
        EXPECT_EQ(refused.headers.value("www-authenticate"), "Bearer");
    }
    // Four wrong forms above plus five guesses make nine, so "Bearer wrong" is the tenth. That
    // locks out /metrics and the page alike, so both share one count of wrong tokens.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rig.get("/metrics", {}, bearer("guess" + std::to_string(i))).status, 401);
    EXPECT_EQ(rig.get("/metrics", {}, "Bearer wrong").status, 401) << "the tenth";
    EXPECT_EQ(rig.get("/metrics", {}, bearer(rig.token)).status, 429) << "even the right token";
    EXPECT_EQ(rig.get("/").status, 429) << "and the page";
    // After 60000 ms the right bearer token opens /metrics again.
    rig.webClock.ms += 60'000;
    EXPECT_EQ(rig.get("/metrics", {}, bearer(rig.token)).status, 200);
}

TEST(WebMetrics, AnAddressOfTheAllowListNeedsNoToken)
{
    WebRig allowed(parseAllowList("10.0.0.0/8 127.0.0.1").ranges);
    const HttpResult r = allowed.get("/metrics");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.contains("# TYPE vardomir_server_up gauge\n"));
    EXPECT_EQ(allowed.get("/").status, 401) << "the page still needs the token";

    WebRig elsewhere(parseAllowList("10.0.0.0/8, ::1 127.0.0.2").ranges);
    EXPECT_EQ(elsewhere.get("/metrics").status, 401);
}

TEST(WebMetrics, TheCountersFollowTheEngineAndPassPromtool)
{
    WebRig rig;
    // scrape fetches /metrics with the bearer token. shows keeps scraping until the body holds the
    // given line or the wait ends.
    const auto scrape = [&] { return rig.get("/metrics", {}, bearer(rig.token)).body; };
    const auto shows = [&](const char* line) { return waitUntil([&] { return scrape().contains(line); }); };

    // With nothing set to answer on the UDP double, this poll fails.
    rig.onEngine([](Engine& e) { e.monitor.Timer1Timer(); }); // nothing answers
    EXPECT_TRUE(shows("\nvardomir_polls_failed_total 1\n"));
    QByteArray text = scrape();
    EXPECT_TRUE(text.contains("\nvardomir_server_up 0\n")) << text.toStdString();
    // The answer-age gauge is left out entirely until a first answer.
    EXPECT_FALSE(text.contains("vardomir_last_answer_age_seconds")) << "no answer yet";

    // A status reply listing two players, one with team 0 and one with team 1.
    const std::string status = "\\hostname\\S\\numplayers\\2\\maxplayers\\16\\uptime\\5\\score_t1\\0"
                               "\\player_0\\Ann\\frags_0\\1\\deaths_0\\0\\ping_0\\40\\team_0\\0"
                               "\\player_5\\Bo\\frags_5\\0\\deaths_5\\0\\ping_5\\30\\team_5\\1\\queryid\\1\\";
    rig.onEngine([&](Engine& e) {
        // The responder is replaced on the engine thread. It answers "\\status\\" with the reply
        // above and "/pw" with a granted rcon reply, and gives nothing to anything else.
        rig.d.udp.respond = [status](const std::string& datagram) -> std::vector<std::string> {
            if (datagram == "\\status\\")
                return {status};
            if (datagram == "/pw")
                return {testing::replyDatagram("Rcon access granted")};
            return {};
        };
        rig.d.clock.ms = 5'000;
        e.ui.setChecked(ctl::plik, false); // the cycle asks "sv finger" over rcon
        e.monitor.Timer1Timer();
    });
    // The second poll succeeds: polls_total reaches 2 while polls_failed stays 1. Each team has
    // one player, and the age and round trip read 0 just after it.
    EXPECT_TRUE(shows("\nvardomir_polls_total 2\n"));
    text = scrape();
    for (const char* line : {"\nvardomir_server_up 1\n", "\nvardomir_polls_failed_total 1\n",
                             "\nvardomir_players{team=\"IGI\"} 1\nvardomir_players{team=\"Consp\"} 1\n",
                             "\nvardomir_last_answer_age_seconds 0\n", "\nvardomir_rcon_round_trip_seconds 0\n"})
        EXPECT_TRUE(text.contains(line)) << line << "\n" << text.toStdString();
    rig.webClock.ms += 2'500;
    // Adding 2500 ms to the web clock alone makes the age 2.5, so the age is computed from the web
    // clock at scrape time.
    EXPECT_TRUE(scrape().contains("\nvardomir_last_answer_age_seconds 2.5\n")) << "reckoned at the scrape";

    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    // promtool is optional, and the test is skipped when it cannot be found.
    if (promtool.isEmpty())
        GTEST_SKIP() << "promtool (Debian's prometheus) is not installed";
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    ASSERT_TRUE(check.waitForStarted(kWaitMs));
    // Feeds the last scraped text to promtool check metrics on stdin. The check needs a normal
    // exit with code 0, and stdout and stderr are printed otherwise.
    check.write(text);
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(kWaitMs));
    EXPECT_EQ(check.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}

} // namespace
} // namespace vardomir::web
