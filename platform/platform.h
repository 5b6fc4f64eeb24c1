#pragma once

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/udp.h"

namespace vardomir {

// Everything the engine needs from the outside world. The application passes
// the Linux implementations, tests pass doubles.
struct Platform {
    Clock& clock;
    Sleeper& sleeper;
    UdpClient& udp;
    UdpServerFactory& udpServer;
    HttpClient& http;
    ProgramLauncher& launcher;
    GameProcess& game;
    Dialogs& dialogs;
};

// Doubles that stand in for some of the Linux services (tests); a null one
// is the Linux service.
struct PlatformHooks {
    Clock* clock = nullptr;
    Sleeper* sleeper = nullptr;
    UdpClient* udp = nullptr;
    UdpServerFactory* udpServer = nullptr;
    HttpClient* http = nullptr;
    ProgramLauncher* launcher = nullptr;
    GameProcess* game = nullptr;
};

} // namespace vardomir
