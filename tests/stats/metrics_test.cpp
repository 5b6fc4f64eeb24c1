// The engine's metrics: their exposition text, and the engine counting them
// where each event happens and publishing them to its faces.

#include <gtest/gtest.h>

#include "engine/text.h"
#include "platform/files.h"
#include "stats/metrics.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

TEST(MetricsText, ASnapshotInTheExpositionFormat)
{
    MetricsSnapshot s;
    s.metrics.serverUp = true;
    s.metrics.teams = {{"IGI", 3}, {"Consp", 2}};
    s.metrics.polls = 120;
    s.metrics.failedPolls = 7;
    s.metrics.crashes = 1;
    s.metrics.relaunches = 1;
    // On the same millisecond scale as takenMs: 10000 minus 9000 puts the answer 1 s before the
    // snapshot, and the 1500 ms until the scrape make 2.5 s.
    s.metrics.lastAnswerMs = 9'000;
    // Kept in microseconds and printed in seconds: 1250 becomes 0.00125.
    s.metrics.rconRoundTripUs = 1'250;
    s.metrics.logLinesRead = 4096;
    s.metrics.bans = 2;
    s.metrics.itemsLeft = 37;
    s.metrics.startTimeSeconds = 1700000000.5;
    s.takenMs = 10'000;
    // Scraped 1.5 s after it was taken: the last answer is 2.5 s old.
    EXPECT_EQ(metricsText(s, 1'500),
              R"(# HELP vardomir_server_up Whether the game server answered the last status poll (1) or not (0).
# TYPE vardomir_server_up gauge
vardomir_server_up 1
# HELP vardomir_players Players in each team of the last status reply.
# TYPE vardomir_players gauge
vardomir_players{team="IGI"} 3
vardomir_players{team="Consp"} 2
# HELP vardomir_polls_total Status polls sent to the game server.
# TYPE vardomir_polls_total counter
vardomir_polls_total 120
# HELP vardomir_polls_failed_total Status polls that the game server did not answer.
# TYPE vardomir_polls_failed_total counter
vardomir_polls_failed_total 7
# HELP vardomir_crashes_total Crashes detected: five status polls in a row without an answer.
# TYPE vardomir_crashes_total counter
vardomir_crashes_total 1
# HELP vardomir_relaunches_total Launches of the game server after a crash.
# TYPE vardomir_relaunches_total counter
vardomir_relaunches_total 1
# HELP vardomir_last_answer_age_seconds Seconds since the last answered status poll.
# TYPE vardomir_last_answer_age_seconds gauge
vardomir_last_answer_age_seconds 2.5
# HELP vardomir_rcon_round_trip_seconds Seconds from the last remote console exchange sent to its first reply.
# TYPE vardomir_rcon_round_trip_seconds gauge
vardomir_rcon_round_trip_seconds 0.00125
# HELP vardomir_log_lines_read_total Lines read from multiplayer.log.
# TYPE vardomir_log_lines_read_total counter
vardomir_log_lines_read_total 4096
# HELP vardomir_bans_total Firewall bans made.
# TYPE vardomir_bans_total counter
vardomir_bans_total 2
# HELP vardomir_items_left Items left to buy at the last count.
# TYPE vardomir_items_left gauge
vardomir_items_left 37
# HELP vardomir_start_time_seconds Start time of the tool since unix epoch in seconds.
# TYPE vardomir_start_time_seconds gauge
vardomir_start_time_seconds 1700000000.5
)");
}

TEST(MetricsText, GaugesWithoutAValueYetAreLeftOutWhole)
{
    // The names are searched in the whole text, so not even their HELP and TYPE lines may appear.
    const std::string text = metricsText(MetricsSnapshot{}, 60'000);
    for (const char* absent :
         {"vardomir_last_answer_age_seconds", "vardomir_rcon_round_trip_seconds", "vardomir_items_left"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    EXPECT_NE(text.find("\nvardomir_server_up 0\n"), std::string::npos);
    // With no status reply yet, both teams are still listed at 0, IGI before Consp.
    EXPECT_NE(text.find("\nvardomir_players{team=\"IGI\"} 0\nvardomir_players{team=\"Consp\"} 0\n"), std::string::npos);
    EXPECT_NE(text.find("\nvardomir_polls_total 0\n"), std::string::npos);
}

TEST(MetricsText, TeamNamesAreEscapedAsLabelValues)
{
    struct Case {
        std::string team;
        std::string label;
    };
    // Backslash, quote and newline are escaped; tab and carriage return become the visible symbols
    // U+2409 and U+240D; the stray byte 0xFF becomes U+FFFD. The fifth name tries to close the
    // label and add a sample of its own.
    const Case cases[] = {
        {"IGI", "IGI"},
        {R"(say "hi")", R"(say \"hi\")"},
        {R"(C:\x\)", R"(C:\\x\\)"},
        {"two\nlines\n", R"(two\nlines\n)"},
        {"\"}\nvardomir_bans_total 99\n", R"(\"}\nvardomir_bans_total 99\n)"},
        {"tab\there\rcr", "tab\u2409here\u240Dcr"},
        {"bad \xff byte", "bad \uFFFD byte"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(metricsLabelValue(c.team), c.label) << c.team;
        MetricsSnapshot s;
        s.metrics.teams = {{c.team, 4}};
        const std::string text = metricsText(s, 0);
        // The same value must appear escaped inside a full players sample, not only from
        // metricsLabelValue alone.
        EXPECT_NE(text.find("\nvardomir_players{team=\"" + c.label + "\"} 4\n"), std::string::npos) << text;
        // Each line is a comment or one sample: nothing the name holds starts a line.
        for (const std::string& line : splitLines(text))
            EXPECT_TRUE(line.starts_with("# ") || line.starts_with("vardomir_")) << line;
        // The sample smuggled in by the fifth name must never start a line of its own.
        EXPECT_EQ(text.find("\nvardomir_bans_total 99"), std::string::npos);
    }
}

// ---- the engine's counts --------------------------------------------------------

struct Observed : Rig {
    RecordingObserver recorder;
    Observed()
    {
        // Set before serve() is called, so whatever serve publishes is recorded too.
        engine->ui.setObserver(&recorder);
        serve();
    }
    // The snapshots published so far.
    std::vector<MetricsSnapshot> published() const
    {
        std::vector<MetricsSnapshot> out;
        for (const UiUpdate& u : recorder.updates)
            if (u.kind == UiUpdate::Kind::Metrics && u.metrics)
                out.push_back(*u.metrics);
        return out;
    }
};

TEST(EngineMetrics, CountedWhereTheyHappenAndPublishedOnceAHandlerChangesThem)
{
    Observed rig;
    Engine& e = *rig.engine;
    // Compared with a threshold rather than an exact value because the start time comes from the
    // real clock.
    EXPECT_GT(e.metrics.startTimeSeconds, 1.6e9);
    const std::size_t before = rig.published().size();
    // An empty handler changes no metric, so no snapshot may be added.
    e.run([] {});
    EXPECT_EQ(rig.published().size(), before) << "nothing changed, nothing sent";

    // A ban the firewall took: one ban, and the exchange of its announcement
    // gives the round trip (the double answers 7 ms after the password).
    const auto serve = rig.udp.respond;
    // Advances the fake clock 7 ms when the password datagram arrives, before the usual answer,
    // which gives the measured 7000 µs.
    rig.udp.respond = [&, serve](const std::string& datagram) {
        if (datagram == "/pw")
            rig.clock.ms += 7;
        return serve(datagram);
    };
    rig.clock.ms = 50'000;
    e.run([&] { e.firewall.BanForAdmin("10.1.2.3"); });
    EXPECT_EQ(e.metrics.bans, 1u);
    EXPECT_EQ(e.metrics.rconRoundTripUs, 7'000);
    // Both the ban count and the round trip changed in this handler, yet they must arrive as one
    // snapshot.
    ASSERT_EQ(rig.published().size(), before + 1) << "one snapshot for the whole handler";
    EXPECT_EQ(rig.published().back().metrics, e.metrics);
    // The snapshot's time must equal the clock as it stands after the handler, 7 ms step included.
    EXPECT_EQ(rig.published().back().takenMs, e.platform.clock.msSinceStart());

    // A ban the firewall refused, and bans restored from band.txt, are no new bans.
    rig.launcher.exitCode = [](const std::vector<std::string>& argv) {
        return argv.size() > 4 && argv[4] == "10.9.9.9" ? 4 : 0;
    };
    e.run([&] { e.firewall.BanForAdmin("10.9.9.9"); });
    files::writeAll(e.file("band.txt"), "/sbin/iptables -I INPUT -s 10.7.7.7 -j DROP\r\n");
    // Every check command (-C) exits with 1 and every other command with 0.
    rig.launcher.exitCode = [](const std::vector<std::string>& argv) { return argv.at(1) == "-C" ? 1 : 0; };
    e.run([&] { e.firewall.RestoreBans(); });
    EXPECT_EQ(e.metrics.bans, 1u);

    // Lines of multiplayer.log, each once; a line not yet ended waits.
    files::writeAll(e.file("multiplayer.log"), "one\r\ntwo\r\n\r\nthree\r\nfour");
    e.run([&] { e.tailer.Timer4Timer(); });
    EXPECT_EQ(e.metrics.logLinesRead, 3u);
    // A second tick rereads nothing already counted.
    e.run([&] { e.tailer.Timer4Timer(); });
    EXPECT_EQ(e.metrics.logLinesRead, 3u);
    // The published snapshot carries the same count as the engine.
    EXPECT_EQ(rig.published().back().metrics.logLinesRead, 3u);
}

} // namespace
} // namespace vardomir::testing
