// The game under Wine, end to end. A small Windows program standing in for
// igi2.exe (a window titled "IGI2 - Covert Strike", the remote console and
// the status query on its port, an item table behind a global whose address
// its image carries beside the item message) is launched by the tool through
// its launch command under Xvfb with openbox: the tool finds its window and
// its Linux process, minimises the window and accepts the password; the item
// counter the tool located in the file leads the watchdog to the right count
// in the game's memory, and a map restart refills it; then the program
// crashes, Wine's debugger holds it and its port with a dialog, and the
// tool's crash recovery relaunches a server that gets its port back.
//
// The test starts its own display and uses a Wine prefix of its own in the
// build folder, so it touches no other server. Where Wine cannot run the
// stand-in (no Wine, no Xvfb or openbox, no MinGW at build time, a kernel
// without 32-bit programs and no 64-bit Wine), it is skipped and says why.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "platform/files.h"
#include "platform/linux_game_process.h"
#include "platform/linux_launcher.h"
#include "sim/sim_control.h"
#include "supervision/server_control.h"
#include "tests/support/doubles.h"
#include "tests/support/x_display.h"

namespace vardomir::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kTitle = "IGI2 - Covert Strike";
const std::string kPassword = "wine pw";

// Polls until done() holds; false at the deadline.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::optional<fs::path> program(const std::string& name)
{
    return LinuxProgramLauncher().locate(name, fs::current_path(), std::nullopt);
}

// Runs a program to its end (at most limit) with its error output in a file;
// its exit code, or -1 when it was killed or ran too long.
int runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const fs::path& folder, const fs::path& errors, std::chrono::seconds limit)
{
    const pid_t pid = sim::spawnProcess(folder, argv, env, errors);
    int status = 0;
    const bool ended = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The live processes whose current folder is folder and whose name is comm.
std::vector<pid_t> processesNamed(const std::string& comm, const fs::path& folder)
{
    std::vector<pid_t> found;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code cwdError;
        const auto comm0 = files::readAll(it->path() / "comm").value_or("");
        if (comm0 == comm + "\n" && fs::canonical(it->path() / "cwd", cwdError) == folder)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// True when nothing holds the UDP port on 127.0.0.1 any more.
bool portFree(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return free;
}

// True when the server on port answers the status query.
bool answers(std::uint16_t port)
{
    sim::LoopbackSocket socket;
    socket.sendTo(port, "\\status\\");
    return socket.receive(std::chrono::milliseconds(200)).has_value();
}

// How this machine runs the stand-in: the launch command, the prefix and
// the stand-in build.
struct WineWay {
    std::string launchCommand;
    // The environment that launchCommand sets.
    std::map<std::string, std::string> env;
    fs::path prefix;
    fs::path standin;
    std::string what;
    double coldSeconds = 0;
};

// Tries the 32-bit stand-in through "wine", then the 64-bit one through
// Wine's 64-bit loader. Each try runs the stand-in once with --probe in the
// test's own prefix (which a first run creates). notes receives why a way
// did not work.
std::optional<WineWay> findWineWay(const fs::path& folder, std::string& notes)
{
    struct Try {
        std::string what;
        std::string standin;
        std::optional<fs::path> loader;
        std::string prefix;
    };
    const Try tries[] = {
        {"32-bit stand-in through wine", VARDOMIR_STANDIN32, program("wine"), "wine-prefix-32"},
        {"64-bit stand-in through Wine's 64-bit loader", VARDOMIR_STANDIN64,
         fs::exists("/usr/lib/wine/wine64") ? std::optional<fs::path>("/usr/lib/wine/wine64") : program("wine64"),
         "wine-prefix-64"},
    };
    for (const auto& t : tries) {
        if (t.standin.empty() || !fs::exists(t.standin)) {
            notes += t.what + ": not built (no MinGW cross compiler when the build was configured); ";
            continue;
        }
        if (!t.loader) {
            notes += t.what + ": Wine is not installed; ";
            continue;
        }
        const fs::path prefix = fs::path(VARDOMIR_WINE_PREFIXES) / t.prefix;
        std::map<std::string, std::string> env = {{"WINEPREFIX", prefix.string()}, {"WINEDEBUG", "-all"}};
        std::string command = "env " + shellQuote("WINEPREFIX=" + prefix.string()) + " WINEDEBUG=-all ";
        if (t.prefix.ends_with("64")) {
            env["WINELOADER"] = t.loader->string();
            command += "WINELOADER=" + shellQuote(t.loader->string()) + " ";
        }
        command += shellQuote(t.loader->string());
        // A server of the prefix left over by an earlier run ends first.
        if (const auto wineserver = program("wineserver"))
            runProgram({wineserver->string(), "-k"}, env, folder, folder / "wineserver.err", std::chrono::seconds(20));
        const fs::path probe = folder / "probe.exe";
        fs::copy_file(t.standin, probe, fs::copy_options::overwrite_existing);
        const auto start = Clock::now();
        const fs::path errors = folder / ("probe-" + t.prefix + ".err");
        const int code =
            runProgram({t.loader->string(), probe.string(), "--probe"}, env, folder, errors, std::chrono::seconds(150));
        const double seconds = secondsSince(start);
        if (code == 0)
            return WineWay{command, env, prefix, t.standin, t.what, seconds};
        std::string why = files::readAll(errors).value_or("");
        if (why.size() > 300)
            why = why.substr(0, 300) + "...";
        while (!why.empty() && std::isspace(static_cast<unsigned char>(why.back())))
            why.pop_back();
        notes += t.what + ": exit code " + std::to_string(code) + " (" + why + "); ";
    }
    return std::nullopt;
}

class WineEndToEnd : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Our prefix's server and every program of it end with the test.
        const auto wineserver = program("wineserver");
        if (way_ && wineserver)
            runProgram({wineserver->string(), "-k"}, way_->env, work_.path(), work_ / "wineserver.err",
                       std::chrono::seconds(20));
    }

    TempDir work_;
    std::optional<WineWay> way_;
};

TEST_F(WineEndToEnd, LaunchFindMinimiseCrashUnderTheDebuggerAndRecover)
{
    const auto started = Clock::now();
    TestDisplay display;
    if (const std::string why = display.start(work_.path()); !why.empty())
        GTEST_SKIP() << "Wine end-to-end test skipped: " << why
                     << " (bash scripts/setup.sh winetest installs what it needs)";
    std::string notes;
    way_ = findWineWay(work_.path(), notes);
    if (!way_)
        GTEST_SKIP() << "Wine end-to-end test skipped: this machine cannot run the stand-in under Wine: " << notes;
    std::cout << "[ wine     ] " << way_->what << "; probe in the test's prefix: " << way_->coldSeconds << " s"
              << (notes.empty() ? "" : "; not used: " + notes) << std::endl;

    // The game folder, with a blank in its name.
    const fs::path dir = work_ / "Covert Strike PC";
    fs::create_directory(dir);
    fs::copy_file(way_->standin, dir / "igi2.exe");
    const std::uint16_t port = sim::freeUdpPort();
    files::writeAll(dir / "standin.cfg",
                    "port=" + std::to_string(port) + "\npassword=" + kPassword + "\nhostname=Wine\n");
    files::writeAll(dir / "settingona.ini",
                    encodeSettingsRecord({.ServerIP = "127.0.0.1", .ServerPort = port, .RconPassword = kPassword}));

    FakeClock clock;
    FakeSleeper sleeper;
    LinuxUdpClient udp;
    NoUdpServer udpServer;
    NoHttp http;
    LinuxProgramLauncher launcher;
    LinuxGameProcess game(dir);
    ScriptedDialogs dialogs;
    Platform platform{clock, sleeper, udp, udpServer, http, launcher, game, dialogs};
    Engine engine(platform, {dir});
    engine.start();
    engine.run([&] { engine.shell.FormShow(); });
    engine.settings.tool.LaunchCommand = way_->launchCommand;

    // The ten seconds after a launch: as long as the server needs to answer
    // and show its window, at most a minute.
    std::vector<double> startSeconds;
    sleeper.onSleep = [&](int) {
        const auto launched = Clock::now();
        const bool up = waitFor([&] { return answers(port) && display.window(kTitle); }, std::chrono::seconds(60));
        startSeconds.push_back(secondsSince(launched));
        EXPECT_TRUE(up) << "the stand-in did not come up; its output:\n"
                        << files::readAll(dir / "logs" / "server-output.log").value_or("");
    };
    const auto logged = [&](const std::string& text) {
        for (const auto& line : engine.ui.lines(ctl::log))
            if (line.text.ends_with(" " + text))
                return true;
        return false;
    };

    // Launch: window and Linux process found, window minimised, password accepted.
    engine.dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button1)});
    ASSERT_TRUE(logged("Rcon is valid!  ")) << "the password check";
    ASSERT_TRUE(engine.Timer1.enabled());
    EXPECT_TRUE(logged("Minimize server window   "));
    const auto first = game.find(kTitle, "igi2.exe");
    ASSERT_TRUE(first) << "the game's Linux process";
    EXPECT_EQ(files::readAll(fs::path("/proc") / std::to_string(*first) / "comm"), "igi2.exe\n");
    EXPECT_EQ(fs::canonical(fs::path("/proc") / std::to_string(*first) / "cwd"), dir);
    const auto window = display.window(kTitle);
    ASSERT_TRUE(window);
    EXPECT_EQ(display.pid(*window), *first);
    EXPECT_TRUE(waitFor([&] { return display.state(*window) == 3; }, std::chrono::seconds(10)))
        << "the window is iconic (minimised)";

    engine.fire(engine.Timer1);
    EXPECT_EQ(engine.ui.text(ctl::lproby), "[=====]");
    EXPECT_EQ(engine.ui.text(ctl::nazwa), "Wine");

    // Items: the counter located in the stand-in's file at start is the
    // global it reports, and the watchdog reads the count from its memory.
    char global[32];
    // Its standard output is a Windows program's text: lines end CR LF.
    std::snprintf(global, sizeof global, "item global at 0x%x\r\n", engine.ItemCounterAddress);
    EXPECT_NE(engine.ItemCounterAddress, 0u);
    EXPECT_TRUE(waitFor(
        [&] {
            return files::readAll(dir / "logs" / "server-output.log").value_or("").find(global) != std::string::npos;
        },
        std::chrono::seconds(10)))
        << "the stand-in reports its global elsewhere than " << global;
    ASSERT_TRUE(engine.Timer3.enabled()) << "the launch starts the item watchdog";
    const auto remained = [&](int count) {
        return "Re-mained " + std::to_string(count) + " weapons to buy   ((compnent=0)";
    };
    engine.fire(engine.Timer3);
    EXPECT_EQ(engine.ui.text(ctl::Label6), remained(40));
    engine.run([&] { engine.rcon.SendCommand("sv items 17"); });
    engine.fire(engine.Timer3);
    EXPECT_EQ(engine.ui.text(ctl::Label6), remained(17));
    engine.run([&] { engine.rcon.SendCommand("sv items 1"); });
    engine.fire(engine.Timer3);
    EXPECT_EQ(engine.server.ItemRestartCount, 1) << "one item left restarts the map";
    engine.fire(engine.Timer7);
    engine.fire(engine.Timer3);
    EXPECT_EQ(engine.ui.text(ctl::Label6), remained(40)) << "the map restart refilled the table";

    // The crash: Wine's debugger holds the dead game, and its port, with a dialog.
    engine.run([&] { engine.rcon.SendCommand("sv crash"); });
    ASSERT_TRUE(waitFor([&] { return !processesNamed("winedbg", dir).empty(); }, std::chrono::seconds(30)))
        << "Wine's debugger did not start";
    EXPECT_TRUE(waitFor([&] { return display.window("Program Error").has_value(); }, std::chrono::seconds(20)))
        << "the debugger's dialog";
    EXPECT_FALSE(portFree(port)) << "the port stays taken while the debugger runs";

    // Five silent polls make a crash; one recovery gets the port back.
    for (int i = 0; i < 5; ++i)
        engine.fire(engine.Timer1);
    EXPECT_EQ(engine.monitor.CrashCount, 1);
    EXPECT_TRUE(logged("Closing Wine's crash debugger of the old server"));
    EXPECT_TRUE(processesNamed("winedbg", dir).empty());
    const auto second = game.find(kTitle, "igi2.exe");
    ASSERT_TRUE(second) << "the relaunched server";
    EXPECT_NE(*second, *first);
    engine.fire(engine.Timer1);
    EXPECT_EQ(engine.ui.text(ctl::lproby), "[=====]") << "the relaunched server answers on its port";
    EXPECT_EQ(engine.monitor.CrashCount, 1);
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();

    // What the game and Wine printed is in the output log.
    const std::string output = files::readAll(dir / "logs" / "server-output.log").value_or("");
    EXPECT_NE(output.find("igi2 stand-in: crashing on request"), std::string::npos) << output;
    EXPECT_NE(output.find("starting debugger"), std::string::npos) << output;

    // The end: the tool ends the server and the port is free.
    EXPECT_TRUE(game.terminate(*second));
    EXPECT_TRUE(waitFor([&] { return portFree(port); }, std::chrono::seconds(10)));
    ASSERT_EQ(startSeconds.size(), 2u);
    std::cout << "[ wine     ] server up after the launch: " << startSeconds[0]
              << " s; after the recovery: " << startSeconds[1] << " s; whole test: " << secondsSince(started) << " s"
              << std::endl;
}

} // namespace
} // namespace vardomir::testing
