/*
 * Starts a private Xvfb server with an openbox window manager for a test and reads window
 * properties through one Xlib connection. start locates both programs, learns the display number
 * Xvfb picked through a pipe, connects, points DISPLAY at it and waits until openbox publishes its
 * check property on the root window. The query methods all go through x_, which start sets. The
 * destructor closes the connection, terminates and reaps openbox and then Xvfb, and restores
 * DISPLAY.
 */
#include "tests/support/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/linux_launcher.h"
#include "sim/sim_control.h"

// Xlib last: its macros (None, Status, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vardomir::testing {

namespace fs = std::filesystem;

namespace {

// Checks done every 50 ms; false once limit passes without success.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Empty when the launcher cannot locate name from the current directory.
std::optional<fs::path> program(const std::string& name)
{
    return LinuxProgramLauncher().locate(name, fs::current_path(), std::nullopt);
}

// The first value of a 32-bit property.
std::optional<long> property(Display* x, Window w, Atom name, Atom type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<long> value;
    // Asks for one 32-bit unit at offset 0; a value counts only when the property exists with
    // format 32, and Xlib hands such items over as longs, hence the long-sized copy.
    if (::XGetWindowProperty(x, w, name, 0, 1, False, type, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32 && count >= 1) {
        long v = 0;
        std::memcpy(&v, data, sizeof v);
        value = v;
    }
    // Freed whenever Xlib allocated it, even on a format mismatch.
    if (data)
        ::XFree(data);
    return value;
}

} // namespace

TestDisplay::~TestDisplay()
{
    // The connection closes first; openbox is then terminated and reaped before Xvfb, and a pid of
    // -1, never started, is skipped.
    if (x_)
        ::XCloseDisplay(x_);
    for (const pid_t pid : {windowManager_, server_}) {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    if (oldDisplay_)
        ::setenv("DISPLAY", oldDisplay_->c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

std::string TestDisplay::start(const fs::path& folder)
{
    const auto xvfb = program("Xvfb");
    const auto openbox = program("openbox");
    if (!xvfb || !openbox)
        return !xvfb && !openbox ? "Xvfb and openbox are not installed"
                                 : std::string(xvfb ? "openbox" : "Xvfb") + " is not installed";
    // Xvfb picks a free display number itself and writes it to the pipe:
    // tests that start displays at the same time never pick the same one.
    int pipeFds[2];
    // Both ends start close-on-exec so neither leaks into other children.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return "no pipe for Xvfb";
    ::fcntl(pipeFds[1], F_SETFD, 0); // the write end goes to Xvfb
    try {
        server_ = sim::spawnProcess(folder,
                                    {xvfb->string(), "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                                     "1280x1024x24", "-nolisten", "tcp"},
                                    {}, folder / "xvfb.err");
    } catch (const std::exception& error) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::string("Xvfb did not start: ") + error.what();
    }
    ::close(pipeFds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Reads a byte at a time until a line end, 20 seconds or 16 bytes; e.g. "5\n" gives name_
    // ":5".
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           number.size() < 16) {
        pollfd p{.fd = pipeFds[0], .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char c = 0;
        if (::read(pipeFds[0], &c, 1) != 1)
            break;
        number += c;
    }
    ::close(pipeFds[0]);
    // A number without its line end counts as a failed start.
    if (number.empty() || number.back() != '\n')
        return "Xvfb did not start (see " + (folder / "xvfb.err").string() + ")";
    number.pop_back();
    name_ = ":" + number;
    // x_ is set by the first XOpenDisplay that succeeds.
    if (!waitFor([&] { return (x_ = ::XOpenDisplay(name_.c_str())) != nullptr; }, std::chrono::seconds(20)))
        return "Xvfb did not start on " + name_;
    // The earlier DISPLAY is saved only once the new server answers.
    if (const char* old = std::getenv("DISPLAY"))
        oldDisplay_ = old;
    ::setenv("DISPLAY", name_.c_str(), 1);
    windowManager_ = sim::spawnProcess(folder, {openbox->string()}, {{"DISPLAY", name_}}, folder / "openbox.err");
    const Atom check = ::XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False);
    // openbox counts as started once _NET_SUPPORTING_WM_CHECK, of any type, is on the root window.
    if (!waitFor([&] { return property(x_, DefaultRootWindow(x_), check, AnyPropertyType).has_value(); },
                 std::chrono::seconds(20)))
        return "openbox did not start";
    return {};
}

std::optional<TestDisplay::WindowId> TestDisplay::window(const std::string& title)
{
    // Depth-first walk of the whole tree from the root, the last child first; the first window
    // whose name equals title is returned, so with duplicate titles the tree order decides.
    std::vector<Window> pending{DefaultRootWindow(x_)};
    while (!pending.empty()) {
        const Window w = pending.back();
        pending.pop_back();
        char* name = nullptr;
        if (::XFetchName(x_, w, &name) && name) {
            const bool same = title == name;
            ::XFree(name);
            if (same)
                return w;
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (::XQueryTree(x_, w, &root, &parent, &children, &count) && children) {
            for (unsigned int i = 0; i < count; ++i)
                pending.push_back(children[i]);
            ::XFree(children);
        }
    }
    return std::nullopt;
}

std::optional<long> TestDisplay::state(WindowId w)
{
    const Atom wmState = ::XInternAtom(x_, "WM_STATE", False);
    // WM_STATE is required as its own type; its first 32-bit field is the state.
    return property(x_, w, wmState, wmState);
}

std::optional<long> TestDisplay::pid(WindowId w)
{
    return property(x_, w, ::XInternAtom(x_, "_NET_WM_PID", False), AnyPropertyType);
}

std::vector<TestDisplay::WindowId> TestDisplay::windows(WindowId w, const char* name, long most)
{
    std::vector<WindowId> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads up to most ids of a WINDOW-typed property on w; empty when the property is missing, of
    // another type or not 32-bit.
    if (::XGetWindowProperty(x_, w, ::XInternAtom(x_, name, False), 0, most, False, XA_WINDOW, &actual, &format, &count,
                             &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands 32-bit items over as longs.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.assign(items, items + count);
    }
    if (data)
        ::XFree(data);
    return out;
}

std::vector<TestDisplay::WindowId> TestDisplay::stacking()
{
    return windows(DefaultRootWindow(x_), "_NET_CLIENT_LIST_STACKING", 1024);
}

std::optional<TestDisplay::WindowId> TestDisplay::active()
{
    const auto found = windows(DefaultRootWindow(x_), "_NET_ACTIVE_WINDOW", 1);
    // An id of 0 means no active window.
    if (found.empty() || found.front() == 0)
        return std::nullopt;
    return found.front();
}

} // namespace vardomir::testing
