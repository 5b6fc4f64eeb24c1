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

} // namespace vardomir
