#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The engine's counters and gauges for a monitoring system, and their text in
// the Prometheus exposition format (version 0.0.4), as plain data and plain
// functions.
namespace vardomir {

// Players of one team, as the team tables name it.
struct TeamPlayers {
    std::string team;
    std::int64_t players = 0;
    friend bool operator==(const TeamPlayers&, const TeamPlayers&) = default;
};

// What the engine counts on its own thread. Times are milliseconds (and
// microseconds) of the engine's monotonic clock, except startTimeSeconds.
struct Metrics {
    // The last status poll was answered.
    bool serverUp = false;
    // The teams of the last status reply parsed.
    std::vector<TeamPlayers> teams{{"IGI", 0}, {"Consp", 0}};
    std::uint64_t polls = 0;
    std::uint64_t failedPolls = 0;
    std::uint64_t crashes = 0;
    // Launches after a crash that started the server.
    std::uint64_t relaunches = 0;
    std::uint64_t logLinesRead = 0;
    // Firewall bans made (not those restored from band.txt).
    std::uint64_t bans = 0;
    // When the last status poll was answered; nullopt: never yet.
    std::optional<std::int64_t> lastAnswerMs;
    // From sending the last rcon exchange to its first datagram back;
    // nullopt: no exchange has been answered yet.
    std::optional<std::int64_t> rconRoundTripUs;
    // Items left to buy, at the last count of the item watchdog.
    std::optional<std::int64_t> itemsLeft;
    // When the tool started: seconds since 1970 (UTC).
    double startTimeSeconds = 0;

    friend bool operator==(const Metrics&, const Metrics&) = default;
};

// The values as the engine published them, with the engine clock's reading
// at that moment (the age of the last answer is reckoned from it).
struct MetricsSnapshot {
    Metrics metrics;
    std::int64_t takenMs = 0;
};

// The media type of metricsText.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// A label value in the exposition format: backslash, double quote and line
// feed escaped; other control characters and bytes that are not UTF-8 shown
// as printable() shows them.
std::string metricsLabelValue(std::string_view text);

// The exposition text of snapshot, sinceTakenMs after it was taken (the
// seconds since the last answered poll are reckoned at that moment). Each
// metric has HELP and TYPE lines; a gauge with no value yet (no answered
// poll, no rcon exchange, no item count) is left out as a whole.
std::string metricsText(const MetricsSnapshot& snapshot, std::int64_t sinceTakenMs);

} // namespace vardomir
