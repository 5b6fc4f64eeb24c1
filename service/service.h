#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/question_board.h"
#include "engine/ui_model.h"
#include "platform/platform.h"

namespace vardomir {
class EngineHost;
}

namespace vardomir::service {

class ServiceRun;

// Replacements for what the service would otherwise build itself; tests pass
// doubles here. Every null service is the Linux one.
struct ServiceHooks {
    PlatformHooks platform{};
    // Where the lines for standard output and standard error go (each call
    // one or more whole lines); by default the process's own.
    std::function<void(std::string_view)> out{};
    std::function<void(std::string_view)> err{};
    // Where the web view listens, standing in for --web and WebListen; ""
    // starts none. The program passes nullopt; tests, which run side by
    // side, start no web view unless they ask for one.
    std::optional<std::string> webListen = std::string();
    // The Xvfb that the service starts when DISPLAY is not set.
    std::string xvfbProgram = "Xvfb";
    // How long the service stays after a fatal condition before it ends,
    // so that connected pages can show it.
    int fatalGraceMs = 2000;
    // Timers run this much faster (tests).
    double timeScale = 1.0;
    // Called on the main thread once the engine runs, before the event loop.
    std::function<void(ServiceRun&)> started{};
};

// The service with its engine running. The web view attaches here: it
// observes the engine's updates through the fan-out and answers questions
// through the board.
class ServiceRun {
public:
    virtual ~ServiceRun() = default;
    virtual EngineHost& host() = 0;
    virtual QuestionBoard& board() = 0;
    // Adds an observer of the engine's control updates (called on the engine
    // thread). Observers added before the engine starts see every update.
    virtual void addObserver(UiObserver* observer) = 0;
    virtual const std::filesystem::path& workDir() const = 0;
    // Where the web view is to listen, as --web gave it; nullopt: as
    // vardomir.conf says.
    virtual const std::optional<std::string>& webListen() const = 0;
    // The display of the service's own Xvfb; empty when it has none.
    virtual const std::string& ownDisplay() const = 0;
    // Adds a condition of the service's readiness: the service manager hears
    // READY=1 once every condition is met; the settings being read is the
    // service's own. Add conditions on the main thread before its event loop
    // runs (in ServiceHooks::started); call the function returned, from any
    // thread, once the condition holds (later calls do nothing).
    virtual std::function<void()> addReadinessCondition() = 0;
    // Ends the service as closing the main window does once it is confirmed:
    // the settings are saved, the admin-panel port closed, and the program
    // ends with code 0. For the signal watcher (SIGTERM, SIGINT, SIGHUP);
    // callable from the main thread.
    virtual void requestStop() = 0;
};

// The whole program: args are the words after its name. Returns the exit code.
int serviceMain(const std::vector<std::string>& args, const ServiceHooks& hooks = {});

} // namespace vardomir::service
