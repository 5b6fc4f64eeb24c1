// The vardomir program itself, started as the operator starts it, in a game
// folder of its own with the simulated server running, ended by the signals
// of a service stop, a logout and Ctrl-C.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/stop_signals.h"
#include "shell/settings_record.h"
#include "shell/tool_settings.h"
#include "sim/sim_control.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

using namespace std::chrono_literals;

// True when nothing holds the UDP port on any local address.
bool portFree(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return free;
}

// A game folder: the simulated server as its igi2.exe, running, and the
// tool's settings pointing at it, with the admin-panel service on a port of
// the test's own that answers 127.0.0.1.
class GameFolder : public ::testing::Test {
protected:
    GameFolder()
    {
        std::filesystem::create_symlink(VARDOMIR_SIM_PATH, dir / "igi2.exe");
        sim::SimConfig config;
        config.port = sim::freeUdpPort();
        config.password = "pw";
        sim::SimLaunch launch;
        launch.binary = dir / "igi2.exe";
        server.emplace(sim::SimServer::start(dir.path(), config, launch));
        panelPort = sim::freeUdpPort();
        files::writeAll(dir / kToolSettingsFile,
                        "PanelPort=" + std::to_string(panelPort) + "\nPanelAllowList=127.0.0.1\n");
        // Values the settings window cannot hold: loading them changes them,
        // so what the program holds differs from the file until it saves.
        written = {
            .ServerIP = "127.0.0.1", .ServerPort = config.port, .RconPassword = "pw", .interwal = 0, .tkv = 0, .zv = 0};
        files::writeAll(dir / "settingona.ini", encodeSettingsRecord(written));
    }
    ~GameFolder() override
    {
        if (program > 0 && !exited) {
            ::kill(program, SIGKILL);
            ::waitpid(program, nullptr, 0);
        }
        if (server && server->running())
            server->quit();
    }

    // Starts the program and waits until it has loaded its settings: the
    // admin panel then answers with the password from the file.
    void start()
    {
        program = sim::spawnProcess(dir.path(), {VARDOMIR_PROGRAM}, {}, dir / "vardomir.err");
        exited = false;
        sim::LoopbackSocket panel;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline && !ended(0ms)) {
            panel.sendTo(panelPort, "//status//");
            if (const auto reply = panel.receive(100ms); reply && reply->bytes == "pw")
                return;
        }
        FAIL() << "the program did not come up: " << files::readAll(dir / "vardomir.err").value_or("");
    }

    // Whether the program has ended within limit; its wait status in status.
    bool ended(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            if (::waitpid(program, &status, WNOHANG) == program) {
                exited = true;
                return true;
            }
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    std::string settingsBytes() const { return files::readAll(dir / "settingona.ini").value_or("<missing>"); }

    // The game server still runs and answers.
    void expectServerRunning()
    {
        ASSERT_TRUE(server->running());
        sim::LoopbackSocket client;
        client.sendTo(server->port(), "\\status\\");
        EXPECT_TRUE(client.receive(2s).has_value()) << "the game server answers";
    }

    TempDir dir;
    std::optional<sim::SimServer> server;
    std::uint16_t panelPort = 0;
    SettingsRecord written;
    pid_t program = -1;
    bool exited = false;
    int status = 0;
};

using ProgramSignals = GameFolder;

TEST_F(ProgramSignals, EachStopSignalEndsItAsAConfirmedCloseWithCodeZero)
{
    SettingsRecord saved = written;
    saved.interwal = 1;
    saved.tkv = 1;
    saved.zv = 1;
    for (const int sig : kStopSignals) {
        SCOPED_TRACE(sig);
        files::writeAll(dir / "settingona.ini", encodeSettingsRecord(written));
        start();
        ASSERT_FALSE(portFree(panelPort));
        ASSERT_EQ(::kill(program, sig), 0);
        ASSERT_TRUE(ended(30s)) << "the program goes on after the signal";
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(settingsBytes(), encodeSettingsRecord(saved)) << "the settings were saved";
        EXPECT_TRUE(portFree(panelPort));
        expectServerRunning();
    }
}

TEST_F(ProgramSignals, ASecondSignalWhileItEndsEndsItAtOnce)
{
    start();
    // Both signals wait while the program is stopped and come together when
    // it goes on: the second comes before the ending has done anything.
    ASSERT_EQ(::kill(program, SIGSTOP), 0);
    ::kill(program, SIGTERM);
    ::kill(program, SIGINT);
    ::kill(program, SIGCONT);
    ASSERT_TRUE(ended(30s));
    ASSERT_TRUE(WIFSIGNALED(status)) << "ended with code " << WEXITSTATUS(status);
    EXPECT_TRUE(WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGINT) << WTERMSIG(status);
    EXPECT_EQ(settingsBytes(), encodeSettingsRecord(written)) << "not saved: it did not wait for the ending";
    expectServerRunning();
}

} // namespace
} // namespace vardomir::testing
