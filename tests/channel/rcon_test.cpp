// The rcon channel against the simulated game server over loopback.

#include <iostream>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "channel/rcon.h"
#include "engine/engine_host.h"
#include "sim/sim_control.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

using sim::SimConfig;
using sim::SimServer;

// An engine speaking real UDP to a simulated server of its own.
struct SimRig : Rig {
    // The server is built after the Rig base, so dir already exists for its folder.
    SimServer server;
    explicit SimRig(SimConfig config, std::string toolPassword = "secret")
        : Rig(true, Network::Loopback), server(startServer(dir / "server", std::move(config)))
    {
        // The tool's password defaults to the server's default "secret"; the refusal tests pass
        // "wrong".
        load(SettingsRecord{.ServerIP = "127.0.0.1", .ServerPort = server.port(), .RconPassword = toolPassword});
    }
    static SimServer startServer(const std::filesystem::path& folder, SimConfig config)
    {
        std::filesystem::create_directory(folder);
        // A config without a password gets "secret".
        if (!config.password)
            config.password = "secret";
        return SimServer::start(folder, config);
    }
};

TEST(RconFraming, ReplyTextAndTheEndOfAnExchange)
{
    EXPECT_EQ(rcon::commandDatagram("sv kick 3"), "/sv kick 3");
    // Each letter outside ASCII becomes '?': the first three letters of "żółw" each give '?', and
    // 'w' stays.
    EXPECT_EQ(rcon::commandDatagram("say żółw"), "/say ???w");
    EXPECT_EQ(rcon::replyText(replyDatagram("abc")), "abc");
    // A datagram of only the 24 header bytes, or a shorter one such as 10 bytes, yields no text.
    EXPECT_EQ(rcon::replyText(std::string(24, 'h')), "");
    EXPECT_EQ(rcon::replyText(std::string(10, 'h')), "");
    // A NUL ends the text.
    EXPECT_EQ(rcon::replyText(replyDatagram(std::string("ab\0cd", 5))), "ab");
    // Text is read only from the first 1000 bytes, so 2000 'x' give 1000 - 24 = 976.
    EXPECT_EQ(rcon::replyText(replyDatagram(std::string(2000, 'x'))), std::string(1000 - 24, 'x'))
        << "a datagram is cut to the 1000-byte area";
    // No datagram, an empty one, or one starting with NUL ends the exchange. A reply datagram with
    // empty text does not.
    EXPECT_TRUE(rcon::endsExchange(std::nullopt));
    EXPECT_TRUE(rcon::endsExchange(std::string()));
    EXPECT_TRUE(rcon::endsExchange(std::string("\0abc", 4)));
    EXPECT_FALSE(rcon::endsExchange(replyDatagram("")));
}

TEST(Rcon, RepliesAreJoinedWithoutThePasswordAcknowledgement)
{
    SimConfig config;
    config.replies = {{"sv two", {"abc", "def"}}, {"sv empty", {""}}, {"sv none", {}}};
    SimRig rig(config);
    Engine& e = *rig.engine;
    EXPECT_EQ(e.rcon.SendCommandWithReply("sv two"), "abcdef");
    EXPECT_EQ(e.rcon.SendCommandWithReply("sv empty"), "") << "a 24-byte datagram carries no text";
    EXPECT_EQ(e.rcon.SendCommandWithReply("sv none"), "");
    e.rcon.SendCommand("say żółw");
    const auto journal = rig.server.journal();
    // Each call sends the password and then the command, so the three replied commands fill
    // entries 0 to 5, and the say command is at index 7.
    ASSERT_GE(journal.size(), 8u);
    EXPECT_EQ(journal[0], "/secret");
    EXPECT_EQ(journal[1], "/sv two");
    EXPECT_EQ(journal[7], "/say ???w") << "a letter outside ASCII is sent as ?";
}

TEST(Rcon, ASilentServerGivesAnEmptyReply)
{
    SimConfig config;
    config.silent = true;
    SimRig rig(config);
    // Silence yields an empty reply, and only the password and command reach the server.
    EXPECT_EQ(rig.engine->rcon.SendCommandWithReply("sv listmaps"), "");
    EXPECT_EQ(rig.server.journal(), (std::vector<std::string>{"/secret", "/sv listmaps"}));
}

TEST(Rcon, RepliesFromAnotherPortAreIgnored)
{
    SimConfig config;
    config.foreignReplies = true;
    config.replies = {{"sv two", {"abc", "def"}}};
    SimRig rig(config);
    // Replies coming from another port are dropped, so the reply is empty.
    EXPECT_EQ(rig.engine->rcon.SendCommandWithReply("sv two"), "");
    EXPECT_EQ(rig.server.journal().size(), 2u) << "the server did get both datagrams";
}

TEST(Rcon, VerifyAcceptsGrantedOrAuthorized)
{
    for (const char* answer : {"Rcon access granted", "  you are authorized\n"}) {
        SimConfig config;
        config.grantedText = answer;
        SimRig rig(config);
        rig.engine->rcon.VerifyRcon();
        // Either answer text is accepted and logged in green, with no dialog.
        EXPECT_EQ(rig.logTexts().back(), "Rcon is valid!  ");
        EXPECT_EQ(rig.engine->ui.lines("Form1.log").back().color, colors::green);
        EXPECT_TRUE(rig.dialogs.shown.empty());
    }
}

TEST(Rcon, VerifyEndsTheProgramOnARefusal)
{
    SimRig rig(SimConfig{}, "wrong");
    // A refusal throws ProgramExit out of run, after the log line and one error box.
    EXPECT_THROW(rig.engine->run([&] { rig.engine->rcon.VerifyRcon(); }), ProgramExit);
    EXPECT_EQ(rig.logTexts().back(),
              "Rcon  is not valid!! Re-enter the Rcon in configuration file, then restart program !");
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].title, "Fatal Error!");
    EXPECT_EQ(rig.dialogs.shown[0].icon, MessageIcon::Error);
}

TEST(Rcon, VerifyTellsSilenceApartFromARefusal)
{
    // A server that is not up yet says nothing about the password.
    SimConfig config;
    config.silent = true;
    SimRig rig(config, "wrong");
    const auto logged = rig.logTexts().size();
    // Silence returns None with no log line, no box and no ending.
    EXPECT_EQ(rig.engine->rcon.VerifyRcon(), RconAnswer::None);
    EXPECT_EQ(rig.logTexts().size(), logged);
    EXPECT_TRUE(rig.dialogs.shown.empty());
    EXPECT_FALSE(rig.engine->ending());
}

TEST(RconDeathTest, ARefusedPasswordEndsTheProcessWithCodeOneAfterTheBox)
{
    // In the threadsafe style, the child process re-runs the test from the start rather than
    // forking this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SimRig rig(SimConfig{}, "wrong");
            EngineHost host(rig.platform, {rig.dir.path()}, nullptr);
            QObject::connect(&host, &EngineHost::exitRequested, qApp, [&](int code) {
                // Each box's text is printed to stderr so the death test can match it, and then
                // the event loop exits with the requested code.
                for (const auto& box : rig.dialogs.shown)
                    std::cerr << "box: " << box.text << "\n";
                QCoreApplication::exit(code);
            });
            host.start();
            host.post([](Engine& e) {
                // Loading the settings and running the server on the engine's thread must end in
                // exit code 1 with the refusal box.
                e.settings.LoadSettings();
                e.server.RunServer(false);
            });
            const int code = QCoreApplication::exec();
            std::exit(code);
        },
        ::testing::ExitedWithCode(1), "box: Rcon is not valid!! Re-enter the rcon");
}

} // namespace
} // namespace vardomir::testing
