#include "platform/linux_clock.h"

#include <ctime>
#include <regex>

#include "tests/platform/fixtures.h"

namespace vardomir {
namespace {

using platform_test::ScopedEnv;

// The test entry pins C.UTF-8, whose %X is HH:MM:SS and %x is MM/DD/YY.
TEST(SystemClock, TextsUseTheFormatsOfTheLocale)
{
    SystemClock clock;
    EXPECT_TRUE(std::regex_match(clock.timeText(), std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"))) << clock.timeText();
    EXPECT_TRUE(std::regex_match(clock.dateText(), std::regex("[01][0-9]/[0-3][0-9]/[0-9][0-9]"))) << clock.dateText();
}

// A zone fourteen hours east of UTC puts the local hour far from the UTC hour,
// so a clock that forgot the zone shows.
TEST(SystemClock, TimeIsLocal)
{
    const auto utcHour = [] {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        ::gmtime_r(&now, &utc);
        return utc.tm_hour;
    };
    int before = 0;
    int after = 0;
    std::string text;
    {
        ScopedEnv zone("TZ", "VAR-14");
        ::tzset();
        SystemClock clock;
        before = utcHour();
        text = clock.timeText();
        after = utcHour();
    }
    ::tzset();
    const int shown = std::stoi(text.substr(0, 2));
    EXPECT_TRUE(shown == (before + 14) % 24 || shown == (after + 14) % 24) << text << " at UTC hour " << before;
}

TEST(SystemClock, CountsMillisecondsFromItsCreation)
{
    SystemClock clock;
    const auto first = clock.msSinceStart();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 1000);
    RealSleeper().sleepMs(30);
    const auto second = clock.msSinceStart();
    EXPECT_GE(second - first, 30);
    EXPECT_LT(second - first, 10000);
}

} // namespace
} // namespace vardomir
