#pragma once

// An engine whose web requests and admin-panel port are real, on loopback,
// and run beside it as in the program: what they bring back is posted to the
// engine from their threads and queued here until the test runs it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux_http.h"
#include "platform/linux_udp.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {

struct NetRig : Doubles {
    // toolSettings: the content of vardomir.conf written before the start
    // (by default the admin-panel service on a free port).
    explicit NetRig(const std::string& toolSettings = "PanelPort=0\n");
    ~NetRig();

    LinuxHttpClient realHttp;
    LinuxUdpServerFactory realUdpServer;
    Platform net;
    std::unique_ptr<Engine> engine;

    // Runs the jobs posted so far, each as a handler.
    void runPosted();
    // Waits for the next posted job and runs it; false when none came within
    // a generous limit (a fault, not a timing).
    bool runNextPosted();
    // Jobs posted and not run yet.
    std::size_t postedCount();

    std::vector<std::string> logTexts() const;
    // Loads the settings of a server at 127.0.0.1:26001 with the rcon
    // password "pw", played by the double (see Rig::serve).
    void serve(Rig::Responder answer = {});

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> jobs_;
};

} // namespace vardomir::testing
