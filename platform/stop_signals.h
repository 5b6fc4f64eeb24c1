#pragma once

#include <array>
#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace vardomir {

// The signals that ask the program to end: a service stop, the loss of the
// terminal or session, Ctrl-C.
inline constexpr std::array<int, 3> kStopSignals = {SIGTERM, SIGINT, SIGHUP};

// Watches kStopSignals while it exists. The first of them is handed to onStop
// on the thread that created the watcher, through that thread's event loop
// (Qt Core only: a program without windows may use it). From then on the
// program is ending: a further one ends the process at once, killed by that
// signal as if nobody had caught it, however busy or stuck the ending is.
//
// The handler makes only async-signal-safe calls: it sets a flag and writes
// the signal's number to a pipe, which a socket notifier reads. One watcher
// at a time per process. When the watcher goes away before any stop signal
// came, the dispositions it found are put back; after one came, the handler
// stays for the rest of the process, so that a second signal still ends the
// ending at once.
class StopSignals {
public:
    using Handler = std::function<void(int signal)>;

    // Throws std::runtime_error when the pipe or a handler cannot be set up,
    // std::logic_error when another watcher exists.
    explicit StopSignals(Handler onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A stop signal has come since the watcher was made.
    static bool stopping();

private:
    void readPipe();

    Handler onStop_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::array<struct sigaction, kStopSignals.size()> previous_{};
};

} // namespace vardomir
