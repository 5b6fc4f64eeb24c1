/*
 * Builds and sends the ranking report. parseFinger walks the "sv finger" reply two lines per
 * player, and rankingQuery turns the players into a query string. Timer13Timer ties these together
 * on each tick: it re-reads the "Ranking" check, asks the game server, appends the query to the
 * page address and hands an HTTP GET to a worker created on first use. The worker's result is
 * posted back to the engine as an event. That event clears inFlight_ and logs the outcome through
 * failure_.
 */
#include "stats/web_report.h"

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"
#include "platform/errors.h"

namespace vardomir {

namespace {

constexpr std::size_t kRestChars = 1000;

// The text after the first line break (empty when there is none), at most
// 1000 characters of it.
std::string nextLines(std::string_view rest)
{
    const auto lf = rest.find('\n');
    if (lf == std::string_view::npos)
        return {};
    return leftChars(rest.substr(lf + 1), kRestChars);
}

// The text between the first "]" and the end of that line, trimmed, then cut before "-drec". For
// example, "[3] *Bob-drec 12" gives "*Bob", then "Bob". A line without "-drec" gives an empty
// name, which ends parseFinger's loop.
std::string playerName(std::string_view rest)
{
    const auto close = rest.find(']');
    if (close == std::string_view::npos)
        return {};
    std::string_view line = rest.substr(close + 1);
    line = line.substr(0, line.find('\n'));
    std::string name = Trim(line);
    const auto drec = name.find("-drec");
    name = drec == std::string::npos ? std::string() : name.substr(0, drec);
    if (!name.empty() && name.front() == '*')
        name.erase(0, 1);
    return name;
}

std::string playerAddress(std::string_view rest)
{
    const auto close = rest.find(']');
    if (close == std::string_view::npos)
        return {};
    const auto colon = rest.find(':', close + 1);
    if (colon == std::string_view::npos)
        return {};
    return Trim(rest.substr(close + 1, colon - close - 1));
}

// Looks at ten characters starting five before the first "m". The value runs from after the first
// "-" in that window (or from the window's start) up to the "m". For example, "ab-  7m rest" gives
// the window "b-  7m res", and the result "7". If the dash lies after the "m", the result is
// empty.
std::string playerTime(std::string_view rest)
{
    const auto m = rest.find('m');
    if (m == std::string_view::npos)
        return {};
    // Near the start of the text, the window begins at 0 so that m - 5 cannot wrap around.
    const std::size_t start = m >= 5 ? m - 5 : 0;
    const std::string_view window = rest.substr(start, 10);
    const std::size_t mAt = m - start;
    const auto dash = window.find('-');
    const std::size_t from = dash == std::string_view::npos ? 0 : dash + 1;
    if (from > mAt)
        return {};
    return Trim(window.substr(from, mAt - from));
}

} // namespace

std::vector<RankingPlayer> parseFinger(std::string_view reply)
{
    std::vector<RankingPlayer> players;
    std::string rest(reply);
    // Each turn reads from at most the first line and 1000 characters.
    for (;;) {
        // The name is read from the current line. nextLines then moves to the next line, from
        // which the address and time are read. nextLines moves past that line too. Each step keeps
        // at most 1000 characters.
        RankingPlayer p;
        p.name = playerName(rest);
        if (p.name.empty())
            break;
        rest = nextLines(rest);
        p.address = playerAddress(rest);
        p.time = playerTime(rest);
        rest = nextLines(rest);
        players.push_back(std::move(p));
    }
    return players;
}

// With no players, the query is just "?status=1&".
std::string rankingQuery(const std::vector<RankingPlayer>& players)
{
    std::string query = "?status=1&";
    for (const RankingPlayer& p : players)
        query += "nick[]=" + encodeQueryValue(p.name) + "&czas[]=" + encodeQueryValue(p.time) +
                 "&ip[]=" + encodeQueryValue(p.address) + "&";
    return query;
}

WebReport::WebReport(Engine& engine) : e_(engine) {}

void WebReport::Timer13Timer()
{
    const bool on = e_.ui.checked(ctl::ranking);
    // The timer follows the check. Once the check is cleared, the timer is switched off and there
    // are no further ticks until something switches it on again.
    e_.Timer13.setEnabled(on);
    if (!on)
        return;
    const std::string& page = e_.settings.tool.RankingAddress;
    if (page.empty()) {
        // "Ranking" also keeps the combat records: with no page the report
        // is simply not sent.
        if (!warnedNoAddress_)
            e_.AddLog("Ranking: no ranking page address is set (More settings...), no report is sent", colors::red);
        // Logged once while no address is set; the warning comes back only after an address has
        // been set and cleared again.
        warnedNoAddress_ = true;
        return;
    }
    warnedNoAddress_ = false;
    // One report at a time: a slow page is not sent more while it has not
    // answered the last one.
    if (inFlight_)
        return;
    // The worker is created on the first report that has a page to go to.
    if (!worker_)
        worker_ = std::make_unique<HttpWorker>(e_.platform.http);

    std::string reply;
    try {
        reply = e_.rcon.SendCommandWithReply("sv finger");
    } catch (const NetworkError& error) {
        // Without the players there is nothing true to report.
        failed(std::string("Ranking report not sent: the game server could not be asked (") + error.what() + ")");
        return;
    }
    const std::string url = page + rankingQuery(parseFinger(reply));
    e_.AddLog(url, colors::red);

    HttpRequest request;
    request.url = url;
    request.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    request.headers = {"Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"};
    request.cookies = true;
    request.timeoutMs = webTimeLimitMs(e_.settings.tool);
    inFlight_ = true;
    // The callback only posts an event, so the changes to inFlight_ and failure_ happen inside an
    // engine event and not in the worker's callback.
    worker_->get(std::move(request), [this](HttpResult result) {
        // The outcome comes back as an event; the page's answer is not used.
        e_.post([this, ok = result.ok, error = std::move(result.error)] {
            inFlight_ = false;
            if (!ok)
                failed("Ranking report failed: " + error);
            else if (failure_.cleared())
                e_.AddLog("Ranking report sent again", colors::green);
        });
    });
}

void WebReport::failed(const std::string& text)
{
    // failed logs the text only when failure_ reports it as changed, so the same failure repeated
    // at later ticks is not logged again.
    if (failure_.changed(text))
        e_.AddLog(text + " (said once while it fails the same way)", colors::red);
}

void WebReport::stop()
{
    if (worker_)
        worker_->stop();
}

} // namespace vardomir
