/*
 * Wraps POSIX calls for the file work of the rest of the program. It covers errno texts, whole and
 * partial reads, truncating writes, replacement through a renamed temporary file, appends, copies
 * and existence checks. Reads go from readAll or readHead through readUpTo into readFd. Writes
 * loop through writeFd over partial writes. Failures can give their reason through an optional
 * string pointer, filled by setError with the text of reason.
 */
#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace vardomir::files {

// Common codes get short phrases; any other code gets the system message with its first letter
// lowered, so it reads well after a colon mid-sentence.
std::string reason(int error)
{
    switch (error) {
    case EISDIR:
        return "is a folder";
    case EACCES:
    case EPERM:
        return "permission denied";
    case ENOENT:
        return "does not exist";
    case ENOTDIR:
        return "a part of its path is not a folder";
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EROFS:
        return "the file system is read-only";
    case EIO:
        return "input/output error";
    case ENAMETOOLONG:
        return "the name is too long";
    case ELOOP:
        return "too many symbolic links";
    case EMFILE:
    case ENFILE:
        return "too many open files";
    default:
        break;
    }
    std::string text = std::system_category().message(error);
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

namespace {

// A null pointer means the caller wants only success or failure, not the reason.
void setError(std::string* error, int code)
{
    if (error)
        *error = reason(code);
}

// Reads from fd until its end or limit bytes.
bool readFd(int fd, std::string& out, std::size_t limit)
{
    // Each read asks at most the room left below limit (limit 2 asks for 2 bytes); n == 0 is the
    // end of the file, and any error but EINTR returns false with the bytes read so far kept in
    // out.
    char buf[65536];
    while (out.size() < limit) {
        const std::size_t want = std::min(sizeof buf, limit - out.size());
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> readUpTo(const std::filesystem::path& path, std::size_t limit, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errno);
        return std::nullopt;
    }
    struct stat st {};
    // open with O_RDONLY can succeed on a folder, so fstat rejects it with EISDIR; when fstat
    // itself fails, st stays zeroed, S_ISDIR is false and errno is used.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        setError(error, code);
        return std::nullopt;
    }
    std::string data;
    // The size is trusted for regular files only and capped at limit, so readHead of 2 bytes
    // reserves no more than 2.
    if (S_ISREG(st.st_mode))
        data.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), limit));
    const bool ok = readFd(fd, data, limit);
    // errno is saved before close, which may overwrite it.
    const int code = errno;
    ::close(fd);
    if (!ok) {
        setError(error, code);
        return std::nullopt;
    }
    return data;
}

} // namespace

std::optional<std::string> readAll(const std::filesystem::path& path, std::string* error)
{
    // size_t(-1) is the largest size, so the read runs to the end of the file.
    return readUpTo(path, static_cast<std::size_t>(-1), error);
}

std::optional<std::string> readHead(const std::filesystem::path& path, std::size_t n)
{
    return readUpTo(path, n, nullptr);
}

namespace {

bool writeFd(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

bool writeAll(const std::filesystem::path& path, std::string_view bytes, Access access, std::string* error)
{
    // The mode applies only when open creates the file, so fchmod narrows an existing file to
    // 0600.
    const mode_t mode = access == Access::OwnerOnly ? 0600 : 0644;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        setError(error, errno);
        return false;
    }
    bool ok = true;
    int code = 0;
    if (access == Access::OwnerOnly && ::fchmod(fd, 0600) != 0) {
        ok = false;
        code = errno;
    }
    if (ok && !writeFd(fd, bytes)) {
        ok = false;
        code = errno;
    }
    // A close error counts only when nothing failed earlier, so the first failure's code is the
    // one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok)
        setError(error, code);
    return ok;
}

bool replace(const std::filesystem::path& path, std::string_view bytes, Access access, std::string* error)
{
    struct stat target {};
    // A folder at path is refused before any temporary file is made.
    if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        setError(error, EISDIR);
        return false;
    }
    // mkstemp fills the six X with a unique name and creates the file beside path, so the rename
    // stays on one file system.
    std::string tmp = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        setError(error, errno);
        return false;
    }
    const mode_t mode = access == Access::OwnerOnly ? 0600 : 0644;
    // fsync before the rename puts the bytes on the disk before the name points to them; errno is
    // read only when a step failed.
    bool ok = ::fchmod(fd, mode) == 0 && writeFd(fd, bytes) && ::fsync(fd) == 0;
    int code = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    // On any failure the temporary file is removed and the old file stays as it was.
    if (!ok) {
        ::unlink(tmp.c_str());
        setError(error, code);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    // Syncing the folder is best effort; its failure is ignored because the new content is already
    // in place.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool append(const std::filesystem::path& path, std::string_view text)
{
    // O_APPEND puts every write at the current end, even when another writer added to the file
    // meanwhile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = writeFd(fd, text);
    // close runs even after a failed write, and both must succeed for true.
    return ::close(fd) == 0 && ok;
}

bool copy(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // The whole source is held in memory, and an unreadable source writes nothing.
    const auto data = readAll(from);
    return data && writeAll(to, *data);
}

bool exists(const std::filesystem::path& path)
{
    // The error_code overload makes an unreachable path give false instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace vardomir::files
