// The game log end to end: the tool launches the simulated server as its
// igi2.exe and follows its multiplayer.log while players join, talk, swear,
// get kicked, steer the server as admins, try to crash it and kill each other.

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

// Launches the game for real; the packet filter program is only recorded.
class NoFirewallLauncher : public ProgramLauncher {
public:
    // Passes the launch through to the real launcher, so the tool actually starts the symlinked
    // simulator binary under the name igi2.exe.
    bool launch(const std::vector<std::string>& argv, const std::filesystem::path& dir) override
    {
        return real.launch(argv, dir);
    }
    // Only records the argv and reports 0, so a firewall ban shows up in ran as the exact iptables
    // command, and the host's packet filter rules are never changed.
    int run(const std::vector<std::string>& argv, const std::filesystem::path&) override
    {
        ran.push_back(argv);
        return 0;
    }
    LinuxProgramLauncher real;
    std::vector<std::vector<std::string>> ran;
};

SimPlayer player(int id, const std::string& name, int team)
{
    return {.id = id, .name = name, .team = team, .address = "10.0.0." + std::to_string(id + 1) + ":26015"};
}

TEST(GameLogEndToEnd, PlayersOfTheSimulatedServerThroughTheLog)
{
    TempDir dir;
    // The tool starts igi2.exe from this directory, so the symlink makes that launch start the
    // simulator.
    std::filesystem::create_symlink(VARDOMIR_SIM_PATH, dir / "igi2.exe");
    SimConfig config;
    config.port = sim::freeUdpPort();
    config.password = "secret";
    std::vector<SimPlayer> players = {player(0, "Ann", 0), player(3, "Bob", 1), player(7, "Dan", 0),
                                      player(8, "Eve", 1)};
    config.players = players;
    // The simulator reads igi2sim.json and the tool reads settingona.ini. Both carry the same port
    // and password, so the tool's datagrams reach the simulator and are accepted.
    files::writeAll(dir / "igi2sim.json", QJsonDocument(config.toJson()).toJson().toStdString());
    files::writeAll(
        dir / "settingona.ini",
        encodeSettingsRecord(
            {.ServerIP = "127.0.0.1", .ServerPort = config.port, .RconPassword = "secret", .ranking = true}));

    FakeClock clock;
    FakeSleeper sleeper;
    LinuxUdpClient udp;
    NoUdpServer udpServer;
    NoHttp http;
    NoFirewallLauncher launcher;
    LinuxGameProcess game(dir.path());
    ScriptedDialogs dialogs;
    Platform platform{clock, sleeper, udp, udpServer, http, launcher, game, dialogs};
    Engine engine(platform, {dir.path()});
    engine.start();
    engine.run([&] { engine.shell.FormShow(); });
    std::optional<SimServer> server;
    // Every sleep of the tool attaches a fresh handle to the simulator, passing the pid of the
    // handle held so far (0 before the first). The first sleep, during the launch after Button1,
    // is what makes server non-empty for the assertion below.
    sleeper.onSleep = [&](int) { server.emplace(SimServer::attach(dir.path(), server ? server->pid() : 0)); };

    const auto slot = [&](int id) -> const TPlayerSlot& { return engine.players.PlayerSlots[std::size_t(id)]; };
    // Each firing of Timer4 reads whatever the simulator has appended to multiplayer.log since the
    // last firing. The expectations after each tick rely on that.
    const auto tick = [&] { engine.fire(engine.Timer4); };
    // The datagrams the server got, once it has handled all of them.
    const auto journalCount = [&](const std::string& datagram) {
        server->command("ping");
        const auto journal = server->journal();
        // The match is against whole datagrams, so the text must equal a datagram exactly, slash
        // included.
        return std::count(journal.begin(), journal.end(), datagram);
    };
    const auto lastRecord = [&] { return engine.ui.lines(ctl::records).back(); };
    const auto logHas = [&](const std::string& text) {
        const auto& lines = engine.ui.lines(ctl::log);
        // Log lines carry the fixed clock time as a prefix, so the text must match everything
        // after "14:05:33 ".
        return std::any_of(lines.begin(), lines.end(), [&](const PaneLine& l) { return l.text == "14:05:33 " + text; });
    };

    // Clicking Button1 launches the game. Every step below needs both the attached server and a
    // running Timer4.
    engine.dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button1)});
    ASSERT_TRUE(server) << "the tool launched igi2.exe";
    ASSERT_TRUE(engine.Timer4.enabled());
    tick();
    EXPECT_EQ(slot(0).Nick, "Ann");
    EXPECT_EQ(slot(8).Nick, "Eve");
    engine.fire(engine.Timer6);

    // A player joins: slot, grey record, address book, welcome ten seconds later.
    players.push_back(player(5, "Cy", 0));
    server->setPlayers(players);
    tick();
    EXPECT_EQ(slot(5).Nick, "Cy");
    EXPECT_EQ(slot(5).Address, "10.0.0.6");
    EXPECT_EQ(lastRecord().text, "14:05:33 Cy Enters th game");
    EXPECT_EQ(lastRecord().color, colors::grey);
    EXPECT_NE(files::readAll(dir / "base_ip.txt").value_or("").find("10.0.0.6\tCy\r\n"), std::string::npos);
    ASSERT_TRUE(engine.Timer6.enabled());
    // The join only arms Timer6. The first of the two firings below sends the welcome and the
    // second sends nothing, so the count goes from 0 to exactly 1.
    EXPECT_EQ(journalCount("/lo announce (\"Hello  Cy !!\")"), 0);
    engine.fire(engine.Timer6);
    engine.fire(engine.Timer6);
    EXPECT_EQ(journalCount("/lo announce (\"Hello  Cy !!\")"), 1);

    // He chats, then swears twice.
    server->say(5, "hello all");
    tick();
    EXPECT_EQ(lastRecord().text, "14:05:33 Cy: hello all");
    EXPECT_EQ(files::readAll(dir / "records.txt"), "14:05:33 Cy: hello all\r\n");
    server->say(5, "damn lag");
    server->say(5, "this map is SHIT");
    tick();
    // Both "damn" and "SHIT" count as swearing, so Warnings reaches 2. Each warning sends three
    // announcements: the warning, the name and "Bad language", which is why each appears twice.
    EXPECT_EQ(slot(5).Warnings, 2);
    EXPECT_EQ(journalCount("/lo announce (\"warning ! for  \")"), 2);
    EXPECT_EQ(journalCount("/lo announce (\"Cy\")"), 2);
    EXPECT_EQ(journalCount("/lo announce (\"Bad language \")"), 2);

    // The next monitoring cycle kicks him; the server removes him and logs it.
    engine.fire(engine.Timer1);
    EXPECT_EQ(journalCount("/sv kick 5"), 1);
    tick();
    EXPECT_EQ(slot(5).Nick, "");
    EXPECT_EQ(lastRecord().text, "14:05:33 Cy Exits the game");

    // Ann logs in as an admin, kicks Bob and runs a console command.
    server->admin(0);
    tick();
    EXPECT_TRUE(slot(0).IsAdmin);
    EXPECT_TRUE(logHas("Admin joinned: Ann [10.0.0.1]"));
    // Ann is an admin, so her chat "kick 3" is sent as a kick. One tick sends it; the second tick
    // reads Bob's leave line.
    server->say(0, "kick 3");
    tick();
    EXPECT_EQ(journalCount("/sv kick 3"), 1);
    tick();
    EXPECT_EQ(slot(3).Nick, "") << "Bob's leave line";
    // setReply makes the simulator answer sv listplayers with "3 players", and the tool announces
    // that reply text.
    server->setReply("sv listplayers", {"3 players"});
    server->say(0, "cmd listplayers");
    tick();
    EXPECT_EQ(journalCount("/sv listplayers"), 1);
    EXPECT_EQ(journalCount("/lo announce (\"3 players\")"), 1);

    // A crash attempt is banned without a question.
    players = {player(0, "Ann", 0), player(7, "Dan", 0), player(8, "Eve", 1), player(6, "x%n", 1)};
    server->setPlayers(players);
    tick();
    EXPECT_EQ(launcher.ran, (std::vector<std::vector<std::string>>{
                                {"/sbin/iptables", "-I", "INPUT", "-s", "10.0.0.7", "-j", "DROP"}}));
    EXPECT_TRUE(
        std::none_of(dialogs.shown.begin(), dialogs.shown.end(), [](const auto& q) { return q.title == "Pytanie"; }));
    EXPECT_EQ(journalCount("/lo announce (\"IP  Banned :: 10.0.0.7\")"), 1);

    // Kills make one line of records.
    server->kill(7, 5, 8, "M16A2");
    server->kill(8, 1);
    server->kill(7, 11, 8);
    server->kill(8, 12, 7);
    server->kill(7, 12);
    server->netError();
    // One tick reads five deaths and a network error. The file gets five records, each closed by
    // ten plus signs, with no line breaks between them, and the network error raises
    // RandomCrashCount to 1.
    tick();
    EXPECT_EQ(files::readAll(dir / "staty.nie_tykac"), "Dan----------glowa----------Eve----------M16A2++++++++++"
                                                       "Eve----------suicide++++++++++"
                                                       "Dan----------noz----------Eve----------COMBAT KNIFE++++++++++"
                                                       "Eve----------suicide----------Dan----------GRENADE++++++++++"
                                                       "Dan----------suicide++++++++++");
    EXPECT_EQ(engine.monitor.RandomCrashCount, 1);
    // After the tick the offset equals the log's size, so every byte of multiplayer.log has been
    // read.
    EXPECT_EQ(engine.LogOffset, static_cast<std::int64_t>(std::filesystem::file_size(dir / "multiplayer.log")));
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    server->quit();
}

} // namespace
} // namespace vardomir::testing
