/*
 * Records and charts the player count. Timer12Timer appends one encoded record of the engine's
 * PlayerCount and the current fraction of the day to stats.dat, then switches on Timer1.
 * Timer1Timer switches itself off, reads the whole file, groups its records into points and
 * replaces the image's items with the encoded drawing operations. The window's buttons and its
 * close query switch Timer1 on or off and show or hide the window; these reach the handlers only
 * after connect has registered them with the engine.
 */
#include "stats/statistics.h"

#include <chrono>
#include <ctime>

#include "engine/controls.h"
#include "engine/engine.h"
#include "platform/files.h"
#include "stats/chart.h"

namespace vardomir {

namespace {
constexpr const char* kStatsFile = "stats.dat";
} // namespace

// The milliseconds since local midnight, divided by the milliseconds of a day. For example,
// 18:00:00.500 gives (64800 * 1000 + 500) / 86400000, about 0.750006. The sub-second part is taken
// from the epoch count modulo 1000. When localtime_r fails, the result is 0.
double localTimeOfDay()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    if (!::localtime_r(&seconds, &local))
        return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const double dayMs =
        ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec) * 1000.0 + static_cast<double>(ms);
    return dayMs / 86'400'000.0;
}

Statistics::Statistics(Engine& engine)
    : Timer1("Form6.Timer1", 1, [this] { Timer1Timer(); }), timeOfDay(localTimeOfDay), e_(engine)
{
}

void Statistics::connect()
{
    using K = UiEvent::Kind;
    e_.on(ctl::Button16, K::Click, [this](const UiEvent&) { Button16Click(); });
    e_.on(ctl::Form6Button1, K::Click, [this](const UiEvent&) { Button1Click(); });
    e_.on(ctl::Form6Button2, K::Click, [this](const UiEvent&) { Button2Click(); });
    e_.on(ctl::Form6, K::CloseQuery, [this](const UiEvent&) { FormClose(); });
}

void Statistics::Timer12Timer()
{
    // The drawing runs after this handler, so it shows the record below.
    Timer1.setEnabled(true);
    // An empty timeOfDay writes 0.0 as the time of the record.
    const chart::StatsRecord record{e_.status.PlayerCount, timeOfDay ? timeOfDay() : 0.0};
    files::append(e_.file(kStatsFile), chart::encodeRecord(record));
}

void Statistics::Button16Click()
{
    Timer1.setEnabled(true);
    e_.ui.setVisible(ctl::Form6, true);
}

void Statistics::Timer1Timer()
{
    // Switched off first, so that each switching on gives exactly one drawing.
    Timer1.setEnabled(false);
    // Unreadable or missing: the image keeps what it showed.
    const auto bytes = files::readAll(e_.file(kStatsFile));
    if (!bytes)
        return;
    const auto points = chart::groupPoints(chart::readRecords(*bytes));
    std::vector<std::string> ops;
    for (const chart::Op& op : chart::drawChart(points, chart::timeOfDayText))
        ops.push_back(chart::encodeOp(op));
    e_.ui.setItems(ctl::img, std::move(ops));
}

void Statistics::Button1Click()
{
    Timer1.setEnabled(false);
    e_.ui.setVisible(ctl::Form6, false);
}

void Statistics::Button2Click()
{
    Timer1.setEnabled(true);
}

void Statistics::FormClose()
{
    Timer1.setEnabled(false);
    e_.ui.setVisible(ctl::Form6, false);
}

} // namespace vardomir
