#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/notice.h"
#include "platform/http.h"

namespace vardomir {

class Engine;

// One player of the "sv finger" reply, as the ranking page receives him.
struct RankingPlayer {
    std::string name;
    std::string time;
    std::string address;
    friend bool operator==(const RankingPlayer&, const RankingPlayer&) = default;
};

// The players of a "sv finger" reply, two lines each: the name line (after
// its first "]", up to "-drec", a leading "*" dropped) and the address line
// (the address between "]" and ":", the time value before the first "m").
// Only the first line and the 1000 characters after it are read.
std::vector<RankingPlayer> parseFinger(std::string_view reply);
// "?status=1&" and, per player, "nick[]=", "&czas[]=", "&ip[]=" with each
// value percent-encoded, the group ended by "&".
std::string rankingQuery(const std::vector<RankingPlayer>& players);

// The web status report: every tick of Timer13 while "Ranking" is checked,
// the players of "sv finger" go to the ranking page by an HTTP GET that runs
// beside the engine; its answer is not used. A report that fails (the game
// server cannot be asked, the page fails) is logged in red when the failure
// begins or changes, not at every tick it fails again; the first report that
// goes through after it says so once.
class WebReport {
public:
    explicit WebReport(Engine& engine);

    void Timer13Timer();
    // Gives up a report under way; no later report is sent.
    void stop();

private:
    void failed(const std::string& text);

    Engine& e_;
    std::unique_ptr<HttpWorker> worker_;
    bool warnedNoAddress_ = false;
    RepeatNotice failure_;
    // A report was sent and its outcome has not come back yet.
    bool inFlight_ = false;
};

} // namespace vardomir
