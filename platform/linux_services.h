#pragma once

#include <filesystem>

#include "platform/linux_clock.h"
#include "platform/linux_game_process.h"
#include "platform/linux_http.h"
#include "platform/linux_launcher.h"
#include "platform/linux_udp.h"
#include "platform/platform.h"

namespace vardomir {

// The Linux services of one game folder, as every program builds them.
struct LinuxServices {
    explicit LinuxServices(const std::filesystem::path& workDir) : game(workDir) {}
    SystemClock clock;
    RealSleeper sleeper;
    LinuxUdpClient udp;
    LinuxUdpServerFactory udpServer;
    LinuxHttpClient http;
    LinuxProgramLauncher launcher;
    LinuxGameProcess game;

    // These services, with the hooks standing in where they are given.
    Platform platform(const PlatformHooks& hooks, Dialogs& dialogs)
    {
        return {hooks.clock ? *hooks.clock : clock, hooks.sleeper ? *hooks.sleeper : sleeper,
                hooks.udp ? *hooks.udp : udp,       hooks.udpServer ? *hooks.udpServer : udpServer,
                hooks.http ? *hooks.http : http,    hooks.launcher ? *hooks.launcher : launcher,
                hooks.game ? *hooks.game : game,    dialogs};
    }
};

} // namespace vardomir
