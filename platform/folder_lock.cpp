/*
 * Implements the single-tool lock on a working folder with flock on vardomir.lock. take opens or
 * creates the file and tries an exclusive lock without waiting. On success it rewrites the file
 * with this PID and hands the descriptor to a FolderLock, whose destruction closes it and so
 * releases the lock. holder probes with a shared lock, and both read the holder's PID through
 * holderPid, which retries readPid briefly.
 */
#include "platform/folder_lock.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/files.h"

namespace vardomir {

namespace {

std::optional<pid_t> readPid(int fd)
{
    char buf[32] = {};
    // pread reads from offset 0 whatever the descriptor's position; leading digits are parsed up
    // to the first other byte, so "1234\n" gives 1234.
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return std::nullopt;
    pid_t pid = 0;
    for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
        pid = pid * 10 + (buf[i] - '0');
        // Over 1 << 22 (4194304) the text is not taken as a PID, which also keeps pid from
        // overflowing.
        if (pid > 1 << 22) // beyond pid_max
            return std::nullopt;
    }
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

// The holder's PID; a holder that has just taken the lock is given a moment
// to write it.
pid_t holderPid(int fd)
{
    // Twenty tries 10 ms apart wait about 200 ms; 0 means the PID stayed unknown.
    for (int tries = 0; tries < 20; ++tries) {
        if (const auto pid = readPid(fd))
            return *pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

} // namespace

FolderLock::Outcome FolderLock::take(const std::filesystem::path& folder)
{
    Outcome out;
    const auto path = folder / kFileName;
    // O_NOFOLLOW refuses a symbolic link at the lock path; there is no O_TRUNC, so opening never
    // erases the holder's PID.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        out.error = path.string() + " could not be opened (" + files::reason(errno) + ")";
        return out;
    }
    // EWOULDBLOCK means another process holds the lock, which is reported as a holder, not as an
    // error.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            out.holder = holderPid(fd);
        else
            out.error = path.string() + " could not be locked (" + files::reason(error) + ")";
        ::close(fd);
        return out;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Truncating first leaves only this PID in the file.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        out.error = path.string() + " could not be written (" + files::reason(errno) + ")";
        ::close(fd);
        return out;
    }
    out.lock.emplace(FolderLock(fd));
    return out;
}

std::optional<pid_t> FolderLock::holder(const std::filesystem::path& folder)
{
    const auto path = folder / kFileName;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    // out stays nullopt when the shared lock is granted, and closing fd drops that shared lock
    // again; any refusal other than EWOULDBLOCK gives 0.
    std::optional<pid_t> out;
    // A shared lock is refused while anybody holds the exclusive one.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        out = errno == EWOULDBLOCK ? holderPid(fd) : 0;
    ::close(fd);
    return out;
}

std::string FolderLock::refusal(const std::filesystem::path& folder, pid_t holder)
{
    // Holder 0, a PID not yet written, is named only as another process.
    const std::string who = holder > 0 ? "process " + std::to_string(holder) : "another process";
    return "another Vardomir (" + who + ") watches " + folder.string() + "; only one tool may watch a folder";
}

// The moved-from object is left with -1, so only one object ever closes the descriptor.
FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(other.fd_)
{
    other.fd_ = -1;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace vardomir
