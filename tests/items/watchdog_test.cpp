// The item watchdog against the simulated server: the tool locates the item
// counter in the folder's igi2.exe (the simulated server), follows the chain
// in the server's memory with process_vm_readv and counts what the test
// leaves for sale; announcements, the map restart and the restart request
// are read back from the server's journal.

#include <QJsonDocument>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "platform/files.h"
#include "platform/linux_game_process.h"
#include "sim/item_table.h"
#include "sim/sim_control.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

using sim::SimConfig;
using sim::SimServer;

constexpr int kItemsAtMapStart = 40;

std::string announce(int count)
{
    return "/lo announce (\"Remained  " + std::to_string(count) + " Arms..\")";
}

// One simulated server run as the folder's igi2.exe, shared by the engines
// of a test.
struct GameFolder {
    GameFolder()
    {
        std::filesystem::create_symlink(VARDOMIR_SIM_PATH, dir / "igi2.exe");
        config.port = sim::freeUdpPort();
        config.password = "secret";
        config.items = kItemsAtMapStart;
        sim::SimLaunch launch;
        launch.binary = dir / "igi2.exe"; // as the game runs: its process is named igi2.exe
        server.emplace(SimServer::start(dir.path(), config, launch));
    }
    ~GameFolder()
    {
        if (server && server->running())
            server->quit();
    }
    void setItems(int count) { EXPECT_EQ(server->command("items " + std::to_string(count)), "ok"); }
    // The console commands the server got since the last call (passwords left out).
    std::vector<std::string> commands()
    {
        server->command("ping"); // after every datagram sent before it
        std::vector<std::string> out;
        const auto journal = server->journal();
        for (std::size_t i = seen_; i < journal.size(); ++i)
            if (journal[i] != "/secret")
                out.push_back(journal[i]);
        seen_ = journal.size();
        return out;
    }

    TempDir dir;
    SimConfig config;
    std::optional<SimServer> server;

private:
    std::size_t seen_ = 0;
};

// An engine of that folder on the real game process and network, its
// settings pointing at the server.
struct Watch {
    explicit Watch(GameFolder& folder, bool itemlog = true) : game(folder.dir.path())
    {
        files::writeAll(folder.dir / "settingona.ini", encodeSettingsRecord({.ServerIP = "127.0.0.1",
                                                                             .ServerPort = folder.config.port,
                                                                             .RconPassword = "secret",
                                                                             .itemchb = true,
                                                                             .itemlog = itemlog}));
        engine = std::make_unique<Engine>(platform, EngineOptions{folder.dir.path(), 30});
        engine->start();
        engine->run([&] { engine->shell.FormShow(); });
        engine->Timer3.setEnabled(true);
        folder.commands();
    }
    void tick() { engine->fire(engine->Timer3); }
    std::vector<std::string> logTexts() const
    {
        std::vector<std::string> out;
        for (const auto& line : engine->ui.lines(ctl::log))
            out.push_back(line.text.substr(line.text.find(' ') + 1));
        return out;
    }

    FakeClock clock;
    FakeSleeper sleeper;
    LinuxUdpClient udp;
    NoUdpServer udpServer;
    NoHttp http;
    FakeLauncher launcher;
    LinuxGameProcess game;
    ScriptedDialogs dialogs;
    Platform platform{clock, sleeper, udp, udpServer, http, launcher, game, dialogs};
    std::unique_ptr<Engine> engine;
};

TEST(ItemWatchdog, FindsTheCounterAndReadsTheCountFromTheServer)
{
    GameFolder folder;
    Watch watch(folder);
    EXPECT_EQ(watch.engine->ItemCounterAddress, sim::kItemGlobalAddress) << "located in the folder's igi2.exe";
    EXPECT_EQ(watch.engine->ui.text(ctl::itemchb), "Control Items   (805306368)");

    for (const int count : {kItemsAtMapStart, 254, 0, 173}) {
        folder.setItems(count);
        watch.tick();
        EXPECT_EQ(watch.engine->ui.text(ctl::Label6),
                  "Re-mained " + std::to_string(count) + " weapons to buy   ((compnent=0)");
        EXPECT_EQ(watch.engine->metrics.itemsLeft, count);
    }
    EXPECT_TRUE(watch.engine->Timer3.enabled());
    EXPECT_TRUE(watch.dialogs.errors.empty()) << watch.dialogs.errors.front();
}

TEST(ItemWatchdog, TheDemosPlayersBuyItems)
{
    GameFolder folder;
    Watch watch(folder);
    // Thirty steps of play, each with a purchase four times in ten.
    folder.server->tick(30);
    watch.tick();
    const std::string shown = watch.engine->ui.text(ctl::Label6);
    const int count = std::stoi(shown.substr(std::string("Re-mained ").size()));
    EXPECT_LT(count, kItemsAtMapStart) << shown;
    EXPECT_GT(count, 0) << shown;
}

TEST(ItemWatchdog, AnnouncesThirtyTwentyAndTenOncePerFall)
{
    GameFolder folder;
    struct Case {
        const char* what;
        std::vector<int> counts;
        // What each tick sends.
        std::vector<std::vector<std::string>> sent;
    };
    const Case cases[] = {
        {"one threshold a tick", {35, 25, 15, 5}, {{}, {announce(25)}, {announce(15)}, {announce(5)}}},
        {"three in one tick, in the order 30, 20, 10", {35, 5}, {{}, {announce(5), announce(5), announce(5)}}},
        {"a count that stays announces once; rising above 30 arms it again",
         {25, 25, 31, 25},
         {{announce(25)}, {}, {}, {announce(25)}}},
        {"0 announces but restarts nothing", {0, 0}, {{announce(0), announce(0), announce(0)}, {}}},
    };
    for (const Case& c : cases) {
        Watch watch(folder);
        for (std::size_t i = 0; i < c.counts.size(); ++i) {
            folder.setItems(c.counts[i]);
            watch.tick();
            EXPECT_EQ(folder.commands(), c.sent[i]) << c.what << ", tick " << i + 1;
        }
        EXPECT_EQ(watch.engine->server.ItemRestartCount, 0) << c.what;
        EXPECT_TRUE(watch.logTexts().empty()) << c.what;
    }
}

TEST(ItemWatchdog, OneItemLeftRestartsTheMapAndPausesTenSeconds)
{
    GameFolder folder;
    Watch watch(folder);
    Engine& e = *watch.engine;
    folder.setItems(1);
    watch.tick();
    EXPECT_EQ(folder.commands(),
              (std::vector<std::string>{announce(1), announce(1), announce(1), "/lo announce (\"Restart Map \")",
                                        "/lo announce (\"Next time, Collect weapons !      \")", "/sv restartmap"}));
    EXPECT_EQ(e.server.ItemRestartCount, 1);
    e.fire(e.Timer8);
    EXPECT_EQ(e.ui.text(ctl::Label5), "Restarts  by  items : 1");
    EXPECT_EQ(watch.logTexts(), std::vector<std::string>{"All weapons purchased.      Restart the map.   "});
    EXPECT_EQ(e.ui.lines(ctl::log).back().color, colors::maroon);

    // The watchdog rests for ten seconds, then goes on with the refilled table.
    EXPECT_FALSE(e.Timer3.enabled());
    EXPECT_TRUE(e.Timer7.enabled());
    EXPECT_EQ(e.Timer7.interval(), 10000);
    e.fire(e.Timer7);
    EXPECT_FALSE(e.Timer7.enabled());
    EXPECT_TRUE(e.Timer3.enabled());
    watch.tick();
    EXPECT_EQ(e.ui.text(ctl::Label6), "Re-mained 40 weapons to buy   ((compnent=0)") << "sv restartmap refilled it";
    EXPECT_EQ(folder.commands(), std::vector<std::string>{});

    // Item control switched off meanwhile: the resume leaves it off.
    folder.setItems(1);
    watch.tick();
    e.ui.setChecked(ctl::itemchb, false);
    e.fire(e.Timer7);
    EXPECT_FALSE(e.Timer3.enabled());
    EXPECT_EQ(e.server.ItemRestartCount, 2);
}

TEST(ItemWatchdog, MoreThan240AsksForARestartOnce)
{
    GameFolder folder;
    Watch watch(folder);
    Engine& e = *watch.engine;
    folder.setItems(240);
    watch.tick();
    EXPECT_FALSE(e.ui.checked(ctl::restartuj)) << "240 is a table still";
    folder.setItems(241);
    watch.tick();
    EXPECT_TRUE(e.ui.checked(ctl::restartuj));
    EXPECT_EQ(watch.logTexts(), std::vector<std::string>{"Items error, need to restart  "});
    EXPECT_EQ(e.ui.lines(ctl::log).back().color, colors::red);
    watch.tick();
    EXPECT_EQ(watch.logTexts().size(), 1u) << "logged once";
}

TEST(ItemWatchdog, AnUnreadableTickCountsNothing)
{
    GameFolder folder;
    Watch watch(folder);
    Engine& e = *watch.engine;
    folder.setItems(1);
    // The address found in another game, which this one does not map.
    e.ItemCounterAddress = 0x7000;
    watch.tick();
    EXPECT_EQ(e.ui.text(ctl::Label6), "");
    EXPECT_EQ(folder.commands(), std::vector<std::string>{}) << "no announcement, no restart";
    EXPECT_EQ(e.server.ItemRestartCount, 0);
    EXPECT_TRUE(e.Timer3.enabled());
    ASSERT_EQ(watch.logTexts().size(), 1u);
    EXPECT_TRUE(watch.logTexts()[0].starts_with("Bad window handle when checking items !!  (Cannot read 4 bytes at "
                                                "0x7000 of process "))
        << watch.logTexts()[0];
    EXPECT_EQ(e.ui.lines(ctl::log).back().color, colors::fuchsia);

    // A chain that leads nowhere: G holds an address that is not mapped.
    e.ItemCounterAddress = sim::kItemGlobalAddress + 0x1000 + 16; // a record: its first four bytes read as 1
    watch.tick();
    EXPECT_EQ(e.ui.text(ctl::Label6), "");
    EXPECT_EQ(watch.logTexts().size(), 2u);

    // No game running: nothing at all.
    folder.server->quit();
    watch.tick();
    EXPECT_EQ(watch.logTexts().size(), 2u);
}

// The restart request always says why in the log; the watchdog's other
// messages stay behind "Items logs ".
TEST(ItemWatchdog, WithoutItemLogsOnlyTheRestartRequestIsWritten)
{
    GameFolder folder;
    Watch watch(folder, false);
    Engine& e = *watch.engine;
    for (const int count : {241, 241, 5, 1}) {
        folder.setItems(count);
        watch.tick();
        e.fire(e.Timer7);
    }
    EXPECT_TRUE(e.ui.checked(ctl::restartuj));
    EXPECT_EQ(e.server.ItemRestartCount, 1);
    e.ItemCounterAddress = 0;
    watch.tick();
    EXPECT_EQ(watch.logTexts(), std::vector<std::string>{"Items error, need to restart  "})
        << "logged once, and neither the map restart nor the unreadable tick";
    EXPECT_EQ(e.ui.lines(ctl::log).front().color, colors::red);
}

TEST(ItemWatchdog, EachTickFollowsItsBoxes)
{
    GameFolder folder;
    Watch watch(folder);
    Engine& e = *watch.engine;
    e.ui.setChecked(ctl::ranking, true);
    e.Timer13.setEnabled(false);
    watch.tick();
    EXPECT_TRUE(e.Timer13.enabled());
    EXPECT_NE(e.ui.text(ctl::Label6), "") << "the tick runs on";
    // Item control unticked while another path had the timer on: the next
    // tick switches it off, counting once more.
    e.ui.setChecked(ctl::itemchb, false);
    e.ui.setChecked(ctl::ranking, false);
    e.Timer3.setEnabled(true);
    folder.setItems(7);
    watch.tick();
    EXPECT_FALSE(e.Timer3.enabled());
    EXPECT_FALSE(e.Timer13.enabled());
    EXPECT_EQ(e.ui.text(ctl::Label6), "Re-mained 7 weapons to buy   ((compnent=0)");
}

} // namespace
} // namespace vardomir::testing
