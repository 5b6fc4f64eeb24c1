// What one monitoring cycle costs: the engine's own work per tick (a full
// server of 28 players answered by a double, no network), and a whole tick
// against the simulated server over loopback, where the final receive wait
// that tells the end of the reply dominates. Prints figures; asserts nothing.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include <QCoreApplication>

#include "engine/controls.h"
#include "roster/status_board.h"
#include "sim/sim_control.h"
#include "tests/support/doubles.h"

using namespace vardomir;
using namespace vardomir::testing;
using Steady = std::chrono::steady_clock;

namespace {

// Builds a status reply as backslash-separated key/value pairs: server fields, then five keys per
// player suffixed with the player's index, closed by queryid and final. For 28 players it comes to
// about two kilobytes, so it can be split into two datagrams below.
std::string fullStatus(int players)
{
    std::string t = "\\hostname\\Bench server\\mapname\\level3\\numplayers\\" + std::to_string(players) +
                    "\\maxplayers\\32\\uptime\\75\\timeleft\\12:34\\password\\0\\score_t0\\3\\score_t1\\4";
    // Frags cycle through 0 to 8, ping is 30 plus the index, and teams alternate; player 27, for
    // example, gets frags 0, ping 57 and team 1.
    for (int id = 0; id < players; ++id) {
        const auto n = std::to_string(id);
        t += "\\player_" + n + "\\Player number " + n + "\\frags_" + n + "\\" + std::to_string(id % 9) + "\\deaths_" +
             n + "\\2\\ping_" + n + "\\" + std::to_string(30 + id) + "\\team_" + n + "\\" + std::to_string(id % 2);
    }
    return t + "\\queryid\\1.1\\final\\";
}

double microseconds(Steady::duration d)
{
    // Gives fractional microseconds, so dividing a total by thousands of ticks keeps
    // sub-microsecond precision.
    return std::chrono::duration<double, std::micro>(d).count();
}

void engineWork()
{
    const std::string status = fullStatus(28);
    Rig rig;
    // The double answers only the exact status query, with two datagrams split at byte 1400 (the
    // second holding the rest); any other datagram gets no reply.
    rig.serve([&](const std::string& d) -> std::vector<std::string> {
        if (d == "\\status\\")
            return {status.substr(0, 1400), status.substr(1400)};
        return {};
    });
    rig.engine->Timer1.setEnabled(true);
    constexpr int kTicks = 5000;
    const auto start = Steady::now();
    for (int i = 0; i < kTicks; ++i)
        rig.engine->fire(rig.engine->Timer1);
    // Total elapsed time over 5000 ticks: 2.5 s in all, for example, prints 500.0 us.
    const auto perTick = microseconds(Steady::now() - start) / kTicks;
    std::printf("engine work per tick, 28 players, reply of %zu bytes: %.1f us\n", status.size(), perTick);

    constexpr int kParses = 20000;
    const auto parseStart = Steady::now();
    // The whole reply is parsed in one piece, so this figure leaves out everything else the tick
    // does.
    for (int i = 0; i < kParses; ++i)
        rig.engine->status.ParseStatus(status);
    std::printf("ParseStatus alone: %.1f us\n", microseconds(Steady::now() - parseStart) / kParses);
}

void loopbackTick()
{
    // Unlike engineWork's rig, this one exchanges real datagrams over loopback with the simulated
    // server started below.
    Rig rig(true, Network::Loopback);
    const auto folder = rig.dir / "server";
    std::filesystem::create_directory(folder);
    sim::SimConfig config;
    config.password = "pw";
    for (int id = 0; id < 28; ++id)
        config.players.push_back({.id = id, .name = "Player " + std::to_string(id), .team = id % 2, .address = ""});
    auto server = sim::SimServer::start(folder, config);
    // The settings point at the simulated server's port, with the same password as its config, so
    // rcon exchanges are accepted.
    rig.load(SettingsRecord{.ServerIP = "127.0.0.1", .ServerPort = server.port(), .RconPassword = "pw"});
    rig.engine->Timer1.setEnabled(true);
    // Each way of finding player addresses is timed on its own: with plik checked and then
    // unchecked, as the printed label tells.
    for (const bool fromSlots : {true, false}) {
        rig.engine->ui.setChecked(ctl::plik, fromSlots);
        constexpr int kTicks = 20;
        const auto start = Steady::now();
        for (int i = 0; i < kTicks; ++i)
            rig.engine->fire(rig.engine->Timer1);
        // Microseconds over 20 ticks, divided by 1000, give milliseconds per tick; the receive
        // timeout is printed beside them for comparison.
        std::printf("whole tick over loopback, 28 players, addresses %s: %.1f ms (receive wait %d ms per "
                    "exchange)\n",
                    fromSlots ? "from the slots" : "by sv finger",
                    microseconds(Steady::now() - start) / kTicks / 1000.0, rig.engine->options.receiveTimeoutMs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    engineWork();
    loopbackTick();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes and covers the peak of both benchmarks together.
    std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);
    return 0;
}
