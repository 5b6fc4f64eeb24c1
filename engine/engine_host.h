#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QThread>

#include "engine/engine.h"

namespace vardomir {

class QtTimerDriver;

// Runs the engine on a thread of its own. Every timer tick, operator action and
// posted job runs there, one at a time, each to its end; the thread that posts
// never waits for it. The windows talk to the engine only through post and
// dispatch, and hear from it through the UiObserver (called on the engine
// thread; the windows' bridge queues the updates to the GUI thread).
class EngineHost : public QObject {
    Q_OBJECT
public:
    // timeScale shortens every timer interval for tests (0.01: 3000 ms run as
    // 30 ms); the program uses 1.
    EngineHost(Platform& platform, EngineOptions options, UiObserver* observer, double timeScale = 1.0);
    ~EngineHost() override;

    // Builds the controls, runs the main window's creation and starts the timers.
    void start();
    // Runs job on the engine thread as a handler.
    void post(std::function<void(Engine&)> job);
    // Passes an operator action to the engine.
    void dispatch(UiEvent event);

    // For tests: the engine itself. Touch it only from jobs posted to it.
    Engine& engine() { return *engine_; }

signals:
    // A handler ended the program with this exit code. Nothing runs on the
    // engine after it.
    void exitRequested(int code);

private:
    void runGuarded(const std::function<void()>& job);

    QThread thread_;
    QObject* context_ = nullptr; // lives on the engine thread
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<QtTimerDriver> timers_;
    double timeScale_;
};

} // namespace vardomir
