/*
 * Renders a metrics snapshot as exposition text. metricsText goes through a fixed list of metric
 * families in order. For each one a Writer emits the HELP and TYPE lines and then the samples,
 * which reuse the name that family last set, so family must be called before the samples that
 * belong to it. Values are written through one of three number overloads, and label values pass
 * through metricsLabelValue.
 */
#include "stats/metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/text.h"

namespace vardomir {

namespace {

// The shortest text that reads back as the same double.
std::string number(double value)
{
    // NaN and the infinities take the exposition format's own spellings, which to_chars does not
    // write.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    char buffer[64];
    // 3.7 comes out as "3.7" and 0.0025 as "0.0025"; a failed conversion falls back to NaN.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : "NaN";
}

std::string number(std::uint64_t value)
{
    return std::to_string(value);
}

std::string number(std::int64_t value)
{
    return std::to_string(value);
}

class Writer {
public:
    // Starts a metric: its HELP and TYPE lines.
    void family(std::string_view name, std::string_view type, std::string_view help)
    {
        name_ = name;
        text_ += "# HELP " + name_ + " " + std::string(help) + "\n";
        text_ += "# TYPE " + name_ + " " + std::string(type) + "\n";
    }
    void sample(const std::string& value) { text_ += name_ + " " + value + "\n"; }
    void sample(std::string_view label, std::string_view labelValue, const std::string& value)
    {
        // The label value is escaped, so a team named a"b is written as team="a\"b".
        text_ += name_ + "{" + std::string(label) + "=\"" + metricsLabelValue(labelValue) + "\"} " + value + "\n";
    }
    const std::string& text() const { return text_; }

private:
    std::string name_;
    std::string text_;
};

} // namespace

// Line feeds are split off before printable() sees the text, so each becomes a backslash and n
// rather than whatever printable() would show. Backslashes and double quotes in printable()'s
// output are then escaped. Empty text, or text ending in a line feed, ends with an empty last
// piece that adds nothing.
std::string metricsLabelValue(std::string_view text)
{
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', start);
        // npos as the length takes the rest of the text.
        for (const char c : printable(text.substr(start, lf == std::string_view::npos ? lf : lf - start))) {
            if (c == '\\' || c == '"')
                out += '\\';
            out += c;
        }
        if (lf == std::string_view::npos)
            return out;
        out += "\\n";
        start = lf + 1;
    }
}

std::string metricsText(const MetricsSnapshot& snapshot, std::int64_t sinceTakenMs)
{
    const Metrics& m = snapshot.metrics;
    Writer w;
    w.family("vardomir_server_up", "gauge", "Whether the game server answered the last status poll (1) or not (0).");
    // serverUp goes through the unsigned overload, so it is written as 1 or 0.
    w.sample(number(std::uint64_t{m.serverUp ? 1u : 0u}));
    w.family("vardomir_players", "gauge", "Players in each team of the last status reply.");
    // With no teams, the family keeps its HELP and TYPE lines and has no sample.
    for (const TeamPlayers& t : m.teams)
        w.sample("team", t.team, number(t.players));
    w.family("vardomir_polls_total", "counter", "Status polls sent to the game server.");
    w.sample(number(m.polls));
    w.family("vardomir_polls_failed_total", "counter", "Status polls that the game server did not answer.");
    w.sample(number(m.failedPolls));
    w.family("vardomir_crashes_total", "counter", "Crashes detected: five status polls in a row without an answer.");
    w.sample(number(m.crashes));
    w.family("vardomir_relaunches_total", "counter", "Launches of the game server after a crash.");
    w.sample(number(m.relaunches));
    if (m.lastAnswerMs) {
        // The age is reckoned at the moment of this call: takenMs 50,000, lastAnswerMs 47,500 and
        // sinceTakenMs 1,200 give 3,700 ms, written as 3.7. A reading that puts the answer later
        // than that moment gives 0.
        const std::int64_t ageMs = std::max<std::int64_t>(0, snapshot.takenMs - *m.lastAnswerMs + sinceTakenMs);
        w.family("vardomir_last_answer_age_seconds", "gauge", "Seconds since the last answered status poll.");
        w.sample(number(static_cast<double>(ageMs) / 1000.0));
    }
    if (m.rconRoundTripUs) {
        w.family("vardomir_rcon_round_trip_seconds", "gauge",
                 "Seconds from the last remote console exchange sent to its first reply.");
        // Microseconds become seconds: 2,500 is written as 0.0025.
        w.sample(number(static_cast<double>(*m.rconRoundTripUs) / 1e6));
    }
    w.family("vardomir_log_lines_read_total", "counter", "Lines read from multiplayer.log.");
    w.sample(number(m.logLinesRead));
    w.family("vardomir_bans_total", "counter", "Firewall bans made.");
    w.sample(number(m.bans));
    if (m.itemsLeft) {
        w.family("vardomir_items_left", "gauge", "Items left to buy at the last count.");
        w.sample(number(*m.itemsLeft));
    }
    w.family("vardomir_start_time_seconds", "gauge", "Start time of the tool since unix epoch in seconds.");
    w.sample(number(m.startTimeSeconds));
    return w.text();
}

} // namespace vardomir
