#pragma once

#include <chrono>

#include "platform/clock.h"

namespace vardomir {

// Local time and date in the process locale (set by the application) and a
// monotonic count from the moment this clock was made.
class SystemClock final : public Clock {
public:
    SystemClock();
    std::string timeText() override;
    std::string dateText() override;
    std::int64_t msSinceStart() override;
    std::int64_t usSinceStart() override;

private:
    std::chrono::steady_clock::time_point start_;
};

// Blocks the calling thread.
class RealSleeper final : public Sleeper {
public:
    void sleepMs(int ms) override;
};

} // namespace vardomir
