/*
 * Finds, ends, minimises and reads the memory of a game server that belongs to one working folder,
 * using /proc and, when built with X11, window properties. Helpers read /proc files whole, judge
 * from the stat state letters of a process and its threads whether it still lives, and match names
 * against comm. XSession opens the display for a single lookup and walks every screen's window
 * tree. Each public method checks through runsHere that the process's cwd resolves to the working
 * folder; ownServer also requires that it lives and is not this process.
 */
#include "platform/linux_game_process.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "platform/errors.h"

#ifdef VARDOMIR_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace vardomir {

namespace {

namespace fs = std::filesystem;

// The kernel keeps at most this many characters of a process name.
constexpr std::size_t kCommLength = 15;
// terminate polls once every kTerminatePoll until kTerminateWait has passed, so it makes at most
// about 200 checks after SIGKILL.
constexpr auto kTerminateWait = std::chrono::seconds(2);
constexpr auto kTerminatePoll = std::chrono::milliseconds(10);

fs::path procDir(pid_t pid)
{
    return fs::path("/proc") / std::to_string(pid);
}

// Files in /proc report a size of 0, so they are read until end of file.
std::optional<std::string> readProcFile(const fs::path& path)
{
    // O_CLOEXEC keeps the descriptor from being inherited by a program that another thread starts
    // while this read is under way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The state letter of a stat file; it follows the name in parentheses, and
// the name may itself hold parentheses.
std::optional<char> taskState(const fs::path& statFile)
{
    const auto stat = readProcFile(statFile);
    if (!stat)
        return std::nullopt;
    // rfind takes the last ')', so a name such as "a) b" cannot end the name early; the state
    // follows ") ", hence close + 2. For "7 (a) b) S 1", the state is 'S'.
    const auto close = stat->rfind(')');
    // A stat file cut short before the state letter gives no state at all, not a wrong one.
    if (close == std::string::npos || close + 2 >= stat->size())
        return std::nullopt;
    return (*stat)[close + 2];
}

bool isDead(char state)
{
    // Z is a zombie and X or x is dead; any other letter counts as alive.
    return state == 'Z' || state == 'X' || state == 'x';
}

// True while any thread of the process lives. A leader that is already a
// zombie while other threads of its group are still ending counts as running:
// the process's descriptors (and sockets) are released with the last thread.
bool running(pid_t pid)
{
    const fs::path dir = procDir(pid);
    const auto state = taskState(dir / "stat");
    // A missing or unreadable stat file means the process has gone, so it counts as not running.
    if (!state)
        return false;
    if (!isDead(*state))
        return true;
    // The leader is dead, so the other threads listed under task decide. An error while listing
    // ends the loop instead of throwing.
    std::error_code ec;
    for (fs::directory_iterator it(dir / "task", ec), end; !ec && it != end; it.increment(ec)) {
        const auto threadState = taskState(it->path() / "stat");
        if (threadState && !isDead(*threadState))
            return true;
    }
    return false;
}

std::optional<pid_t> parsePid(const std::string& text)
{
    // At most nine digits keeps the value well inside pid_t. Any non-digit rejects the entry, so
    // names such as "self" are skipped.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // Rejects all-zero forms such as "0" or "000".
    if (value <= 0)
        return std::nullopt;
    return static_cast<pid_t>(value);
}

std::string commOf(pid_t pid)
{
    // A process that has gone yields an empty name. The kernel ends comm with a newline, which is
    // removed here.
    std::string comm = readProcFile(procDir(pid) / "comm").value_or("");
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

std::string hex(std::uint64_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        // Each nibble is inserted at the front, lowest first: 0x1A3 builds "3", "A3", "1A3" and
        // returns "0x1A3". The do-while yields "0x0" for zero.
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

// Why a process of the same user may still refuse to be read: Yama's
// ptrace_scope lets only a process's ancestors (1), only CAP_SYS_PTRACE (2)
// or nobody (3) read it.
std::string ptraceHint()
{
    const auto scope = readProcFile("/proc/sys/kernel/yama/ptrace_scope");
    // No Yama file, or the setting 0, leaves only the ordinary ownership rule, hence the generic
    // hint.
    if (!scope || scope->empty() || (*scope)[0] == '0')
        return " (the game must run as the tool's user, or the tool as root or with CAP_SYS_PTRACE)";
    return " (kernel.yama.ptrace_scope is " + std::string(1, (*scope)[0]) +
           ": the tool needs CAP_SYS_PTRACE, or the setting 0, to read the game's memory)";
}

#ifdef VARDOMIR_HAVE_X11

int ignoreXError(Display*, XErrorEvent*)
{
    // Windows may vanish while we look at them; such requests just fail.
    return 0;
}

// The screen is kept because XIconifyWindow needs it alongside the window.
struct TitledWindow {
    Window window;
    int screen;
    pid_t pid;
};

// A connection to the display named by DISPLAY, for the length of one
// operation. X errors are ignored meanwhile (Xlib's default handler would
// end the program).
class XSession {
public:
    XSession()
    {
        const char* name = std::getenv("DISPLAY");
        // Without DISPLAY, display_ stays null and findWindow finds nothing.
        if (!name || !*name)
            return;
        display_ = ::XOpenDisplay(name);
        // The previous handler is saved only when a display opened, and the destructor restores
        // it.
        if (display_)
            previous_ = ::XSetErrorHandler(ignoreXError);
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession()
    {
        // XSync comes first, so errors from requests still queued reach ignoreXError before the
        // previous handler returns.
        if (!display_)
            return;
        ::XSync(display_, False);
        ::XSetErrorHandler(previous_);
        ::XCloseDisplay(display_);
    }

    Display* display() const { return display_; }

    // The first window, in tree order over every screen, that has exactly
    // that title and whose _NET_WM_PID passes accept.
    std::optional<TitledWindow> findWindow(const std::string& title, const std::function<bool(pid_t)>& accept)
    {
        if (!display_ || title.empty())
            return std::nullopt;
        // The atoms are interned once per lookup and stored in members, because titleOf and pidOf
        // read them from there.
        netWmName_ = ::XInternAtom(display_, "_NET_WM_NAME", False);
        netWmPid_ = ::XInternAtom(display_, "_NET_WM_PID", False);
        utf8String_ = ::XInternAtom(display_, "UTF8_STRING", False);
        for (int screen = 0; screen < ScreenCount(display_); ++screen) {
            // A depth-first walk with an explicit stack. Children are pushed in reverse so that
            // the first child is popped first, which keeps tree order.
            std::vector<Window> pending{RootWindow(display_, screen)};
            while (!pending.empty()) {
                const Window window = pending.back();
                pending.pop_back();
                // Root windows are never candidates. A window whose title matches but whose pid is
                // refused is still searched below.
                if (window != RootWindow(display_, screen) && titleOf(window) == title) {
                    const auto pid = pidOf(window);
                    if (pid && accept(*pid))
                        return TitledWindow{window, screen, *pid};
                }
                Window root = 0;
                Window parent = 0;
                Window* children = nullptr;
                unsigned int count = 0;
                // XQueryTree fails for a window that vanished (the error is swallowed), and its
                // subtree is then skipped.
                if (::XQueryTree(display_, window, &root, &parent, &children, &count) && children) {
                    for (unsigned int i = count; i > 0; --i)
                        pending.push_back(children[i - 1]);
                }
                if (children)
                    ::XFree(children);
            }
        }
        return std::nullopt;
    }

private:
    std::optional<std::string> titleOf(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Requests up to 4096 32-bit units of _NET_WM_NAME as UTF8_STRING. Any other type or
        // format falls through to WM_NAME.
        if (::XGetWindowProperty(display_, window, netWmName_, 0, 4096, False, utf8String_, &type, &format, &count,
                                 &after, &data) == Success &&
            data) {
            std::optional<std::string> title;
            if (type == utf8String_ && format == 8)
                title = std::string(reinterpret_cast<const char*>(data), count);
            ::XFree(data);
            if (title)
                return title;
        }

        XTextProperty name{};
        if (!::XGetWMName(display_, window, &name) || !name.value)
            return std::nullopt;
        std::string title;
        const auto* bytes = reinterpret_cast<const unsigned char*>(name.value);
        if (name.encoding == XA_STRING && name.format == 8) {
            // Latin-1 to UTF-8.
            for (unsigned long i = 0; i < name.nitems; ++i) {
                const unsigned char c = bytes[i];
                if (c < 0x80) {
                    title += static_cast<char>(c);
                } else {
                    // Bytes of 0x80 and above become two bytes; for example, 0xE9 becomes 0xC3
                    // 0xA9.
                    title += static_cast<char>(0xC0 | (c >> 6));
                    title += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
        } else if (name.encoding == utf8String_ || name.format != 8) {
            // A UTF-8 name is copied as it is. A format other than 8 bits gives an empty title,
            // which never equals the non-empty title searched for.
            title.assign(reinterpret_cast<const char*>(bytes), name.format == 8 ? name.nitems : 0);
        } else {
            char** list = nullptr;
            int items = 0;
            // Xlib converts other encodings; if that fails, the raw bytes are used instead.
            if (::Xutf8TextPropertyToTextList(display_, &name, &list, &items) >= Success && list && items > 0)
                title = list[0];
            else
                title.assign(reinterpret_cast<const char*>(bytes), name.nitems);
            if (list)
                ::XFreeStringList(list);
        }
        ::XFree(name.value);
        return title;
    }

    std::optional<pid_t> pidOf(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (::XGetWindowProperty(display_, window, netWmPid_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                                 &data) != Success)
            return std::nullopt;
        std::optional<pid_t> pid;
        if (data && type == XA_CARDINAL && format == 32 && count == 1) {
            unsigned long value = 0; // Xlib hands 32-bit items over as longs
            std::memcpy(&value, data, sizeof value);
            // Zero, or anything above INT_MAX, cannot be a pid and is treated as no pid.
            if (value > 0 && value <= static_cast<unsigned long>(INT_MAX))
                pid = static_cast<pid_t>(value);
        }
        if (data)
            ::XFree(data);
        return pid;
    }

    Display* display_ = nullptr;
    XErrorHandler previous_ = nullptr;
    Atom netWmName_ = 0;
    Atom netWmPid_ = 0;
    Atom utf8String_ = 0;
};

#endif // VARDOMIR_HAVE_X11

} // namespace

LinuxGameProcess::LinuxGameProcess(std::filesystem::path workingDir) : workingDir_(std::move(workingDir)) {}

bool LinuxGameProcess::runsHere(pid_t pid) const
{
    if (pid <= 0)
        return false;
    std::error_code ec;
    // Both sides are canonicalised so that symlinked or relative forms compare equal. A cwd link
    // that cannot be resolved (process gone, or not permitted) counts as a foreign folder.
    const fs::path cwd = fs::canonical(procDir(pid) / "cwd", ec);
    if (ec)
        return false;
    const fs::path here = fs::canonical(workingDir_, ec);
    return !ec && cwd == here;
}

bool LinuxGameProcess::ownServer(pid_t pid) const
{
    // The tool itself may run from the working folder, so its own pid is excluded.
    return pid != ::getpid() && running(pid) && runsHere(pid);
}

std::optional<pid_t> LinuxGameProcess::find(const std::string& windowTitle, const std::string& processName)
{
#ifdef VARDOMIR_HAVE_X11
    if (!windowTitle.empty()) {
        XSession x;
        // The filter rejects windows of other folders, so the walk moves on to the next window
        // with the same title.
        if (const auto found = x.findWindow(windowTitle, [this](pid_t pid) { return ownServer(pid); }))
            return found->pid;
    }
#else
    (void)windowTitle;
#endif

    if (processName.empty())
        return std::nullopt;
    // The name is cut to comm's 15 characters, so "GameServerLongName.exe" is compared as
    // "GameServerLongN".
    const std::string comm = processName.substr(0, kCommLength);
    std::error_code ec;
    // Entries of /proc come in no set order; when several processes match, the first one seen is
    // returned.
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const auto pid = parsePid(it->path().filename().string());
        if (pid && commOf(*pid) == comm && ownServer(*pid))
            return pid;
    }
    return std::nullopt;
}

bool LinuxGameProcess::terminate(pid_t pid)
{
    if (pid <= 0 || pid == ::getpid() || !runsHere(pid))
        return false;
    // ESRCH means the process has already gone; the loop below then finds it not running and
    // reports success.
    if (::kill(pid, SIGKILL) != 0 && errno != ESRCH)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + kTerminateWait;
    // Ends once no thread lives, so a leaver that is a zombie with no live threads also counts as
    // ended.
    while (running(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kTerminatePoll);
    }
    return true;
}

int LinuxGameProcess::endCrashDebuggers()
{
    std::vector<pid_t> debuggers;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const auto pid = parsePid(it->path().filename().string());
        if (!pid)
            continue;
        const std::string comm = commOf(*pid);
        if ((comm == "winedbg" || comm == "winedbg.exe") && ownServer(*pid))
            debuggers.push_back(*pid);
    }
    int ended = 0;
    // The result counts only the processes that terminate confirmed as ended within its wait.
    for (const pid_t pid : debuggers)
        ended += terminate(pid) ? 1 : 0;
    return ended;
}

bool LinuxGameProcess::minimiseWindow(const std::string& windowTitle)
{
#ifdef VARDOMIR_HAVE_X11
    XSession x;
    const auto found = x.findWindow(windowTitle, [this](pid_t pid) { return ownServer(pid); });
    if (!found)
        return false;
    // XIconifyWindow returns nonzero once the request is sent. XFlush pushes it to the server
    // before the session closes.
    const bool sent = ::XIconifyWindow(x.display(), found->window, found->screen) != 0;
    ::XFlush(x.display());
    return sent;
#else
    (void)windowTitle;
    return false;
#endif
}

std::vector<std::uint8_t> LinuxGameProcess::readMemory(pid_t pid, std::uint64_t address, std::size_t size)
{
    // Built once for every error message, for example "16 bytes at 0x7FF0 of process 4321".
    const std::string where = std::to_string(size) + " bytes at " + hex(address) + " of process " + std::to_string(pid);
    if (!runsHere(pid))
        throw SystemError("Cannot read " + where + ": it does not run from " + workingDir_.string());
    std::vector<std::uint8_t> bytes(size);
    std::size_t done = 0;
    // A partial read advances done, and the next call starts at the first missing byte, where an
    // unreadable page then makes the call fail.
    while (done < size) {
        iovec local{bytes.data() + done, size - done};
        iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address + done)), size - done};
        const ssize_t n = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EPERM)
            throw SystemError("Cannot read " + where + ": " + std::strerror(errno) + ptraceHint());
        // A failure on the first call reports errno alone; a later failure also says how many
        // bytes arrived.
        if (n < 0 && done == 0)
            throw SystemError("Cannot read " + where + ": " + std::strerror(errno));
        // A call that returns 0 bytes is reported as EIO rather than retried.
        if (n <= 0)
            throw SystemError("Cannot read " + where + ": only " + std::to_string(done) + " bytes could be read (" +
                              std::strerror(n < 0 ? errno : EIO) + ")");
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

} // namespace vardomir
