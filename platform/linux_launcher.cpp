#include "platform/linux_launcher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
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

// Runs in the forked child: async-signal-safe calls only.
[[noreturn]] void execChild(const ChildPlan& plan, int errorFd)
{
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    ::sigemptyset(&deflt.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &deflt, nullptr); // fails harmlessly for KILL, STOP and libc's own

    // Keep the error pipe clear of the standard descriptors.
    if (errorFd < 3) {
        const int moved = ::fcntl(errorFd, F_DUPFD_CLOEXEC, 3);
        if (moved < 0)
            childFail(errorFd, errno);
        errorFd = moved;
    }
    if (::chdir(plan.folder.c_str()) != 0)
        childFail(errorFd, errno);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0)
        childFail(errorFd, errno);
    for (int fd = 0; fd < 3; ++fd) {
        if (null != fd && ::dup2(null, fd) < 0)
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
    if (::close_range(4, ~0U, 0) != 0) {
        for (int fd = 4; fd < plan.maxFd; ++fd)
            ::close(fd);
    }

    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvp(plan.argv[0], plan.argv.data());
    childFail(errorFd, errno);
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
    if (!plannable(argv, workingDir))
        return false;
    const ChildPlan plan(argv, workingDir);
    ErrorPipe errors;
    if (!errors.ok())
        return false;

    pid_t middle = -1;
    {
        BlockSignals blocked;
        middle = ::fork();
        if (middle == 0) {
            // The middle child leads a new session and leaves at once; its
            // child, the program, is adopted by init (or a subreaper).
            ::setsid();
            const pid_t program = ::fork();
            if (program == 0) {
                ::close(errors.readFd());
                execChild(plan, errors.writeFd());
            }
            if (program < 0)
                childFail(errors.writeFd(), errno);
            ::_exit(0);
        }
    }
    if (middle < 0)
        return false;
    errors.closeWrite();
    waitStatus(middle);
    return errors.childError() == 0;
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
            execChild(plan, errors.writeFd());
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
