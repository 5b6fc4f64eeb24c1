#include "platform/linux_launcher.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace vardomir {

namespace {

// Everything the child needs, prepared before fork: between fork and exec the
// child may only make async-signal-safe calls, so nothing is allocated there.
struct ChildPlan {
    ChildPlan(const std::vector<std::string>& args, const std::filesystem::path& dir)
        : strings(args), folder(dir.empty() ? std::string(".") : dir.string())
    {
        for (auto& s : strings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        const long openMax = ::sysconf(_SC_OPEN_MAX);
        maxFd = openMax > 0 ? static_cast<int>(std::min<long>(openMax, 1 << 20)) : 1024;
    }
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::string folder;
    int maxFd;
};

// A pipe whose write end carries the errno of a failed exec to the parent;
// close-on-exec makes a successful exec show up as end of file.
class ErrorPipe {
public:
    ErrorPipe()
    {
        if (::pipe2(fds_, O_CLOEXEC) != 0)
            fds_[0] = fds_[1] = -1;
    }
    ErrorPipe(const ErrorPipe&) = delete;
    ErrorPipe& operator=(const ErrorPipe&) = delete;
    ~ErrorPipe()
    {
        closeRead();
        closeWrite();
    }
    bool ok() const { return fds_[0] >= 0; }
    int readFd() const { return fds_[0]; }
    int writeFd() const { return fds_[1]; }
    void closeRead()
    {
        if (fds_[0] >= 0)
            ::close(fds_[0]);
        fds_[0] = -1;
    }
    void closeWrite()
    {
        if (fds_[1] >= 0)
            ::close(fds_[1]);
        fds_[1] = -1;
    }
    // Call after closing the write end. 0 when the exec succeeded.
    int childError()
    {
        int error = 0;
        std::size_t got = 0;
        auto* bytes = reinterpret_cast<char*>(&error);
        while (got < sizeof error) {
            const ssize_t n = ::read(fds_[0], bytes + got, sizeof error - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got == 0)
            return 0;
        return error != 0 ? error : ECHILD;
    }

private:
    int fds_[2] = {-1, -1};
};

// Blocks every signal in the calling thread across fork, so that no handler
// of ours runs in the child before it resets them.
class BlockSignals {
public:
    BlockSignals()
    {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &old_);
    }
    BlockSignals(const BlockSignals&) = delete;
    BlockSignals& operator=(const BlockSignals&) = delete;
    ~BlockSignals() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

[[noreturn]] void childFail(int errorFd, int error)
{
    [[maybe_unused]] const ssize_t n = ::write(errorFd, &error, sizeof error);
    ::_exit(127);
}

// Default dispositions for every signal, and none blocked once unblock runs.
void resetSignals()
{
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    ::sigemptyset(&deflt.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &deflt, nullptr); // fails harmlessly for KILL, STOP and libc's own
}

void unblockSignals()
{
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Closes every descriptor from first on.
void closeFrom(int first, int maxFd)
{
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) != 0) {
        for (int fd = first; fd < maxFd; ++fd)
            ::close(fd);
    }
}

// A descriptor moved above the standard ones (close-on-exec), so that setting
// up 0 to 2 cannot overwrite it.
int aboveStandard(int fd, int errorFd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0)
        childFail(errorFd, errno);
    return moved;
}

// Runs in the forked child: async-signal-safe calls only. The program's
// standard output and error go to outputFd, or to /dev/null when it is -1.
[[noreturn]] void execChild(const ChildPlan& plan, int errorFd, int outputFd)
{
    resetSignals();

    // Keep the error pipe and the output clear of the standard descriptors.
    errorFd = aboveStandard(errorFd, errorFd);
    outputFd = aboveStandard(outputFd, errorFd);
    if (::chdir(plan.folder.c_str()) != 0)
        childFail(errorFd, errno);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0)
        childFail(errorFd, errno);
    for (int fd = 0; fd < 3; ++fd) {
        const int from = fd == 0 || outputFd < 0 ? null : outputFd;
        if (from != fd && ::dup2(from, fd) < 0)
            childFail(errorFd, errno);
    }
    if (null > 2)
        ::close(null);
    // The error pipe goes to 3, everything above it is closed.
    if (errorFd != 3) {
        if (::dup3(errorFd, 3, O_CLOEXEC) < 0)
            childFail(errorFd, errno);
        errorFd = 3;
    }
    closeFrom(4, plan.maxFd);

    unblockSignals();
    ::execvp(plan.argv[0], plan.argv.data());
    childFail(errorFd, errno);
}

// What the output relay needs, prepared before fork.
struct RelayPlan {
    RelayPlan(const OutputLog& output, int maxFd_)
        : file(output.file.string()), aside(output.file.string() + ".1"),
          maxBytes(static_cast<off_t>(std::min<std::uint64_t>(output.maxBytes, 1ULL << 40))), maxFd(maxFd_)
    {
    }
    std::string file;
    std::string aside;
    off_t maxBytes;
    int maxFd;
};

int openLog(const RelayPlan& plan)
{
    return ::open(plan.file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
}

// The output relay: a forked child (async-signal-safe calls only) that reads
// the program's output from in until every writer has closed it, appends it
// to the log and moves the log aside when it would grow too large. Another
// relay of an earlier launch may write to the same log; a log that it has
// moved aside already is not moved again, only opened anew. Without a log
// (its folder is missing) the output is read and dropped, so that the
// program never blocks on a full pipe.
[[noreturn]] void relayOutput(int in, const RelayPlan& plan)
{
    resetSignals();
    // Keep no folder busy and nothing of the tool open.
    [[maybe_unused]] const int rootDir = ::chdir("/");
    ::prctl(PR_SET_NAME, "server-output", 0, 0, 0);
    if (in != 0) {
        if (::dup2(in, 0) < 0)
            ::_exit(1);
        in = 0;
    }
    closeFrom(1, plan.maxFd);
    unblockSignals();

    int log = openLog(plan);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (log < 0)
            log = openLog(plan);
        struct stat ours {};
        if (log >= 0 && ::fstat(log, &ours) == 0 && ours.st_size > 0 && ours.st_size + n > plan.maxBytes) {
            struct stat named {};
            if (::stat(plan.file.c_str(), &named) == 0 && named.st_dev == ours.st_dev && named.st_ino == ours.st_ino)
                ::rename(plan.file.c_str(), plan.aside.c_str());
            ::close(log);
            log = openLog(plan);
        }
        for (ssize_t done = 0; log >= 0 && done < n;) {
            const ssize_t w = ::write(log, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            done += w;
        }
    }
    ::_exit(0);
}

// Both ends of a pipe, closed when it goes out of scope.
class Pipe {
public:
    explicit Pipe(bool wanted)
    {
        if (wanted && ::pipe2(fds_, O_CLOEXEC) != 0)
            fds_[0] = fds_[1] = -1;
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe()
    {
        for (const int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    bool ok() const { return fds_[0] >= 0; }
    int readFd() const { return fds_[0]; }
    int writeFd() const { return fds_[1]; }
    void closeRead() { closeEnd(0); }
    void closeWrite() { closeEnd(1); }

private:
    void closeEnd(int end)
    {
        if (fds_[end] >= 0)
            ::close(fds_[end]);
        fds_[end] = -1;
    }
    int fds_[2] = {-1, -1};
};

// A started program held through a pidfd: it reads as readable once the
// process has ended.
class PidfdProgram final : public StartedProgram {
public:
    explicit PidfdProgram(int pidfd) : fd_(pidfd) {}
    PidfdProgram(const PidfdProgram&) = delete;
    PidfdProgram& operator=(const PidfdProgram&) = delete;
    ~PidfdProgram() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ended() override
    {
        pollfd watch{fd_, POLLIN, 0};
        int n = 0;
        do
            n = ::poll(&watch, 1, 0);
        while (n < 0 && errno == EINTR);
        return n > 0;
    }

private:
    int fd_;
};

// A program that had ended and been reaped before it could be held.
class EndedProgram final : public StartedProgram {
public:
    bool ended() override { return true; }
};

// The program of process id pid (a child of a live process of ours, so not
// reaped yet) held, or nullptr where pidfds are missing.
std::unique_ptr<StartedProgram> holdProgram(pid_t pid)
{
    if (pid <= 0)
        return nullptr;
#ifdef SYS_pidfd_open
    // Close-on-exec, as every pidfd.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0)
        return std::make_unique<PidfdProgram>(static_cast<int>(fd));
    if (errno == ESRCH)
        return std::make_unique<EndedProgram>();
#endif
    return nullptr;
}

// Reads exactly size bytes; false at an early end of file or an error.
bool readWhole(int fd, void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool runnableFile(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// waitpid that survives signals. -1 when the child could not be waited for.
int waitStatus(pid_t pid)
{
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid)
            return status;
        if (errno != EINTR)
            return -1;
    }
}

bool plannable(const std::vector<std::string>& argv, const std::filesystem::path& workingDir)
{
    if (argv.empty() || argv.front().empty())
        return false;
    std::error_code ec;
    return workingDir.empty() || std::filesystem::is_directory(workingDir, ec);
}

} // namespace

bool LinuxProgramLauncher::launch(const std::vector<std::string>& argv, const std::filesystem::path& workingDir)
{
    return start(argv, workingDir, nullptr) != nullptr;
}

std::unique_ptr<StartedProgram> LinuxProgramLauncher::launchLogged(const std::vector<std::string>& argv,
                                                                   const std::filesystem::path& workingDir,
                                                                   const OutputLog& output)
{
    return start(argv, workingDir, output.file.empty() ? nullptr : &output);
}

std::unique_ptr<StartedProgram> LinuxProgramLauncher::start(const std::vector<std::string>& argv,
                                                            const std::filesystem::path& workingDir,
                                                            const OutputLog* output)
{
    if (!plannable(argv, workingDir))
        return nullptr;
    const ChildPlan plan(argv, workingDir);
    const std::optional<RelayPlan> relay =
        output ? std::optional<RelayPlan>(std::in_place, *output, plan.maxFd) : std::nullopt;
    ErrorPipe errors;
    Pipe pipe(relay.has_value());
    // The middle child tells the program's process id on the first and
    // waits on the second until we hold the program.
    Pipe told(true);
    Pipe held(true);
    if (!errors.ok() || (relay && !pipe.ok()) || !told.ok() || !held.ok())
        return nullptr;

    pid_t middle = -1;
    {
        BlockSignals blocked;
        middle = ::fork();
        if (middle == 0) {
            // The middle child leads a new session and leaves once we hold
            // the program; its children, the program and the relay of its
            // output, are adopted by init (or a subreaper). Until it leaves,
            // the program is its child: even if it has ended already, it
            // cannot be reaped and its process id cannot pass to another.
            ::setsid();
            ::close(told.readFd());
            ::close(held.writeFd());
            if (relay) {
                const pid_t relayPid = ::fork();
                if (relayPid == 0)
                    relayOutput(pipe.readFd(), *relay);
                if (relayPid < 0)
                    childFail(errors.writeFd(), errno);
            }
            const pid_t program = ::fork();
            if (program == 0) {
                ::close(errors.readFd());
                ::close(told.writeFd());
                ::close(held.readFd());
                if (relay)
                    ::close(pipe.readFd());
                execChild(plan, errors.writeFd(), relay ? pipe.writeFd() : -1);
            }
            if (program < 0)
                childFail(errors.writeFd(), errno);
            [[maybe_unused]] const ssize_t n = ::write(told.writeFd(), &program, sizeof program);
            ::close(told.writeFd());
            char byte = 0;
            while (::read(held.readFd(), &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
    }
    if (middle < 0)
        return nullptr;
    errors.closeWrite();
    told.closeWrite();
    held.closeRead();
    pid_t program = -1;
    std::unique_ptr<StartedProgram> started;
    if (readWhole(told.readFd(), &program, sizeof program))
        started = holdProgram(program);
    held.closeWrite();
    waitStatus(middle);
    if (errors.childError() != 0)
        return nullptr;
    if (!started)
        started = std::make_unique<UnfollowedProgram>();
    return started;
}

std::optional<std::filesystem::path> LinuxProgramLauncher::locate(const std::string& program,
                                                                  const std::filesystem::path& workingDir,
                                                                  const std::optional<std::string>& searchPath)
{
    namespace fs = std::filesystem;
    if (program.empty())
        return std::nullopt;
    std::error_code ec;
    const fs::path base = workingDir.empty() ? fs::current_path(ec) : workingDir;
    const auto inBase = [&](const fs::path& path) {
        return (path.is_absolute() ? path : base / path).lexically_normal();
    };
    if (program.find('/') != std::string::npos) {
        const fs::path path = inBase(program);
        return runnableFile(path) ? std::optional<fs::path>(path) : std::nullopt;
    }
    // execvp's search: an empty entry is the current folder; without PATH,
    // the C library's default.
    const char* toolPath = std::getenv("PATH");
    const std::string folders = searchPath ? *searchPath : toolPath ? toolPath : "/bin:/usr/bin";
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = folders.find(':', from);
        const std::string folder = folders.substr(from, colon == std::string::npos ? colon : colon - from);
        const fs::path path = inBase(folder.empty() ? fs::path(program) : fs::path(folder) / program);
        if (runnableFile(path))
            return path;
        if (colon == std::string::npos)
            return std::nullopt;
        from = colon + 1;
    }
}

int LinuxProgramLauncher::run(const std::vector<std::string>& argv, const std::filesystem::path& workingDir)
{
    if (!plannable(argv, workingDir))
        return -1;
    const ChildPlan plan(argv, workingDir);
    ErrorPipe errors;
    if (!errors.ok())
        return -1;

    pid_t child = -1;
    {
        BlockSignals blocked;
        child = ::fork();
        if (child == 0) {
            ::close(errors.readFd());
            execChild(plan, errors.writeFd(), -1);
        }
    }
    if (child < 0)
        return -1;
    errors.closeWrite();
    const int error = errors.childError();
    const int status = waitStatus(child);
    if (error != 0 || status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace vardomir
