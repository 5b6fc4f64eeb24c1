// The whole watch against the simulated server that the tool launches itself
// as igi2.exe in its working folder: launch, polls, a kick from the menu, a
// hung server declared crashed, archived and launched again; a server that
// starts slowly; a server that ends at its start while another answers on
// its port.

#include <algorithm>
#include <chrono>
#include <thread>

#include <QJsonDocument>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "platform/files.h"
#include "platform/linux_game_process.h"
#include "platform/linux_launcher.h"
#include "sim/sim_control.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

using sim::SimConfig;
using sim::SimPlayer;
using sim::SimServer;

// The real launcher, which also keeps a look at the last program it started.
struct WatchingLauncher : ProgramLauncher {
    bool launch(const std::vector<std::string>& argv, const std::filesystem::path& dir) override
    {
        return real.launch(argv, dir);
    }
    std::unique_ptr<StartedProgram> launchLogged(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                                                 const OutputLog& output) override
    {
        auto started = real.launchLogged(argv, dir, output);
        last = started.get();
        return started;
    }
    std::optional<std::filesystem::path> locate(const std::string& program, const std::filesystem::path& dir,
                                                const std::optional<std::string>& searchPath) override
    {
        return real.locate(program, dir, searchPath);
    }
    int run(const std::vector<std::string>& argv, const std::filesystem::path& dir) override
    {
        return real.run(argv, dir);
    }
    LinuxProgramLauncher real;
    StartedProgram* last = nullptr;
};

// An engine on the real platform in a folder whose igi2.exe is the simulated
// server, with settings that point at it.
struct LoopRig {
    explicit LoopRig(SimConfig simConfig) : config(std::move(simConfig))
    {
        std::filesystem::create_symlink(VARDOMIR_SIM_PATH, dir / "igi2.exe");
        config.port = sim::freeUdpPort();
        config.password = "secret";
        files::writeAll(dir / "igi2sim.json", QJsonDocument(config.toJson()).toJson().toStdString());
        files::writeAll(
            dir / "settingona.ini",
            encodeSettingsRecord({.ServerIP = "127.0.0.1", .ServerPort = config.port, .RconPassword = "secret"}));
        engine = std::make_unique<Engine>(platform, EngineOptions{dir.path()});
        engine->start();
        engine->run([&] { engine->shell.FormShow(); });
        // The ten seconds after a launch: wait instead until the new server
        // has started.
        sleeper.onSleep = [&](int ms) {
            ASSERT_EQ(ms, 10000);
            server.emplace(SimServer::attach(dir.path(), server ? server->pid() : 0));
        };
    }
    ~LoopRig()
    {
        if (server && server->running())
            server->quit();
    }
    void click(std::string_view control)
    {
        engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(control)});
    }
    void cycle() { engine->fire(engine->Timer1); }
    std::string cell(std::string_view table, int row, int column) const { return engine->ui.cell(table, row, column); }
    std::string lastLog() const
    {
        const auto& text = engine->ui.lines(ctl::log).back().text;
        return text.substr(text.find(' ') + 1);
    }

    TempDir dir;
    SimConfig config;
    FakeClock clock;
    FakeSleeper sleeper;
    LinuxUdpClient udp;
    NoUdpServer udpServer;
    NoHttp http;
    WatchingLauncher launcher;
    LinuxGameProcess game{dir.path()};
    ScriptedDialogs dialogs;
    Platform platform{clock, sleeper, udp, udpServer, http, launcher, game, dialogs};
    std::unique_ptr<Engine> engine;
    std::optional<SimServer> server;
};

TEST(WatchLoop, LaunchPollKickCrashAndRelaunch)
{
    SimConfig simConfig;
    simConfig.hostname = "Loop test";
    simConfig.mapname = "level3";
    simConfig.maxplayers = 16;
    simConfig.players = {
        SimPlayer{.id = 0, .name = "Ann", .frags = 4, .deaths = 1, .ping = 40, .team = 0, .address = "10.0.0.1:26015"},
        SimPlayer{.id = 3, .name = "Bob", .frags = 2, .deaths = 2, .ping = 60, .team = 1, .address = "10.0.0.3:26015"},
        SimPlayer{
            .id = 12, .name = "Cy", .frags = 0, .deaths = 5, .ping = 99, .team = 7, .address = "10.0.0.12:26015"}};
    LoopRig rig(simConfig);
    Engine& engine = *rig.engine;
    std::optional<SimServer>& server = rig.server;
    LinuxGameProcess& game = rig.game;
    ScriptedDialogs& dialogs = rig.dialogs;
    const auto click = [&](std::string_view control) { rig.click(control); };
    const auto cycle = [&] { rig.cycle(); };
    const auto cell = [&](std::string_view table, int row, int column) { return rig.cell(table, row, column); };
    const auto& dir = rig.dir;

    click(ctl::Button1);
    ASSERT_TRUE(server) << "the tool launched igi2.exe";
    const pid_t first = server->pid();
    ASSERT_TRUE(engine.Timer1.enabled());
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();

    cycle();
    EXPECT_EQ(engine.ui.text(ctl::nazwa), "Loop test");
    EXPECT_EQ(engine.ui.text(ctl::graczel), "Player: 3/16");
    EXPECT_EQ(engine.ui.text(ctl::mapa), "Map : level3");
    EXPECT_EQ(engine.ui.text(ctl::lproby), "[=====]");
    EXPECT_EQ(cell(ctl::tabelkaigi, 1, 1), "Ann");
    EXPECT_EQ(cell(ctl::tabelkaigi, 1, 2), "4/1");
    EXPECT_EQ(cell(ctl::tabelkaconsp, 1, 1), "Bob");
    EXPECT_EQ(cell(ctl::tabelkaconsp, 1, 4), "Consp");
    EXPECT_EQ(cell(ctl::tabelkaigi, 2, 0), "12");
    EXPECT_EQ(cell(ctl::tabelkaigi, 2, 4), "IGI");

    // Kick Bob from the menu; he is gone at the next poll.
    engine.dispatch({.kind = UiEvent::Kind::SelectCell, .control = std::string(ctl::tabelkaconsp), .row = 1});
    click(ctl::Wykop1);
    const auto journal = server->journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "/sv kick 3"), journal.end());
    cycle();
    EXPECT_EQ(cell(ctl::tabelkaconsp, 1, 1), "");
    EXPECT_EQ(cell(ctl::tabelkaigi, 1, 1), "Ann");

    // The server hangs: five silent polls make a crash.
    server->setSilent(true);
    for (int i = 0; i < 4; ++i)
        cycle();
    EXPECT_EQ(engine.ui.text(ctl::lproby), "[====+]");
    EXPECT_EQ(server->pid(), first);
    cycle();
    ASSERT_NE(server->pid(), first) << "a new server was launched";
    EXPECT_EQ(engine.monitor.CrashCount, 1);
    EXPECT_EQ(game.find("IGI2 - Covert Strike", "igi2.exe"), server->pid()) << "the hung server was ended";

    const auto name = "12.09.2013_14-05-33_.log";
    const auto archive = files::readAll(dir / "logs" / name);
    ASSERT_TRUE(archive) << "crash archive";
    const auto gameLog = files::readAll(dir / "multiplayer.log");
    ASSERT_TRUE(gameLog);
    EXPECT_FALSE(archive->empty());
    EXPECT_EQ(*archive, gameLog->substr(0, archive->size())) << "a byte copy of the log at the crash";
    EXPECT_EQ(files::readAll(dir / "logs" / "plyers" / name),
              "Crash Time : 14:05:33\r\n\r\n0\r\nAnn\r\n4/1\r\n40\r\nIGI\r\n\r\n\r\n"
              "12\r\nCy\r\n0/5\r\n99\r\nIGI\r\n\r\n\r\n");

    cycle();
    EXPECT_EQ(engine.ui.text(ctl::lproby), "[=====]") << "the new server answers";
    EXPECT_EQ(engine.ui.text(ctl::lcrashe), "Number crashs: 1");
    EXPECT_EQ(cell(ctl::tabelkaconsp, 1, 1), "Bob") << "the new server starts from its configuration";
    server->quit();
}

TEST(WatchLoop, ASlowServerIsWatchedOnceItAnswers)
{
    // The game port opens only when the server is told: no answer to the
    // check after the launch, as with a game starting in a new Wine prefix.
    SimConfig simConfig;
    simConfig.hostname = "Slow start";
    simConfig.extra.insert(QStringLiteral("openAfter"), -1);
    LoopRig rig(simConfig);
    rig.click(ctl::Button1);
    ASSERT_TRUE(rig.server) << "the tool launched igi2.exe";
    EXPECT_EQ(rig.lastLog(), "The server does not answer the rcon yet: asking again every second for 30 seconds");
    EXPECT_TRUE(rig.dialogs.shown.empty());
    rig.engine->fire(rig.engine->server.RconCheck);
    EXPECT_FALSE(rig.engine->Timer1.enabled());
    EXPECT_TRUE(rig.engine->server.RconCheck.enabled());

    EXPECT_EQ(rig.server->command("open"), "ok");
    rig.engine->fire(rig.engine->server.RconCheck);
    EXPECT_EQ(rig.lastLog(), "Rcon is valid!  ");
    EXPECT_TRUE(rig.engine->Timer1.enabled());
    rig.cycle();
    EXPECT_EQ(rig.engine->ui.text(ctl::nazwa), "Slow start");
    EXPECT_EQ(rig.engine->ui.text(ctl::lproby), "[=====]");

    // The server's own output is in the output log, after the launch's mark.
    const auto output = files::readAll(rig.dir / "logs" / "server-output.log").value_or("");
    EXPECT_NE(output.find(" serverdedicated level3 window quite\n"), std::string::npos) << output;
    EXPECT_TRUE(rig.dialogs.errors.empty());
}

TEST(WatchLoop, AServerThatEndsAtItsStartIsNotWatchedThoughAnotherAnswersOnItsPort)
{
    LoopRig rig(SimConfig{});
    // A server of another folder holds the configured port and grants the
    // same password.
    TempDir otherFolder;
    SimConfig other;
    other.port = rig.config.port;
    other.password = "secret";
    SimServer another = SimServer::start(otherFolder.path(), other);
    // This folder's server ends at once, as one that cannot start does.
    std::filesystem::remove(rig.dir / "igi2.exe");
    files::writeAll(rig.dir / "igi2.exe", "#!/bin/sh\necho 'igi2: no game port'\necho 'igi2: giving up' >&2\nexit 1\n");
    std::filesystem::permissions(rig.dir / "igi2.exe", std::filesystem::perms::owner_all);
    // The ten seconds after the launch: wait instead until it has ended.
    rig.sleeper.onSleep = [&](int) {
        ASSERT_TRUE(sim::waitForText(rig.dir / "logs" / "server-output.log", "giving up\n", std::chrono::seconds(10)));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!rig.launcher.last->ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    rig.click(ctl::Button1);
    ASSERT_NE(rig.launcher.last, nullptr);
    ASSERT_TRUE(rig.launcher.last->ended());

    std::vector<std::string> logs;
    for (const auto& line : rig.engine->ui.lines(ctl::log))
        logs.push_back(line.text.substr(line.text.find(' ') + 1));
    ASSERT_GE(logs.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(logs.end() - 3, logs.end()),
              (std::vector<std::string>{"The server ended during its start-up: the watch is not started. Its last "
                                        "lines in logs/server-output.log:",
                                        "  igi2: no game port", "  igi2: giving up"}));
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "Rcon is valid!  "), 0);
    EXPECT_FALSE(rig.engine->Timer1.enabled());
    EXPECT_FALSE(rig.engine->server.RconCheck.enabled());
    EXPECT_TRUE(another.journal().empty()) << "nothing was sent to the other folder's server";
    EXPECT_TRUE(another.running());
}

} // namespace
} // namespace vardomir::testing
