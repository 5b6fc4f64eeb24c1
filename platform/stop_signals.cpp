#include "platform/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>

#include <QSocketNotifier>

#include "platform/errors.h"
#include "platform/files.h"

namespace vardomir {

namespace {

// Shared with the handler, which may run on any thread at any time.
std::atomic<bool> g_stopping{false};
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

// Only one watcher at a time; the pipe lives for the rest of the process once
// made, so that a handler never writes to a descriptor that was closed or
// reused meanwhile.
std::atomic<bool> g_watching{false};
int g_readFd = -1;

void onStopSignal(int sig)
{
    if (g_stopping.exchange(true)) {
        // The program is ending already: end now, as if nobody caught it.
        struct sigaction deflt {};
        deflt.sa_handler = SIG_DFL;
        ::sigemptyset(&deflt.sa_mask);
        ::sigaction(sig, &deflt, nullptr);
        sigset_t only;
        ::sigemptyset(&only);
        ::sigaddset(&only, sig);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(sig);
        ::_exit(128 + sig);
    }
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_writeFd.load(), &byte, 1);
    errno = savedErrno;
}

void makePipe()
{
    if (g_readFd >= 0)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw SystemError("Cannot watch the stop signals: " + files::reason(errno));
    g_readFd = fds[0];
    g_writeFd.store(fds[1]);
}

// Reads what the pipe holds; the first byte read, 0 when none.
int drain()
{
    int first = 0;
    unsigned char buffer[16];
    for (;;) {
        const ssize_t n = ::read(g_readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return first;
        if (first == 0)
            first = buffer[0];
    }
}

} // namespace

StopSignals::StopSignals(Handler onStop) : onStop_(std::move(onStop))
{
    if (g_watching.exchange(true))
        throw std::logic_error("Only one watcher of the stop signals at a time");
    try {
        makePipe();
    } catch (...) {
        g_watching = false;
        throw;
    }
    // A request that a watcher before this one left unread is not ours.
    drain();
    g_stopping = false;

    notifier_ = std::make_unique<QSocketNotifier>(g_readFd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readPipe(); });

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    ::sigemptyset(&action.sa_mask);
    for (const int sig : kStopSignals)
        ::sigaddset(&action.sa_mask, sig);
    // Calls interrupted on other threads go on.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        if (::sigaction(kStopSignals[i], &action, &previous_[i]) != 0) {
            const int error = errno;
            for (std::size_t k = 0; k < i; ++k)
                ::sigaction(kStopSignals[k], &previous_[k], nullptr);
            notifier_.reset();
            g_watching = false;
            throw SystemError("Cannot watch the stop signals: " + files::reason(error));
        }
    }
}

StopSignals::~StopSignals()
{
    notifier_.reset();
    if (!g_stopping)
        for (std::size_t i = 0; i < kStopSignals.size(); ++i)
            ::sigaction(kStopSignals[i], &previous_[i], nullptr);
    g_watching = false;
}

bool StopSignals::stopping()
{
    return g_stopping;
}

void StopSignals::readPipe()
{
    const int sig = drain();
    if (sig != 0 && onStop_)
        onStop_(sig);
}

} // namespace vardomir
