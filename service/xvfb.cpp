/*
 * Starts an Xvfb child process and reads the display number it reports. start locates the program,
 * opens a close-on-exec pipe and the output log, and forks. In the child, execXvfb resets the
 * signal state, wires the pipe's write end to descriptor 3 and the log to standard output and
 * error, then execs. The parent polls the pipe's read end until displayNumber accepts a whole line
 * or the timeout passes, and on failure ends the child with endProcess. The returned Xvfb owns the
 * pid; its destructor ends and reaps the process, and a moved-from object holds pid 0 and does
 * nothing.
 */
#include "service/xvfb.h"

#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/linux_launcher.h"

namespace vardomir::service {

namespace {

using Clock = std::chrono::steady_clock;

// The descriptor Xvfb writes its display number to.
constexpr int kDisplayFd = 3;

// Ends pid: SIGTERM, then SIGKILL when it has not gone within a few seconds.
void endProcess(pid_t pid)
{
    ::kill(pid, SIGTERM);
    // It polls rather than blocking, so a server that ignores SIGTERM is killed after three
    // seconds; waitpid with WNOHANG returns 0 while the child still runs.
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    for (;;) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        // A waitpid failure other than EINTR, such as ECHILD when there is no such child, leaves
        // nothing to wait for, so no SIGKILL is sent.
        if (done == pid || (done < 0 && errno != EINTR))
            return;
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    // The blocking wait reaps the killed child so that it does not stay a zombie; it is retried
    // only when a signal interrupts it.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// In the forked child: async-signal-safe calls only.
[[noreturn]] void execXvfb(const std::vector<char*>& argv, pid_t parent, int displayFd, int logFd)
{
    // Xvfb ends when the service does, even when the service is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, the death signal would never arrive, so the
    // child gives up rather than outlive the service.
    if (::getppid() != parent)
        ::_exit(127);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The blocked mask and ignored signals carry over across fork and exec, so both are reset to
    // defaults; the calls for SIGKILL and SIGSTOP simply fail.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &dfl, nullptr);
    // dup2 leaves the copies on descriptors 0 to 3 without close-on-exec, so they survive exec
    // while the originals do not; close_range then closes every inherited descriptor above 3.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(logFd, 1) < 0 || ::dup2(logFd, 2) < 0 ||
        ::dup2(displayFd, kDisplayFd) < 0)
        ::_exit(127);
    ::close_range(kDisplayFd + 1, ~0U, 0);
    // Its own process group: a terminal's Ctrl-C goes to the service, which
    // then ends it in order.
    ::setpgid(0, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

} // namespace

std::optional<int> displayNumber(const std::string& written)
{
    // For "12\n", end is 2 and the result is 12; "12" with no line end gives nullopt, so the
    // caller keeps reading. At most six digits keeps n within int.
    const auto end = written.find('\n');
    if (end == std::string::npos || end == 0 || end > 6)
        return std::nullopt;
    int n = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (written[i] < '0' || written[i] > '9')
            return std::nullopt;
        n = n * 10 + (written[i] - '0');
    }
    return n;
}

Xvfb::Started Xvfb::start(const std::filesystem::path& outputLog, const std::string& program,
                          std::chrono::milliseconds timeout)
{
    Started out;
    LinuxProgramLauncher launcher;
    const auto path = launcher.locate(program, {}, std::nullopt);
    if (!path) {
        out.error = program + " is not installed (apt-get install xvfb)";
        return out;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        out.error = "Xvfb could not be started (" + files::reason(errno) + ")";
        return out;
    }
    // O_NOFOLLOW refuses a symbolic link at the log path; when the log cannot be opened, Xvfb's
    // output goes to /dev/null instead.
    const int logFd = ::open(outputLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    const int log = logFd >= 0 ? logFd : ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    // With -displayfd 3, Xvfb picks a free display itself and writes its number to descriptor 3,
    // which the child maps to the pipe's write end.
    std::vector<std::string> words = {
        path->string(), "-displayfd", std::to_string(kDisplayFd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    // argv points into the strings of words, so words must outlive the fork and exec.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        execXvfb(argv, parent, fds[1], log);
    ::close(fds[1]);
    ::close(log);
    // The parent closes its copy of the write end first, so read returns 0 once Xvfb exits, and on
    // a failed fork both descriptors are still closed.
    if (pid < 0) {
        ::close(fds[0]);
        out.error = "Xvfb could not be started (" + files::reason(errno) + ")";
        return out;
    }

    std::string written;
    const auto deadline = Clock::now() + timeout;
    std::optional<int> number;
    while (!number) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // More than 64 bytes without a valid line cannot be a display number, so reading stops
        // rather than growing the buffer.
        if (n <= 0 || written.size() > 64)
            break; // it ended, or writes something else
        written.append(buf, static_cast<std::size_t>(n));
        number = displayNumber(written);
    }
    ::close(fds[0]);
    if (!number) {
        endProcess(pid);
        out.error = "Xvfb did not start (see " + outputLog.string() + ")";
        return out;
    }
    // The display string is ":N", for example ":99" for number 99.
    out.server.emplace(Xvfb(pid, ":" + std::to_string(*number)));
    return out;
}

Xvfb::Xvfb(Xvfb&& other) noexcept : pid_(other.pid_), display_(std::move(other.display_))
{
    // Zeroing the source's pid keeps the moved-from destructor from ending the same server a
    // second time.
    other.pid_ = 0;
}

Xvfb::~Xvfb()
{
    if (pid_ > 0)
        endProcess(pid_);
}

} // namespace vardomir::service
