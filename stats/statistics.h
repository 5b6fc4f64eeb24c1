#pragma once

#include <functional>

#include "engine/timers.h"

namespace vardomir {

class Engine;

// The player-count history and the statistics window: every 15 seconds of the
// watch (Timer12) one record of PlayerCount is appended to stats.dat, and the
// window's chart is drawn from the whole file by its own timer, which runs
// once each time it is switched on, after the handler that switched it on.
class Statistics {
public:
    explicit Statistics(Engine& engine);

    // The statistics window's 1 ms timer: one drawing per switching on.
    Timer Timer1;
    // The local time of day as a fraction of a day; tests replace it.
    std::function<double()> timeOfDay;

    void connect();

    // Main window: Timer12 and the "Statistics" button.
    void Timer12Timer();
    void Button16Click();
    // Statistics window.
    void Timer1Timer();
    void Button1Click();
    void Button2Click();
    void FormClose();

private:
    Engine& e_;
};

// The local time of day now, as a fraction of a day.
double localTimeOfDay();

} // namespace vardomir
