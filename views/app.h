#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace vardomir {

namespace gui {
struct Windows;
}

// Replacements for what the application would otherwise build itself; tests
// pass doubles here. Every null service is the Linux one.
struct AppHooks {
    // The working folder (the game's PC folder); by default the current folder.
    std::optional<std::filesystem::path> workDir{};
    PlatformHooks platform{};
    Dialogs* dialogs = nullptr;
    // Called once the windows exist and the engine has been started, just
    // before the event loop runs.
    std::function<void(gui::Windows&)> started{};
    // Where the web view listens instead of vardomir.conf's WebListen; empty:
    // no web view.
    std::optional<std::string> webListen{};
};

// The program: creates the application object (or uses the one that exists),
// the platform services, the engine on its thread and the six windows, runs
// the event loop until a handler ends the program, and returns its exit code.
int runApplication(int argc, char** argv, const AppHooks& hooks = {});

} // namespace vardomir
