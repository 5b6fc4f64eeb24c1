#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vardomir {

class Engine;

// The argument vector that launches the game server file: a Windows program
// (its first bytes "MZ") through the launch command, any other file directly.
std::vector<std::string> serverLaunchCommand(const std::string& exePath, bool windowsProgram,
                                             const std::string& launchCommand);

// "Program is running from: " text of Label4 for a running time in milliseconds.
std::string runningTimeText(std::int64_t ms);

// Launching the game server, pausing and resuming the watch, running time.
class ServerControl {
public:
    explicit ServerControl(Engine& engine);

    bool ServerLaunched = false;
    std::int32_t ItemRestartCount = 0;

    void connect();

    void StartServer();
    void RunServer(bool askFirst);
    void Button1Click();
    void Button2Click();
    void Timer8Timer();

private:
    // The launch, the password check and the start of the watch.
    void launchAndWatch();
    Engine& e_;
};

} // namespace vardomir
