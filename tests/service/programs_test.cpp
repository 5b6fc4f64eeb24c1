// The two programs as an operator starts them: what they link, what they say
// about their command lines and a missing display, the lock that lets one
// tool watch a folder, and the service's Xvfb ending with it.

#include <csignal>
#include <filesystem>
#include <thread>

#include <sys/wait.h>

#include <QProcess>
#include <gtest/gtest.h>

#include "engine/text.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/linux_http.h"
#include "platform/linux_launcher.h"
#include "sim/sim_control.h"
#include "tests/support/doubles.h"
#include "tests/support/process_state.h"

namespace vardomir::testing {
namespace {

using namespace std::chrono_literals;

struct Finished {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end (with a deadline) in the test's environment
// changed by env (an empty value removes the variable).
Finished runProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : env) {
        if (value.empty())
            environment.remove(QString::fromStdString(name));
        else
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    process.setProcessEnvironment(environment);
    QStringList list;
    for (const auto& a : args)
        list << QString::fromStdString(a);
    process.start(QString::fromStdString(program), list);
    Finished out;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program << " did not end";
        return out;
    }
    out.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    out.out = process.readAllStandardOutput().toStdString();
    out.err = process.readAllStandardError().toStdString();
    return out;
}

int lineCount(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A game folder for the programs.
struct GameFolder {
    GameFolder() { files::writeAll(dir / "igi2.exe", "x"); }
    TempDir dir;
};

const std::string kService = VARDOMIR_SERVICE_PATH;

TEST(Programs, TheServiceLinksNeitherQtGuiNorQtWidgets)
{
    const Finished elf = runProgram("readelf", {"-d", kService});
    ASSERT_EQ(elf.code, 0) << elf.err;
    std::vector<std::string> needed;
    for (const std::string& line : splitLines(elf.out))
        if (line.find("(NEEDED)") != std::string::npos)
            needed.push_back(line.substr(line.find('[') + 1, line.find(']') - line.find('[') - 1));
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libQt6Core.so.6"), needed.end()) << "read: " << elf.out;
    for (const std::string& library : needed) {
        EXPECT_FALSE(library.starts_with("libQt6Gui")) << library;
        EXPECT_FALSE(library.starts_with("libQt6Widgets")) << library;
        EXPECT_FALSE(library.starts_with("libGL")) << library;
    }
}

TEST(Programs, CommandLineAnswersAndRefusals)
{
    const Finished help = runProgram(kService, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: vardomir-service")) << help.out;
    const Finished version = runProgram(kService, {"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.starts_with("vardomir-service ")) << version.out;

    const Finished unknown = runProgram(kService, {"--frobnicate"});
    EXPECT_NE(unknown.code, 0);
    EXPECT_EQ(unknown.err, "vardomir-service: unknown option --frobnicate (see vardomir-service --help)\n");
    TempDir empty;
    const Finished noGame = runProgram(kService, {"--dir", empty.path().string()});
    EXPECT_NE(noGame.code, 0);
    EXPECT_EQ(lineCount(noGame.err), 1) << noGame.err;
    EXPECT_NE(noGame.err.find("there is no igi2.exe in " + empty.path().string()), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(empty.path())) << "nothing left in a folder that is not the game's";

    // settings through the program: listed, changed, refused.
    GameFolder game;
    const Finished set = runProgram(kService, {"--dir", game.dir.path().string(), "settings", "set", "tkv", "7"});
    EXPECT_EQ(set.code, 0) << set.err;
    EXPECT_EQ(set.out, "tkv=7\n");
    const Finished refused =
        runProgram(kService, {"--dir", game.dir.path().string(), "settings", "set", "ServerPort", "x"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "vardomir-service: The server port is a number from 0 to 65535.\n");
    const Finished list = runProgram(kService, {"--dir", game.dir.path().string(), "settings"});
    EXPECT_EQ(list.code, 0);
    EXPECT_NE(list.out.find("\ntkv=7\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\nServerPort=26003\n"), std::string::npos) << list.out;

#ifdef VARDOMIR_WINDOWS_PATH
    const std::string windows = VARDOMIR_WINDOWS_PATH;
    EXPECT_EQ(runProgram(windows, {"--version"}).code, 0);
    const Finished windowsHelp = runProgram(windows, {"--help"});
    EXPECT_EQ(windowsHelp.code, 0);
    EXPECT_TRUE(windowsHelp.out.starts_with("Usage: vardomir ")) << windowsHelp.out;
    const Finished windowsUnknown = runProgram(windows, {"--manual"});
    EXPECT_NE(windowsUnknown.code, 0);
    EXPECT_EQ(lineCount(windowsUnknown.err), 1) << windowsUnknown.err;
    // No display: one line and code 1, never Qt's abort.
    const Finished noDisplay = runProgram(windows, {"--dir", game.dir.path().string()},
                                          {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(noDisplay.code, 1);
    EXPECT_EQ(noDisplay.err, "vardomir: no display to show the windows on (DISPLAY and WAYLAND_DISPLAY are not set); "
                             "on a host without one, run vardomir-service\n");
    EXPECT_FALSE(files::exists(game.dir / FolderLock::kFileName)) << "said before anything else";
#endif
}

// The demo set-up as built links the simulator of the build tree; copied into
// an installed layout (bin/, libexec/vardomir/, share/vardomir/) it links the
// simulator and copies the weapons template installed beside it.
TEST(Programs, DemoSetupUsesTheSimulatorOfItsOwnInstallation)
{
    TempDir dir;
    const auto prefix = dir / "usr";
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "libexec/vardomir");
    std::filesystem::create_directories(prefix / "share/vardomir");
    const auto installed = prefix / "bin/vardomir-demo-setup";
    std::filesystem::copy_file(VARDOMIR_DEMO_SETUP_PATH, installed);
    ASSERT_TRUE(files::writeAll(prefix / "libexec/vardomir/igi2sim", "installed simulator\n"));
    ASSERT_TRUE(files::writeAll(prefix / "share/vardomir/conf.cfg", "installed template\n"));

    struct Case {
        const char* name;
        std::string program;
        std::filesystem::path simulator;
        std::filesystem::path weaponTemplate;
    };
    const Case cases[] = {
        {"built", VARDOMIR_DEMO_SETUP_PATH, VARDOMIR_SIM_PATH, VARDOMIR_WEAPON_TEMPLATE_SOURCE},
        {"installed", installed.string(), prefix / "libexec/vardomir/igi2sim", prefix / "share/vardomir/conf.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = dir / (std::string("demo-") + c.name);
        const Finished setup = runProgram(c.program, {folder.string()});
        ASSERT_EQ(setup.code, 0) << setup.err;
        std::error_code ec;
        EXPECT_EQ(std::filesystem::read_symlink(folder / "igi2.exe", ec), c.simulator);
        const auto conf = files::readAll(folder / "conf.cfg");
        ASSERT_TRUE(conf);
        EXPECT_TRUE(conf == files::readAll(c.weaponTemplate)) << "conf.cfg is not a copy of " << c.weaponTemplate;
    }
}

TEST(Programs, OneToolPerFolder)
{
    GameFolder game;
    const std::string folder = game.dir.path().string();
    {
        auto held = FolderLock::take(game.dir.path());
        ASSERT_TRUE(held.lock) << held.error;
        const std::string refusal =
            "another Vardomir (process " + std::to_string(::getpid()) + ") watches " + folder + "; only one tool";
        const Finished service = runProgram(kService, {"--dir", folder, "--manual"});
        EXPECT_EQ(service.code, 1);
        EXPECT_EQ(lineCount(service.err), 1) << service.err;
        EXPECT_NE(service.err.find(refusal), std::string::npos) << service.err;
        // The settings cannot change under a running tool: it would write its own over them.
        const Finished set = runProgram(kService, {"--dir", folder, "settings", "set", "tkv", "3"});
        EXPECT_EQ(set.code, 1);
        EXPECT_NE(set.err.find(refusal), std::string::npos) << set.err;
        EXPECT_FALSE(files::exists(game.dir / "settingona.ini"));
#ifdef VARDOMIR_WINDOWS_PATH
        const Finished windows = runProgram(VARDOMIR_WINDOWS_PATH, {"--dir", folder});
        EXPECT_EQ(windows.code, 1);
        EXPECT_NE(windows.err.find(refusal), std::string::npos) << windows.err;
#endif
    }

    // A service holds it; killed, it lets go.
    const pid_t holder = sim::spawnProcess(game.dir.path(), {kService, "--dir", folder, "--manual", "--web", ""},
                                           {{"DISPLAY", ":1999"}}, game.dir / "service.err");
    EXPECT_TRUE(waitUntil([&] { return FolderLock::holder(game.dir.path()) == holder; }))
        << files::readAll(game.dir / "service.err").value_or("");
    auto refused = FolderLock::take(game.dir.path());
    EXPECT_FALSE(refused.lock);
    EXPECT_EQ(refused.holder, holder);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    auto taken = FolderLock::take(game.dir.path());
    EXPECT_TRUE(taken.lock) << "released by the kernel";
    EXPECT_EQ(files::readAll(game.dir / FolderLock::kFileName), std::to_string(::getpid()) + "\n");
}

TEST(Programs, TheServiceServesMetricsToItsAllowList)
{
    GameFolder game;
    files::writeAll(game.dir / "vardomir.conf",
                    "MetricsAllowList=nonsense 127.0.0.1\nPanelPort=0\nWebListen=127.0.0.1:0\n");
    const pid_t service = sim::spawnProcess(game.dir.path(), {kService, "--dir", game.dir.path().string(), "--manual"},
                                            {{"DISPLAY", ":1999"}}, game.dir / "service.err");
    const std::string marker = "Web view: http://127.0.0.1:";
    std::string err;
    waitUntil([&] {
        err = files::readAll(game.dir / "service.err").value_or("");
        const auto at = err.find(marker);
        return (at != std::string::npos && err.find("/?", at) != std::string::npos) || processGone(service);
    });
    const auto at = err.find(marker);
    EXPECT_NE(at, std::string::npos) << err;
    if (at != std::string::npos) {
        EXPECT_NE(err.find("vardomir-service: MetricsAllowList: nonsense is not an address or an address range; "
                           "left out\n"),
                  std::string::npos)
            << err;
        const auto from = at + marker.size();
        HttpRequest request;
        request.url = "http://127.0.0.1:" + err.substr(from, err.find("/?", from) - from) + "/metrics";
        try {
            const HttpResponse metrics = LinuxHttpClient().get(request);
            EXPECT_EQ(metrics.status, 200);
            EXPECT_NE(metrics.body.find("\nvardomir_polls_total 0\n"), std::string::npos) << metrics.body;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "refused from an address of the list: " << error.what();
        }
    }
    ::kill(service, SIGKILL);
    ::waitpid(service, nullptr, 0);
}

TEST(Programs, TheServicesXvfbEndsWithItWhenItIsKilled)
{
    if (!LinuxProgramLauncher().locate("Xvfb", {}, std::nullopt))
        GTEST_SKIP() << "Xvfb is not installed";
    GameFolder game;
    const pid_t service =
        sim::spawnProcess(game.dir.path(), {kService, "--dir", game.dir.path().string(), "--manual", "--web", ""},
                          {{"DISPLAY", ""}}, game.dir / "service.err");
    std::string err;
    const std::string marker = "an Xvfb of the service's own (process ";
    ASSERT_TRUE(waitUntil([&] {
        err = files::readAll(game.dir / "service.err").value_or("");
        return err.find(marker) != std::string::npos && err.find(')', err.find(marker)) != std::string::npos;
    })) << err;
    const pid_t xvfb = std::stoi(err.substr(err.find(marker) + marker.size()));
    EXPECT_FALSE(processGone(xvfb));
    const std::string display = err.substr(err.find("the game's display is ") + 22);
    EXPECT_TRUE(display.starts_with(":")) << err;
    const std::string command = files::readAll("/proc/" + std::to_string(xvfb) + "/cmdline").value_or("");
    EXPECT_NE(command.find(std::string("-displayfd\0", 11)), std::string::npos);
    EXPECT_NE(command.find(std::string("1280x1024x24\0", 13)), std::string::npos);
    EXPECT_NE(command.find(std::string("-nolisten\0tcp\0", 14)), std::string::npos);

    ::kill(service, SIGKILL);
    ::waitpid(service, nullptr, 0);
    EXPECT_TRUE(waitUntil([&] { return processGone(xvfb); })) << "Xvfb outlived the service";
}

} // namespace
} // namespace vardomir::testing
