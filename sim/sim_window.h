#pragma once

// The game's top-level window, so that the tool can find the server by its
// title, minimise it and end its process. Without a display (or without Xlib
// at build time) the server runs headless and this does nothing.

#include <memory>
#include <string>

#include <sys/types.h>

namespace vardomir::sim {

class GameWindow {
public:
    GameWindow();
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // Opens the window when DISPLAY names a display that answers. Returns
    // false when running headless.
    bool open(const std::string& title, pid_t pid);
    // The display connection's descriptor for poll(), -1 when headless.
    int fd() const;
    // Handles the window's pending events. Returns false when the window was
    // closed by its user.
    bool pump();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vardomir::sim
