#pragma once

#include <cstdint>
#include <string>

namespace vardomir {

// Local time and date texts and a monotonic millisecond count.
class Clock {
public:
    virtual ~Clock() = default;
    // Current local time in the locale's long time format (strftime %X).
    virtual std::string timeText() = 0;
    // Current local date in the locale's short date format (strftime %x).
    virtual std::string dateText() = 0;
    // Milliseconds since the program started.
    virtual std::int64_t msSinceStart() = 0;
    // Microseconds on the same count, for short spans.
    virtual std::int64_t usSinceStart() { return msSinceStart() * 1000; }
};

// Blocking waits inside a handler. Tests replace it so that they never wait.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleepMs(int ms) = 0;
};

} // namespace vardomir
