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

TEST(EventLog, FilesOlderThanTheDaysKeptExpire)
{
    EXPECT_EQ(eventFileDay("events-1970-01-01.log"), 0);
    EXPECT_EQ(eventFileDay("events-2024-03-01.log").value() - eventFileDay("events-2024-02-28.log").value(), 2);
    for (const char* other : {"events-2024-02-30.log", "events-2024-13-01.log", "events-2024-1-01.log",
                              "events-2024-01-01.log.1", "events-2024-01-01.txt", "events-2024+01-01.log",
                              "xevents-2024-01-01.log", "server-output.log", "12.09.2013_14-05-34_.log", ""})
        EXPECT_FALSE(eventFileDay(other)) << other;

    const long today = *eventFileDay("events-2024-05-10.log");
    const std::vector<std::string> names = {"events-2024-05-10.log", "events-2024-05-09.log",   "events-2024-05-08.log",
                                            "events-2024-02-10.log", "events-2099-01-01.log",   "server-output.log",
                                            "events-2024-02-30.log", "events-2024-05-01.log.gz"};
    struct Case {
        int keepDays;
        std::vector<std::string> expired;
    };
    const Case cases[] = {
        {0, {}},
        {1, {"events-2024-05-09.log", "events-2024-05-08.log", "events-2024-02-10.log"}},
        {2, {"events-2024-05-08.log", "events-2024-02-10.log"}},
        {90, {"events-2024-02-10.log"}},
        {91, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expiredEventFiles(names, today, c.keepDays), c.expired) << c.keepDays;
}

TEST(EventLog, OldFilesGoAtStartAndWhenTheDayChanges)
{
    TempDir dir;
    const auto logs = dir / "logs";
    std::time_t now = 1704498479; // 2024-01-05T23:47:59Z
    std::vector<std::string> alsoTo;
    std::filesystem::create_directories(logs);
    for (const char* name : {"events-2024-01-02.log", "events-2024-01-03.log", "events-2024-01-04.log",
                             "server-output.log", "12.09.2013_14-05-34_.log"})
        files::writeAll(logs / name, "x\n");
    EventLogFile log(
        logs, [&](EventLevel level, std::string_view text) { alsoTo.push_back(eventStderrLine(level, text)); },
        [&] { return now; });
    // The settings keep three days: today and the two before.
    log.keepDays(3);
    EXPECT_FALSE(files::exists(logs / "events-2024-01-02.log"));
    EXPECT_TRUE(files::exists(logs / "events-2024-01-03.log"));
    EXPECT_EQ(alsoTo, std::vector<std::string>{"info: Event log files older than 3 days removed: 1\n"});
    EXPECT_EQ(files::readAll(logs / "events-2024-01-05.log"),
              "2024-01-05T23:47:59+00:00 info Event log files older than 3 days removed: 1\n");

    // The same day sweeps no more; the next one does, before its first line.
    log.event("Kick Bob", colors::red);
    EXPECT_TRUE(files::exists(logs / "events-2024-01-03.log"));
    now += 3600;
    log.event("Items left: 2", colors::fuchsia);
    EXPECT_FALSE(files::exists(logs / "events-2024-01-03.log"));
    EXPECT_TRUE(files::exists(logs / "events-2024-01-04.log"));
    EXPECT_EQ(files::readAll(logs / "events-2024-01-06.log"),
              "2024-01-06T00:47:59+00:00 info Event log files older than 3 days removed: 1\n"
              "2024-01-06T00:47:59+00:00 warning Items left: 2\n");
    // Nothing but the event files is touched.
    EXPECT_TRUE(files::exists(logs / "server-output.log"));
    EXPECT_TRUE(files::exists(logs / "12.09.2013_14-05-34_.log"));

    // 0 keeps every file.
    now += 5 * 86400;
    log.keepDays(0);
    log.event("later", colors::blue);
    EXPECT_TRUE(files::exists(logs / "events-2024-01-04.log"));
}

// Records what reaches the sink.
struct RecordingSink : EventLogSink {
    std::vector<std::pair<std::string, Rgb>> events;
    void event(std::string_view text, Rgb color) override { events.emplace_back(text, color); }
    std::vector<int> days;
    void keepDays(int d) override { days.push_back(d); }
};

TEST(EventLog, TheSinkLearnsTheDaysKeptWhenTheSettingsAreRead)
{
    Doubles d;
    RecordingSink sink;
    files::writeAll(d.dir / "igi2.exe", "x");
    files::writeAll(d.dir / "vardomir.conf", "EventLogDays=14\n");
    Engine engine(d.platform, EngineOptions{.workDir = d.dir.path(), .eventLog = &sink});
    engine.start();
    EXPECT_TRUE(sink.days.empty());
    engine.dispatch({.kind = UiEvent::Kind::Show, .control = std::string(ctl::Form1)});
    EXPECT_EQ(sink.days, std::vector<int>{14});
}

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
