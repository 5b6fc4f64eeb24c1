#pragma once

#include <filesystem>

#include "platform/linux_clock.h"
#include "platform/linux_game_process.h"
#include "platform/linux_http.h"
#include "platform/linux_launcher.h"
#include "platform/linux_udp.h"

namespace vardomir {

// The Linux services of one game folder, as every program builds them; a
// program's hooks (tests) may stand in for any of them through pick.
struct LinuxServices {
    explicit LinuxServices(const std::filesystem::path& workDir) : game(workDir) {}
    SystemClock clock;
    RealSleeper sleeper;
    LinuxUdpClient udp;
    LinuxUdpServerFactory udpServer;
    LinuxHttpClient http;
    LinuxProgramLauncher launcher;
    LinuxGameProcess game;
};

template <class T> T& pick(T* hook, T& fallback)
{
    return hook ? *hook : fallback;
}

} // namespace vardomir
