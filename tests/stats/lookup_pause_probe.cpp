// Measures how long the watch pauses while a country lookup or a ranking
// report waits for a slow web service. Not a test: it runs the engine on its
// own thread with real timers for about 45 seconds per case and prints the
// longest gap between two status polls and the longest time a job posted to
// the engine waited to run.
//
//   lookup_pause_probe [lookup-30s | lookup-30s-limit60 | lookup-never | report-never]

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "engine/controls.h"
#include "engine/engine_host.h"
#include "platform/files.h"
#include "platform/linux_http.h"
#include "platform/linux_udp.h"
#include "shell/settings_record.h"
#include "tests/support/doubles.h"
#include "tests/support/loopback_http.h"

using namespace vardomir;
using namespace vardomir::testing;
using Steady = std::chrono::steady_clock;

namespace {

// Converts a steady-clock span to fractional milliseconds, so waits under one millisecond still
// show in the printed results.
double millis(Steady::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // With no argument the probe runs lookup-30s; a name other than the four in the usage gets a
    // held reply below and no ranking, just as lookup-never does.
    const std::string scenario = argc > 1 ? argv[1] : "lookup-30s";
    const bool report = scenario == "report-never";
    // The loopback service gives every request, lookup or ranking, this one reply; the lambda
    // captures it by reference, so the delay or hold set just below applies to every request.
    LoopbackHttpServer::Reply reply{.status = 200, .body = "PL"};
    // Only the two 30-second cases answer, and they answer late; every other case holds the reply
    // instead.
    if (scenario == "lookup-30s" || scenario == "lookup-30s-limit60")
        reply.delay = std::chrono::seconds(30);
    else
        reply.hold = true;
    LoopbackHttpServer service([&](const LoopbackHttpServer::Request&) { return reply; });

    Doubles d;
    files::writeAll(d.dir / "igi2.exe", "MZ");
    // Ranking and strangers are set as opposites, so the report case exercises the ranking call
    // and every other case the country lookup.
    files::writeAll(d.dir / "settingona.ini", encodeSettingsRecord({.ServerIP = "127.0.0.1",
                                                                    .ServerPort = 26001,
                                                                    .RconPassword = "pw",
                                                                    .itemchb = false,
                                                                    .ranking = report,
                                                                    .strangers = !report}));
    // Only lookup-30s-limit60 gets a web time limit of 60, longer than the 30 s delay; every other
    // case gets 10.
    files::writeAll(d.dir / kToolSettingsFile, "PanelPort=0\nCountryLookupAddress=" + service.url("/lookup") +
                                                   "\nRankingAddress=" + service.url("/rank") + "\nWebTimeLimit=" +
                                                   (scenario == "lookup-30s-limit60" ? "60" : "10") + "\n");

    // Guards the poll times, which the UDP double's handler appends to while main reads them after
    // the run.
    std::mutex mutex;
    std::vector<Steady::time_point> polls;
    std::atomic<int> kicks{0};
    // Answers the password with the access message, records the time of each status poll and
    // answers it with a fixed zero-player reply, counts kick commands, and answers anything else
    // with nothing.
    d.udp.respond = [&](const std::string& datagram) -> std::vector<std::string> {
        if (datagram == "/pw")
            return {replyDatagram("Rcon access granted")};
        if (datagram == "\\status\\") {
            std::lock_guard lock(mutex);
            polls.push_back(Steady::now());
            return {"\\hostname\\Probe\\gamever\\1.3\\mapname\\level3\\numplayers\\0\\maxplayers\\16\\uptime\\1"
                    "\\timeleft\\10:00\\password\\0\\queryid\\1.1\\final\\"};
        }
        if (datagram.starts_with("/sv kick"))
            ++kicks;
        return {};
    };
    LinuxHttpClient http;
    LinuxUdpServerFactory udpServer;
    Platform platform{d.clock, d.sleeper, d.udp, udpServer, http, d.launcher, d.game, d.dialogs};
    EngineHost host(platform, EngineOptions{.workDir = d.dir.path()}, nullptr, 1.0);
    host.start();
    host.post([](Engine& e) { e.shell.FormShow(); });
    host.post([](Engine& e) { e.ui.setText(ctl::Form5Memo1, "DE\n"); });
    host.dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button1)});

    // Jobs posted every 20 ms: how long each waits for the engine.
    std::atomic<bool> probing{true};
    // Raised by jobs running on the engine and reset from main after the warm-up, so it is atomic.
    std::atomic<double> worstWait{0};
    std::thread prober([&] {
        while (probing) {
            const auto posted = Steady::now();
            // The job captures its own post time by value, so it measures post-to-run even after
            // the prober has posted the next one.
            host.post([&, posted](Engine&) {
                const double waited = millis(Steady::now() - posted);
                if (waited > worstWait)
                    worstWait = waited;
            });
            // Posting every 20 ms means any engine pause is caught: a job posted just as the
            // engine blocks for 3 s reports a wait of about 3000 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    // Each processEvents call handles events for at most 50 ms, so the deadline is checked often.
    const auto run = [&](std::chrono::seconds s) {
        const auto until = Steady::now() + s;
        while (Steady::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    run(std::chrono::seconds(7)); // launch, the password check, the first polls
    // Cleared so waits during launch and the password check do not count.
    worstWait = 0;
    const auto start = Steady::now();
    if (!report)
        files::append(d.dir / "multiplayer.log",
                      "[12:00:00] Popped new networkID for joining client: [3] [10.0.0.4:26015]\r\n"
                      "[12:00:01] Ann has joined the game[0]\r\n[12:00:02] Ann: hello\r\n");
    // Stays -1 until a job first sees a nick in slot 3; from then on it holds the milliseconds
    // since start, and later jobs leave it unchanged.
    std::atomic<double> named{-1};
    for (int second = 0; second < 45; ++second) {
        run(std::chrono::seconds(1));
        // One check per second, so the join time is known only to about a second.
        host.post([&](Engine& e) {
            if (named < 0 && !e.players.PlayerSlots[3].Nick.empty())
                named = millis(Steady::now() - start);
        });
    }
    probing = false;
    prober.join();

    double worstGap = 0;
    std::size_t counted = 0;
    {
        std::lock_guard lock(mutex);
        // Starts at 1 because each gap needs the poll before it; a gap counts when its later poll
        // is at or after start, so it may reach back into the warm-up, as polls at start minus
        // 1000 ms and start plus 2000 ms give 3000 ms.
        for (std::size_t i = 1; i < polls.size(); ++i)
            if (polls[i] >= start) {
                worstGap = std::max(worstGap, millis(polls[i] - polls[i - 1]));
                ++counted;
            }
    }
    // The join time prints as -1 when no nick appeared within the 45 seconds.
    std::printf("%s: %zu polls in 45 s, longest gap between polls %.0f ms (period 3000 ms), longest wait of a "
                "posted job %.1f ms, requests %zu, join finished after %.0f ms, kicks %d\n",
                scenario.c_str(), counted, worstGap, worstWait.load(), service.requests().size(), named.load(),
                kicks.load());
    return 0;
}
