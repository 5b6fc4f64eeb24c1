#include "platform/linux_clock.h"

#include <ctime>
#include <thread>

namespace vardomir {

namespace {

std::string formatNow(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&now, &local))
        return {};
    // strftime gives 0 both for a too small buffer and for an empty result;
    // the formats used here are never empty, so grow until it fits.
    for (std::size_t size = 64; size <= 4096; size *= 2) {
        std::string text(size, '\0');
        const std::size_t n = std::strftime(text.data(), text.size(), format, &local);
        if (n > 0) {
            text.resize(n);
            return text;
        }
    }
    return {};
}

} // namespace

SystemClock::SystemClock() : start_(std::chrono::steady_clock::now()) {}

std::string SystemClock::timeText()
{
    return formatNow("%X");
}

std::string SystemClock::dateText()
{
    return formatNow("%x");
}

std::int64_t SystemClock::msSinceStart()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

std::int64_t SystemClock::usSinceStart()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
}

void RealSleeper::sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace vardomir
