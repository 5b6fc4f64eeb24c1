// The whole watch against the simulated server that the tool launches itself
// as igi2.exe in its working folder: launch, polls, a kick from the menu, a
// hung server declared crashed, archived and launched again.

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

TEST(WatchLoop, LaunchPollKickCrashAndRelaunch)
{
    TempDir dir;
    std::filesystem::create_symlink(VARDOMIR_SIM_PATH, dir / "igi2.exe");
    SimConfig config;
    config.port = sim::freeUdpPort();
    config.password = "secret";
    config.hostname = "Loop test";
    config.mapname = "level3";
    config.maxplayers = 16;
    config.players = {
        SimPlayer{.id = 0, .name = "Ann", .frags = 4, .deaths = 1, .ping = 40, .team = 0, .address = "10.0.0.1:26015"},
        SimPlayer{.id = 3, .name = "Bob", .frags = 2, .deaths = 2, .ping = 60, .team = 1, .address = "10.0.0.3:26015"},
        SimPlayer{
            .id = 12, .name = "Cy", .frags = 0, .deaths = 5, .ping = 99, .team = 7, .address = "10.0.0.12:26015"}};
    files::writeAll(dir / "igi2sim.json", QJsonDocument(config.toJson()).toJson().toStdString());

    FakeClock clock;
    FakeSleeper sleeper;
    LinuxUdpClient udp;
    NoUdpServer udpServer;
    NoHttp http;
    LinuxProgramLauncher launcher;
    LinuxGameProcess game(dir.path());
    ScriptedDialogs dialogs;
    Platform platform{clock, sleeper, udp, udpServer, http, launcher, game, dialogs};
    files::writeAll(
        dir / "settingona.ini",
        encodeSettingsRecord({.ServerIP = "127.0.0.1", .ServerPort = config.port, .RconPassword = "secret"}));
    Engine engine(platform, {dir.path()});
    engine.start();
    engine.run([&] { engine.shell.FormShow(); });

    // The ten seconds after a launch: wait instead until the new server is up.
    std::optional<SimServer> server;
    sleeper.onSleep = [&](int ms) {
        ASSERT_EQ(ms, 10000);
        server.emplace(SimServer::attach(dir.path(), server ? server->pid() : 0));
    };
    const auto click = [&](std::string_view control) {
        engine.dispatch({.kind = UiEvent::Kind::Click, .control = std::string(control)});
    };
    const auto cycle = [&] { engine.fire(engine.Timer1); };
    const auto cell = [&](std::string_view table, int row, int column) { return engine.ui.cell(table, row, column); };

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

} // namespace
} // namespace vardomir::testing
