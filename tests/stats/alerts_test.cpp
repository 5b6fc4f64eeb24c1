// Alerts to chat webhooks: their bodies, their rate, and the events of the
// watch reaching a webhook of the test on loopback.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"
#include "stats/alerts.h"
#include "tests/support/loopback_http.h"
#include "tests/support/net_rig.h"

namespace vardomir::testing {
namespace {

// Parses a webhook body as JSON. A parse error fails the test without stopping it, and the null
// document then yields an empty object.
QJsonObject parsed(const std::string& body)
{
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size())), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << body;
    return document.object();
}

std::string field(const QJsonObject& object, const char* name)
{
    // A missing or non-string member reads as an empty string, since QJsonValue::toString has an
    // empty default.
    return object.value(QString::fromLatin1(name)).toString().toStdString();
}

TEST(AlertBody, EachFormatCarriesTheTextWhateverItHolds)
{
    // Quotes, a backslash, a line break and UTF-8 come back as they were.
    const std::string text = "Autokick of \"A\\b\"\nż";
    // The Discord body has the single key content: the server in brackets, then the text.
    const auto discord = parsed(alertBody(AlertFormat::Discord, AlertKind::Autokick, "T", "1.2.3.4:26001", text));
    EXPECT_EQ(discord.keys(), QStringList{"content"});
    EXPECT_EQ(field(discord, "content"), "[1.2.3.4:26001] " + text);

    const auto slack = parsed(alertBody(AlertFormat::Slack, AlertKind::Ban, "T", "1.2.3.4:26001", text));
    EXPECT_EQ(slack.keys(), QStringList{"text"});
    EXPECT_EQ(field(slack, "text"), "[1.2.3.4:26001] " + text);

    const auto json =
        parsed(alertBody(AlertFormat::Json, AlertKind::WrongPassword, "2024-05-01T14:05:33+02:00", "h:1", text));
    // The JSON format carries exactly four members: kind, time, server and text.
    EXPECT_EQ(json.size(), 4);
    // Kinds are spelled in lowercase words joined by hyphens, so WrongPassword becomes
    // "wrong-password".
    EXPECT_EQ(field(json, "kind"), "wrong-password");
    EXPECT_EQ(field(json, "time"), "2024-05-01T14:05:33+02:00");
    EXPECT_EQ(field(json, "server"), "h:1");
    EXPECT_EQ(field(json, "text"), text) << "the server has a field of its own";
}

TEST(AlertSettings, FormatsWebhooksAndPlayerText)
{
    // An empty setting chooses Discord.
    EXPECT_EQ(alertFormat(""), AlertFormat::Discord) << "the default";
    // Case and surrounding spaces are ignored.
    EXPECT_EQ(alertFormat(" Slack "), AlertFormat::Slack);
    EXPECT_EQ(alertFormat("JSON"), AlertFormat::Json);
    // An unknown name yields nullopt rather than a fallback.
    EXPECT_EQ(alertFormat("xml"), std::nullopt);

    // URLs are split on any run of spaces or tabs.
    EXPECT_EQ(alertWebhooks(" http://a/1 \thttp://b/2  "), (std::vector<std::string>{"http://a/1", "http://b/2"}));
    EXPECT_TRUE(alertWebhooks("   ").empty());
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += "http://h/" + std::to_string(i) + " ";
    // Twenty URLs are cut to kAlertWebhooksMax.
    EXPECT_EQ(alertWebhooks(many).size(), kAlertWebhooksMax) << "a bounded number of requests per alert";

    // Control characters become their Unicode control pictures, so ESC (0x1B) gives U+241B and LF
    // gives U+240A, and a nick can neither carry escape sequences nor break a line.
    EXPECT_EQ(alertPlayerText("Bad\x1b[2JGuy\n"), "Bad\u241b[2JGuy\u240a");
    const std::string longName = alertPlayerText(std::string(500, 'x') + "\x01");
    // The 501-character name is cut to kAlertPlayerTextMax characters as charCount counts them,
    // ending in "...".
    EXPECT_EQ(charCount(longName), kAlertPlayerTextMax);
    EXPECT_TRUE(longName.ends_with("..."));
}

TEST(AlertRate, OneOfAKindAMinuteTheHeldBackCountedInTheNext)
{
    // admit takes a millisecond time, a clock text and the message. It passes the first alert of a
    // kind and holds back others of that kind within 60000 ms.
    AlertRate rate;
    EXPECT_EQ(rate.admit(AlertKind::Ban, 0, "10:00:00", "ban 1"), "ban 1");
    EXPECT_EQ(rate.admit(AlertKind::Ban, 1000, "10:00:01", "ban 2"), std::nullopt);
    EXPECT_EQ(rate.admit(AlertKind::Crash, 1000, "10:00:01", "crash"), "crash") << "each kind has its own minute";
    EXPECT_EQ(rate.admit(AlertKind::Ban, 30000, "10:00:30", "ban 3"), std::nullopt);
    EXPECT_EQ(rate.admit(AlertKind::Ban, 59999, "10:00:59", "ban 4"), std::nullopt);
    // Bans 2, 3 and 4 at 1000, 30000 and 59999 ms were held, giving 3. The time shown is 10:00:01,
    // the clock text of the first held one, and at 60000 ms the window opened at 0 has passed.
    EXPECT_EQ(rate.admit(AlertKind::Ban, 60000, "10:01:00", "ban 5"), "ban 5 (3 more held back since 10:00:01)");
    // At 200000 ms a new window opens with nothing held, so no suffix is added.
    EXPECT_EQ(rate.admit(AlertKind::Ban, 200000, "10:03:20", "ban 6"), "ban 6") << "nothing held back: no count";
}

// An engine whose alerts go to webhooks of the test.
struct AlertRig {
    // hook is declared before rig, so it already exists when settings() asks it for URLs during
    // rig's construction.
    explicit AlertRig(const std::string& format = "json", int webhooks = 1)
        : hook([this](const LoopbackHttpServer::Request&) { return reply(); }), rig(settings(format, webhooks))
    {
        // The fake game server answers status only once answering is set; until then every poll
        // meets silence.
        rig.serve([this](const std::string& d) -> std::vector<std::string> {
            if (d == "\\status\\" && answering)
                return {"\\hostname\\Srv\\mapname\\level3\\numplayers\\0\\maxplayers\\16\\queryid\\1.1\\final\\"};
            return {};
        });
    }
    // WebTimeLimit=1 bounds each webhook request to one second. Each URL gets its own
    // /hooks/S3CRET<i> path, so the tests can check that paths never reach the log.
    std::string settings(const std::string& format, int webhooks)
    {
        std::string urls;
        for (int i = 0; i < webhooks; ++i)
            urls += hook.url("/hooks/S3CRET" + std::to_string(i)) + " ";
        return "PanelPort=0\nWebTimeLimit=1\nAlertFormat=" + format + "\nAlertWebhook=" + urls + "\n";
    }
    // Runs while the test may be waiting on changed. It flags arrival, wakes waiters, then blocks
    // for as long as holding is set, so a test can keep a request unanswered. The status member
    // chooses the HTTP code.
    LoopbackHttpServer::Reply reply()
    {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        changed.wait(lock, [this] { return !holding; });
        return {.status = status, .body = "ok"};
    }
    Engine& e() { return *rig.engine; }
    // The bodies received, in order, once n have come.
    std::vector<QJsonObject> received(std::size_t n)
    {
        // A timeout only fails the test, and whatever has arrived is still returned.
        EXPECT_TRUE(hook.waitForRequests(n));
        std::vector<QJsonObject> out;
        for (const auto& r : hook.requests())
            out.push_back(parsed(r.body));
        return out;
    }
    void cycle()
    {
        // One call is one poll of the watch: Timer1 is enabled and fired once.
        e().Timer1.setEnabled(true);
        e().fire(e().Timer1);
    }

    std::mutex mutex;
    std::condition_variable changed;
    // holding and arrived are guarded by mutex and signalled through changed; status and answering
    // are set by the tests between events.
    bool holding = false;
    bool arrived = false;
    int status = 200;
    bool answering = false;
    LoopbackHttpServer hook;
    NetRig rig;
};

TEST(Alerts, EachEventOfTheWatchReachesEveryWebhook)
{
    AlertRig r("json", 2);
    Engine& e = r.e();
    // A player at the warning limit: the cycle kicks him.
    TPlayerSlot& slot = e.players.PlayerSlots[3];
    // The BEL character and 100 e's exercise both the control picture and the cut in the alert
    // text.
    slot.Nick = "Evil\x07" + std::string(100, 'e');
    slot.Warnings = e.settings.MaxWarnings;
    r.cycle();
    slot.Nick.clear();
    // Silence for five polls is a crash; the server is launched again and
    // answers the next poll.
    for (int i = 0; i < 4; ++i)
        r.cycle();
    // The kick cycle plus four silent ones make five polls without an answer, so one relaunch
    // follows.
    ASSERT_EQ(r.rig.launcher.launched.size(), 1u);
    r.answering = true;
    r.cycle();
    // The second answering poll adds no relaunch alert, because it is said only at the first
    // answer.
    r.cycle();
    e.firewall.BanAddress("203.0.113.7", false);

    // Four events, each sent to two webhooks, make eight bodies.
    const auto bodies = r.received(8);
    std::map<std::string, std::vector<std::string>> texts;
    for (const auto& body : bodies) {
        EXPECT_EQ(field(body, "server"), "127.0.0.1:26001");
        EXPECT_FALSE(field(body, "time").empty());
        texts[field(body, "kind")].push_back(field(body, "text"));
    }
    // The cut text holds kAlertPlayerTextMax characters: "Evil" (4), U+2407 (1) and "..." (3)
    // leave max - 8 e's.
    const std::string kicked =
        "Autokick of Evil\u2407" + std::string(kAlertPlayerTextMax - 8, 'e') + "...: too many warnings";
    EXPECT_EQ(texts["autokick"], (std::vector<std::string>{kicked, kicked})) << "one for each webhook";
    EXPECT_EQ(texts["crash"].size(), 2u);
    // The rig's clock reads 14:05:33 unless a test sets it.
    EXPECT_EQ(texts["crash"].at(0), "Crash detected at 14:05:33: the server stopped answering. It is relaunched.");
    EXPECT_EQ(texts["relaunch"],
              (std::vector<std::string>{"The relaunched server answers.", "The relaunched server answers."}))
        << "said once, at the first answer";
    EXPECT_EQ(texts["ban"], (std::vector<std::string>{"Firewall ban of 203.0.113.7", "Firewall ban of 203.0.113.7"}));
    std::set<std::string> paths;
    for (const auto& request : r.hook.requests()) {
        EXPECT_EQ(request.head.substr(0, 5), "POST ");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        paths.insert(request.path());
    }
    EXPECT_EQ(paths, (std::set<std::string>{"/hooks/S3CRET0", "/hooks/S3CRET1"}));
}

TEST(Alerts, AKindComesOnceAMinuteAndTheNextCountsTheOthers)
{
    AlertRig r("discord");
    Engine& e = r.e();
    e.firewall.BanAddress("203.0.113.1", false);
    // Bans land at 0, 20000, 40000 and 60000 ms. The middle two are held, and both carry 14:05:53
    // because the clock text is not changed again before 60000.
    r.rig.clock.ms = 20000;
    r.rig.clock.time = "14:05:53";
    e.firewall.BanAddress("203.0.113.2", false);
    r.rig.clock.ms = 40000;
    e.firewall.BanAddress("203.0.113.3", false);
    r.rig.clock.ms = 60000;
    r.rig.clock.time = "14:06:33";
    e.firewall.BanAddress("203.0.113.4", false);

    const auto bodies = r.received(2);
    ASSERT_EQ(bodies.size(), 2u) << "the two held back are not sent on their own";
    EXPECT_EQ(field(bodies[0], "content"), "[127.0.0.1:26001] Firewall ban of 203.0.113.1");
    EXPECT_EQ(field(bodies[1], "content"),
              "[127.0.0.1:26001] Firewall ban of 203.0.113.4 (2 more held back since 14:05:53)");
}

TEST(Alerts, AFailingWebhookIsLoggedOnceWithoutItsUrl)
{
    AlertRig r("slack");
    Engine& e = r.e();
    r.status = 500;
    const auto alertLines = [&] {
        std::vector<std::string> out;
        for (const auto& line : r.rig.logTexts())
            if (line.starts_with("Alert webhook"))
                out.push_back(line);
        return out;
    };
    for (int i = 0; i < 3; ++i) {
        // Each ban moves the clock by 61000 ms, past the one-minute window, so every ban goes out.
        r.rig.clock.ms += 61000;
        e.firewall.BanAddress("203.0.113.9", false);
        ASSERT_TRUE(r.hook.waitForRequests(static_cast<std::size_t>(i + 1)));
        // runNextPosted runs the posted completion of the request, which is where the failure is
        // logged.
        ASSERT_TRUE(r.rig.runNextPosted());
    }
    // Three failures with the same HTTP 500 give a single log line.
    EXPECT_EQ(alertLines(), std::vector<std::string>{
                                "Alert webhook 1 failed: HTTP error 500 (said once while it fails the same way)"});
    for (const auto& line : r.rig.engine->ui.lines(ctl::log))
        if (line.text.find("Alert webhook 1 failed") != std::string::npos) {
            EXPECT_EQ(line.color, colors::red);
        }
    r.status = 200;
    r.rig.clock.ms += 61000;
    e.firewall.BanAddress("203.0.113.9", false);
    ASSERT_TRUE(r.hook.waitForRequests(4));
    ASSERT_TRUE(r.rig.runNextPosted());
    r.status = 404;
    r.rig.clock.ms += 61000;
    e.firewall.BanAddress("203.0.113.9", false);
    ASSERT_TRUE(r.hook.waitForRequests(5));
    ASSERT_TRUE(r.rig.runNextPosted());
    // A success logs "answers again", and a failure with a new code is logged once more.
    EXPECT_EQ(alertLines(), (std::vector<std::string>{
                                "Alert webhook 1 failed: HTTP error 500 (said once while it fails the same way)",
                                "Alert webhook 1 answers again",
                                "Alert webhook 1 failed: HTTP error 404 (said once while it fails the same way)"}));
    // No log line holds the URL path with S3CRET.
    for (const auto& line : r.rig.logTexts())
        EXPECT_EQ(line.find("S3CRET"), std::string::npos) << line;
}

TEST(Alerts, AnUnreachableWebhookIsReportedWithoutItsUrl)
{
    // Nothing listens on port 1 of loopback, so the request fails without an HTTP reply.
    NetRig rig("PanelPort=0\nAlertWebhook=http://127.0.0.1:1/hooks/S3CRET\n");
    rig.serve();
    rig.engine->firewall.BanAddress("203.0.113.9", false);
    ASSERT_TRUE(rig.runNextPosted());
    const std::string last = rig.logTexts().back();
    EXPECT_TRUE(last.starts_with("Alert webhook 1 failed: ")) << last;
    EXPECT_EQ(last.find("S3CRET"), std::string::npos) << last;
}

TEST(Alerts, TheWrongPasswordEndsTheProgramOnlyOnceItsAlertIsAnswered)
{
    AlertRig r("discord");
    // The game server refuses "/pw" and answers nothing else.
    r.rig.udp.respond = [](const std::string& d) -> std::vector<std::string> {
        if (d == "/pw")
            return {replyDatagram("Bad rcon password")};
        return {};
    };
    // Keeps the webhook request unanswered so the test can see the end waiting for it.
    r.holding = true;
    r.rig.engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button1)});
    {
        std::unique_lock lock(r.mutex);
        // Waits up to 30 seconds for the alert request to reach reply().
        ASSERT_TRUE(r.changed.wait_for(lock, std::chrono::seconds(30), [&] { return r.arrived; }));
    }
    EXPECT_EQ(r.rig.postedCount(), 0u) << "the end waits for the alert, though the box is closed";
    {
        std::lock_guard lock(r.mutex);
        // holding is cleared under the lock that reply() waits with, and only then are waiters
        // woken.
        r.holding = false;
    }
    r.changed.notify_all();
    try {
        // runNextPosted is expected to throw ProgramExit; FAIL runs only if it returns.
        ASSERT_TRUE(r.rig.runNextPosted());
        FAIL() << "the program ends";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    const auto bodies = r.received(1);
    EXPECT_EQ(field(bodies.at(0), "content"),
              "[127.0.0.1:26001] The rcon password is refused: Vardomir ends. Set the right password, then start it "
              "again.");
}

TEST(Alerts, ASilentWebhookHoldsTheEndNoLongerThanTheTimeLimit)
{
    // The webhook never answers: the request ends at the time limit of one
    // second and the program ends after it.
    LoopbackHttpServer silent(
        [](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Reply{.hold = true}; });
    NetRig rig("PanelPort=0\nWebTimeLimit=1\nAlertWebhook=" + silent.url("/h") + "\n");
    rig.serve();
    rig.udp.respond = [](const std::string& d) -> std::vector<std::string> {
        if (d == "/pw")
            return {replyDatagram("Bad rcon password")};
        return {};
    };
    rig.engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button1)});
    // The posted end runs once the one-second limit ends the request, throwing ProgramExit.
    EXPECT_THROW(rig.runNextPosted(), ProgramExit);
    EXPECT_EQ(silent.requests().size(), 1u);
}

} // namespace
} // namespace vardomir::testing
