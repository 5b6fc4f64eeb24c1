#pragma once

// An X display of a test's own: Xvfb with openbox managing its windows, and
// what the X server and the window manager tell about those windows.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay; // Xlib's Display; its header stays out of the tests' sources

namespace vardomir::testing {

class TestDisplay {
public:
    // An X window (Xlib's Window).
    using WindowId = unsigned long;

    TestDisplay() = default;
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;
    // Ends the window manager and the server; DISPLAY is as it was before.
    ~TestDisplay();

    // Starts Xvfb and openbox with their files in folder and sets DISPLAY to
    // the new display. Empty when the display runs; otherwise why it does not.
    std::string start(const std::filesystem::path& folder);

    // The first window with exactly that title.
    std::optional<WindowId> window(const std::string& title);
    // The ICCCM state of a window: 1 normal, 3 iconic (minimised).
    std::optional<long> state(WindowId w);
    std::optional<long> pid(WindowId w);

    // The windows the window manager manages, bottom to top
    // (_NET_CLIENT_LIST_STACKING).
    std::vector<WindowId> stacking();
    // The window the window manager has made active (_NET_ACTIVE_WINDOW).
    std::optional<WindowId> active();

private:
    std::vector<WindowId> windows(WindowId w, const char* property, long most);

    std::string name_;
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    _XDisplay* x_ = nullptr;
    std::optional<std::string> oldDisplay_;
};

} // namespace vardomir::testing
