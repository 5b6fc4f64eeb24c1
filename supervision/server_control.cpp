#include "supervision/server_control.h"

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"
#include "platform/files.h"

namespace vardomir {

namespace {
constexpr const char* kWindowTitle = "IGI2 - Covert Strike";
constexpr const char* kServerExe = "igi2.exe";
constexpr int kLaunchSettleMs = 10000;
} // namespace

std::vector<std::string> serverLaunchCommand(const std::string& exePath, bool windowsProgram,
                                             const std::string& launchCommand)
{
    std::vector<std::string> argv;
    if (windowsProgram) {
        std::string word;
        for (const char c : launchCommand) {
            if (static_cast<unsigned char>(c) <= ' ') {
                if (!word.empty())
                    argv.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        if (!word.empty())
            argv.push_back(word);
        if (argv.empty())
            argv.emplace_back("wine");
    }
    argv.push_back(exePath);
    for (const char* p : {"serverdedicated", "level3", "window", "quite"})
        argv.emplace_back(p);
    return argv;
}

std::string runningTimeText(std::int64_t ms)
{
    std::int64_t t = ms / 1000;
    const char* unit = " sec.";
    if (t > 60) {
        t /= 60;
        unit = " min.";
        if (t > 60) {
            t /= 60;
            unit = " hour.";
        }
    }
    return "Program is running from: " + std::to_string(t) + unit;
}

ServerControl::ServerControl(Engine& engine) : e_(engine) {}

void ServerControl::connect()
{
    using K = UiEvent::Kind;
    e_.on(ctl::Button1, K::Click, [this](const UiEvent&) { Button1Click(); });
    e_.on(ctl::Button2, K::Click, [this](const UiEvent&) { Button2Click(); });
}

void ServerControl::StartServer()
{
    e_.LogOffset = 0;
    e_.players.ResetPlayerSlots();

    GameProcess& game = e_.platform.game;
    if (const auto pid = game.find(kWindowTitle, kServerExe)) {
        e_.AddLog("Closing server", colors::teal);
        if (!game.terminate(*pid))
            e_.AddLog("The old server (process " + std::to_string(*pid) + ") could not be ended", colors::red);
    }

    e_.AddLog("Running server on the port : " + std::to_string(e_.settings.ServerPort), colors::blue);
    const auto exe = e_.file(kServerExe);
    const auto head = files::readAll(exe).value_or("").substr(0, 2);
    const auto argv = serverLaunchCommand(exe.string(), head == "MZ", e_.settings.tool.LaunchCommand);
    if (!e_.platform.launcher.launch(argv, e_.options.workDir))
        e_.AddLog("Could not start " + argv.front(), colors::red);
    e_.AddLog(" quite", colors::blue);

    e_.platform.sleeper.sleepMs(kLaunchSettleMs);

    if (game.minimiseWindow(kWindowTitle))
        e_.AddLog("Minimize server window   ", colors::blue);
}

void ServerControl::RunServer(bool askFirst)
{
    e_.Timer3.setEnabled(e_.ui.checked(ctl::itemchb));
    e_.Timer12.setEnabled(true);
    if (!askFirst) {
        launchAndWatch();
        return;
    }
    // The watch goes on while the question is open; the answer runs the rest.
    e_.ask(Question::message("Are you sure to restart server ?", "Are you sure?", MessageIcon::Warning,
                             MessageButtons::YesNo),
           [this](const Answer& answer) {
               if (!answer.yes()) {
                   ServerLaunched = true;
                   return;
               }
               e_.ui.setText(ctl::Button1, "Restart  server ");
               launchAndWatch();
           });
}

void ServerControl::launchAndWatch()
{
    StartServer();
    e_.rcon.VerifyRcon();
    e_.Timer1.setEnabled(true);
    if (e_.ui.checked(ctl::plik))
        e_.Timer4.setEnabled(true);
    ServerLaunched = true;
}

void ServerControl::Button1Click()
{
    RunServer(ServerLaunched);
}

void ServerControl::Button2Click()
{
    e_.Timer3.setEnabled(e_.ui.checked(ctl::itemchb));
    if (e_.Timer1.enabled()) {
        e_.Timer12.setEnabled(false);
        e_.Timer4.setEnabled(false);
        e_.Timer1.setEnabled(false);
        e_.AddLog("Stops server controls, Server is still running  !", colors::red);
    } else {
        e_.Timer12.setEnabled(true);
        e_.Timer1.setEnabled(true);
        e_.Timer4.setEnabled(e_.ui.checked(ctl::plik));
        e_.AddLog("Resuming controls...", colors::green);
    }
}

void ServerControl::Timer8Timer()
{
    e_.ui.setText(ctl::Label4, runningTimeText(e_.platform.clock.msSinceStart()));
    e_.ui.setText(ctl::Label5, "Restarts  by  items : " + std::to_string(ItemRestartCount));
}

} // namespace vardomir
