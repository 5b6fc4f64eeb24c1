#pragma once

#include <functional>
#include <string>

namespace vardomir {

class Timer;

// Runs the engine's timers: Qt timers on the engine thread in the application,
// nothing in tests (which fire timers by hand).
class TimerDriver {
public:
    virtual ~TimerDriver() = default;
    // The timer was switched on or off, or its interval changed while on;
    // a running timer starts counting its interval afresh.
    virtual void timerChanged(Timer& timer) = 0;
};

// A periodic timer of the engine. Switching on a running timer or setting the
// interval it already has changes nothing, as with the window timers the
// handlers were written for.
class Timer {
public:
    Timer(std::string name, int intervalMs, std::function<void()> handler)
        : name_(std::move(name)), interval_(intervalMs), handler_(std::move(handler))
    {
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    const std::string& name() const { return name_; }
    bool enabled() const { return enabled_; }
    int interval() const { return interval_; }

    void setEnabled(bool enabled)
    {
        if (enabled_ == enabled)
            return;
        enabled_ = enabled;
        if (driver_)
            driver_->timerChanged(*this);
    }
    void setInterval(int ms)
    {
        if (ms < 1)
            ms = 1;
        if (interval_ == ms)
            return;
        interval_ = ms;
        if (enabled_ && driver_)
            driver_->timerChanged(*this);
    }
    void setDriver(TimerDriver* driver) { driver_ = driver; }
    // The handler, for the engine to run when the timer is due.
    const std::function<void()>& handler() const { return handler_; }

private:
    std::string name_;
    int interval_;
    bool enabled_ = false;
    std::function<void()> handler_;
    TimerDriver* driver_ = nullptr;
};

} // namespace vardomir
