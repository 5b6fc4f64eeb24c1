#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The player-count history (stats.dat) and its chart, as pure functions: the
// records read from the file's bytes, the points they group into, and the
// chart as a list of drawing operations on an image of 857 by 409 pixels
// with a black pen and a white brush.
namespace vardomir::chart {

inline constexpr int kWidth = 857;
inline constexpr int kHeight = 409;
inline constexpr std::size_t kRecordSize = 16;

// One record of stats.dat, and one point of the chart.
struct StatsRecord {
    std::int32_t count = 0;
    // Local time of day as a fraction of a day (0.5 is noon).
    double time = 0;
    friend bool operator==(const StatsRecord&, const StatsRecord&) = default;
};

// 16 bytes, little-endian: the count, four zero bytes, the time as an
// IEEE-754 double.
std::string encodeRecord(const StatsRecord& record);
// The whole records of a file's bytes; a trailing partial record is ignored.
std::vector<StatsRecord> readRecords(std::string_view bytes);

// The chart's points: with n records and the group size g = n / 80, every
// record is a point when g is 0; otherwise a point is emitted at each record
// that closes a group of g, with the average (integer division) of the
// group's counts when g > 1 (that record's own count when g is 1) and that
// record's time, and the closing record opens the next group.
std::vector<StatsRecord> groupPoints(const std::vector<StatsRecord>& records);

// One drawing operation. Coordinates may lie outside the image; what falls
// outside is clipped.
struct Op {
    enum class Kind {
        // The rectangle (x1, y1)-(x2, y2), right and bottom edges excluded:
        // a black outline, white inside.
        Rectangle,
        // A line from (x1, y1) to (x2, y2), the end point excluded.
        Line,
        // text with its top-left corner at (x, y), clipped to the rectangle
        // (x1, y1)-(x2, y2), which is first filled white.
        Text,
    };
    Kind kind = Kind::Line;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int x = 0, y = 0;
    std::string text{};
    friend bool operator==(const Op&, const Op&) = default;
};

// The chart of the points: cleared image, axes, time ticks, count scale,
// one square per point with the time under every tenth, and the line
// through the points. timeText writes a point's time of day.
struct Steps {
    int x = 0;
    int y = 0;
};
Steps chartSteps(const std::vector<StatsRecord>& points);
std::vector<Op> drawChart(const std::vector<StatsRecord>& points, const std::function<std::string(double)>& timeText);

// A time of day (fraction of a day) in the system's long time format.
std::string timeOfDayText(double fraction);

// Operations as the windows receive them: one line of text each.
std::string encodeOp(const Op& op);
std::optional<Op> decodeOp(std::string_view text);

// Paints an operation into 32-bit pixels (0xFFRRGGBB), rows of stride pixels:
// rectangles and lines whole, and for a text the white fill of its clip
// rectangle; the text's letters are left to the caller.
inline constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
inline constexpr std::uint32_t kBlack = 0xFF000000u;
void paintOp(std::uint32_t* pixels, int width, int height, int stride, const Op& op);

// The pixels of a line from (x1, y1) towards (x2, y2), the end excluded, that
// fall inside width x height, in drawing order.
void linePixels(int x1, int y1, int x2, int y2, int width, int height, const std::function<void(int, int)>& pixel);

} // namespace vardomir::chart
