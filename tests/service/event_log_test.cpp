// The event log on disk and on standard error: levels from colours, ISO time
// stamps, a file per day, and no secret in either.

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "platform/files.h"
#include "shell/event_log.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

TEST(EventLog, LevelsComeFromTheColours)
{
    EXPECT_EQ(eventLevel(colors::red), EventLevel::Error);
    EXPECT_EQ(eventLevel(colors::maroon), EventLevel::Warning);
    EXPECT_EQ(eventLevel(colors::fuchsia), EventLevel::Warning);
    for (const Rgb c : {colors::black, colors::green, colors::blue, colors::teal, colors::purple, colors::grey})
        EXPECT_EQ(eventLevel(c), EventLevel::Info);
    EXPECT_EQ(eventStderrLine(EventLevel::Warning, "Items: 3"), "warning: Items: 3\n");
}

TEST(EventLog, TimeStampsAndFileNames)
{
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    EXPECT_EQ(isoTimestamp(t, 7200), "2024-01-05T07:08:09+02:00");
    EXPECT_EQ(isoTimestamp(t, -12600), "2024-01-05T07:08:09-03:30");
    EXPECT_EQ(isoTimestamp(t, 0), "2024-01-05T07:08:09+00:00");
    EXPECT_EQ(eventFileName(t), "events-2024-01-05.log");
    EXPECT_EQ(eventFileLine("T", EventLevel::Error, "Kick\r\nfake line"), "T error Kick\u240d\u240afake line\n");
}

TEST(EventLog, SecretsAreHidden)
{
    const std::vector<std::string> secrets = {"hunter2", "K3Y", "ab"};
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"CMD: sv password hunter2", "CMD: sv password ****"},
        {"hunter2 hunter2", "**** ****"},
        {"CMD: x hunter2x", "CMD: x hunter2x"}, // inside a longer word: another word
        {"lookup K3Y=1", "lookup ****=1"},
        {"ab is too short to hide", "ab is too short to hide"},
        {"http://rank.example/a?b=c", "http://rank.example/a?b=c"},
        {"https://op:pa55@rank.example/x", "https://op:****@rank.example/x"},
        {"https://tok3n@rank.example/x", "https://****@rank.example/x"},
        {"http://h/?ip=1&Key=ab&x=1", "http://h/?ip=1&Key=****&x=1"},
        {"http://h/?token=zz#f and http://h/?password=", "http://h/?token=****#f and http://h/?password="},
        {"keys=1&monkey=2", "keys=1&monkey=2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redactSecrets(c.text, secrets), c.expected) << c.text;
}

TEST(EventLog, FileGetsALinePerEventInTheFileOfItsDay)
{
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    TempDir dir;
    std::time_t now = 1704498479; // 2024-01-05T23:47:59Z
    std::vector<std::string> alsoTo;
    EventLogFile log(
        dir / "logs", [&](EventLevel level, std::string_view text) { alsoTo.push_back(eventStderrLine(level, text)); },
        [&] { return now; });
    log.event("Kick Bob", colors::red);
    now += 3600;
    log.event("Items left: 2", colors::fuchsia);
    log.event("Rcon is valid!", colors::green);
    EXPECT_EQ(files::readAll(dir / "logs" / "events-2024-01-05.log"), "2024-01-05T23:47:59+00:00 error Kick Bob\n");
    EXPECT_EQ(files::readAll(dir / "logs" / "events-2024-01-06.log"),
              "2024-01-06T00:47:59+00:00 warning Items left: 2\n"
              "2024-01-06T00:47:59+00:00 info Rcon is valid!\n");
    EXPECT_EQ(alsoTo,
              (std::vector<std::string>{"error: Kick Bob\n", "warning: Items left: 2\n", "info: Rcon is valid!\n"}));
    // A file moved away by log rotation is made anew.
    std::filesystem::remove(dir / "logs" / "events-2024-01-06.log");
    log.event("again", colors::blue);
    EXPECT_EQ(files::readAll(dir / "logs" / "events-2024-01-06.log"), "2024-01-06T00:47:59+00:00 info again\n");
}

// Records what reaches the sink.
struct RecordingSink : EventLogSink {
    std::vector<std::pair<std::string, Rgb>> events;
    void event(std::string_view text, Rgb color) override { events.emplace_back(text, color); }
};

TEST(EventLog, TheEngineHandsOnEveryLineWithoutItsSecrets)
{
    Doubles d;
    RecordingSink sink;
    files::writeAll(d.dir / "igi2.exe", "x");
    Engine engine(d.platform, EngineOptions{.workDir = d.dir.path(), .eventLog = &sink});
    engine.start();
    engine.settings.RconPassword = "hunter2";
    engine.settings.tool.CountryLookupKey = "LOOKUPKEY";
    engine.settings.tool.RankingAddress = "http://op:pa55@rank.example/";
    d.udp.respond = [](const std::string&) { return std::vector<std::string>{replyDatagram("ok")}; };

    // The operator's console: a command that carries the password.
    engine.dispatch({.kind = UiEvent::Kind::Text, .control = std::string(ctl::Edit2), .text = "sv pass hunter2"});
    engine.dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button4)});
    engine.run([&] { engine.AddLog("GET http://op:pa55@rank.example/?key=LOOKUPKEY&name=\x1b[31mBob", colors::red); });

    ASSERT_GE(sink.events.size(), 3u);
    EXPECT_EQ(sink.events[0].first, "CMD: sv pass ****");
    EXPECT_EQ(sink.events[0].second, colors::blue);
    EXPECT_EQ(sink.events.back().first, "GET http://op:****@rank.example/?key=****&name=\u241b[31mBob");
    EXPECT_EQ(sink.events.back().second, colors::red);
    for (const auto& [text, color] : sink.events)
        for (const char* secret : {"hunter2", "LOOKUPKEY", "pa55"})
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
    // The operator's own pane keeps what he typed.
    EXPECT_NE(engine.ui.lines(ctl::log).front().text.find("sv pass hunter2"), std::string::npos);
}

} // namespace
} // namespace vardomir::testing
