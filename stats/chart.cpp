/*
 * Turns the player-count history into a chart and the chart into pixels. Records are packed to and
 * from 16-byte little-endian blocks. groupPoints averages groups of records into points,
 * chartSteps picks their spacing, and drawChart lays out rectangles, lines and texts whose
 * coordinates all pass through near. encodeOp and decodeOp carry each operation as one line of
 * text. paintOp renders an operation into a 32-bit pixel buffer, walking lines with linePixels
 * after clip has cut them to the image plus a one-pixel margin; no state is kept between calls.
 */
#include "stats/chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace vardomir::chart {

namespace {

// Coordinates far outside the image are brought nearer; what lies outside is
// never drawn, and lines that long are clipped before they are walked.
constexpr std::int64_t kFar = 100'000'000;

// Clamping before the cast keeps a coordinate computed in 64 bits from wrapping when it becomes an
// int: 3,000,000,000 becomes 100,000,000.
int near(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, -kFar, kFar));
}

// Appends the low bytes of v, lowest first: bytes 4 and v 0x01020304 append 04 03 02 01.
void putLE(std::string& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Shifts in from the highest byte down, so the byte at at ends lowest. There is no bounds check:
// at + bytes must not pass in.size(), which readRecords keeps by reading whole records only.
std::uint64_t getLE(std::string_view in, std::size_t at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    return v;
}

// Row y starts at y * stride, so stride may exceed width. A box lying wholly off one side ends
// with its lower bound above its upper after clamping, and the loops then run zero times.
void fill(std::uint32_t* pixels, int width, int height, int stride, int x1, int y1, int x2, int y2, std::uint32_t color)
{
    // Inclusive bounds.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width - 1);
    y2 = std::min(y2, height - 1);
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x)] =
                color;
}

// Liang-Barsky: the part of the segment inside [lo, hi] on both axes; false
// when none is.
bool clip(double& x1, double& y1, double& x2, double& y2, double lo, double hiX, double hiY)
{
    // t0 and t1 bound the visible part as fractions of the segment; each side can only raise t0
    // (where the segment enters) or lower t1 (where it leaves). From (-10, 5) to (10, 5) with lo
    // -1, the left side gives t = -9 / -20 = 0.45, so the start moves to x = -1.
    double t0 = 0, t1 = 1;
    const double dx = x2 - x1, dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - lo, hiX - x1, y1 - lo, hiY - y1};
    for (int i = 0; i < 4; ++i) {
        // A zero p means the segment runs parallel to that side: it lies wholly outside when q is
        // negative, and otherwise that side sets no bound.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1)
        return false;
    // Both new ends are reckoned from the original start, so the outputs are written only after
    // all four are computed.
    const double nx1 = x1 + t0 * dx, ny1 = y1 + t0 * dy, nx2 = x1 + t1 * dx, ny2 = y1 + t1 * dy;
    x1 = nx1;
    y1 = ny1;
    x2 = nx2;
    y2 = ny2;
    return true;
}

} // namespace

// A negative count goes out as its 32-bit two's complement. The time's bits are copied with memcpy
// rather than converted, so readRecords gets back the exact double.
std::string encodeRecord(const StatsRecord& record)
{
    std::string out;
    out.reserve(kRecordSize);
    putLE(out, static_cast<std::uint32_t>(record.count), 4);
    putLE(out, 0, 4);
    std::uint64_t bits = 0;
    static_assert(sizeof bits == sizeof record.time);
    std::memcpy(&bits, &record.time, sizeof bits);
    putLE(out, bits, 8);
    return out;
}

std::vector<StatsRecord> readRecords(std::string_view bytes)
{
    std::vector<StatsRecord> out;
    const std::size_t n = bytes.size() / kRecordSize;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = i * kRecordSize;
        StatsRecord r;
        // Bytes 4 to 7 are skipped; the count is read unsigned and cast back, so FF FF FF FF reads
        // as -1.
        r.count = static_cast<std::int32_t>(static_cast<std::uint32_t>(getLE(bytes, at, 4)));
        const std::uint64_t bits = getLE(bytes, at + 8, 8);
        std::memcpy(&r.time, &bits, sizeof bits);
        out.push_back(r);
    }
    return out;
}

std::vector<StatsRecord> groupPoints(const std::vector<StatsRecord>& records)
{
    // Under 80 records g is 0, i < g never holds, and every record becomes a point with its own
    // count.
    const std::int64_t g = static_cast<std::int64_t>(records.size() / 80);
    std::vector<StatsRecord> points;
    std::int64_t i = 0;
    std::int64_t s = 0;
    for (const StatsRecord& r : records) {
        // A point is emitted only at a record met when i has reached g; that record's count is
        // left out of the point's average but starts the next sum. With 160 records g is 2: record
        // 2 emits (c0 + c1) / 2 at its own time, record 4 emits (c2 + c3) / 2, and so on up to
        // record 158, giving 79 points; record 159 is summed but never emitted. With g of 1 the
        // first record only seeds the sum.
        if (i < g) {
            s += r.count;
        } else {
            const std::int64_t value = g > 1 ? s / g : r.count;
            points.push_back({static_cast<std::int32_t>(value), r.time});
            s = r.count;
            i = 0;
        }
        ++i;
    }
    return points;
}

// max starts from the first point's count, so an all-negative history keeps a negative max, whose
// max + 1 is then raised to 1; an empty list gives max 0 and xStep 857.
Steps chartSteps(const std::vector<StatsRecord>& points)
{
    std::int64_t max = 0;
    for (std::size_t j = 0; j < points.size(); ++j)
        max = j == 0 ? points[j].count : std::max<std::int64_t>(max, points[j].count);
    const std::int64_t p = static_cast<std::int64_t>(points.size());
    // At least 1 each: a count above 408 would otherwise stop the scale's loop
    // from ever ending.
    const std::int64_t xStep = std::max<std::int64_t>(1, kWidth / (p + 1));
    // With 79 points and a highest count of 20, xStep is 857 / 80 = 10 and yStep is 409 / 21 = 19.
    const std::int64_t yStep = std::max<std::int64_t>(1, kHeight / std::max<std::int64_t>(1, max + 1));
    return {static_cast<int>(xStep), static_cast<int>(yStep)};
}

std::vector<Op> drawChart(const std::vector<StatsRecord>& points, const std::function<std::string(double)>& timeText)
{
    constexpr int W = kWidth;
    constexpr int H = kHeight;
    const Steps steps = chartSteps(points);
    const std::int64_t xStep = steps.x;
    const std::int64_t yStep = steps.y;
    const auto rect = [](std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
        return Op{.kind = Op::Kind::Rectangle, .x1 = near(x1), .y1 = near(y1), .x2 = near(x2), .y2 = near(y2)};
    };
    const auto line = [](std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
        return Op{.kind = Op::Kind::Line, .x1 = near(x1), .y1 = near(y1), .x2 = near(x2), .y2 = near(y2)};
    };
    const auto text = [](std::int64_t x, std::int64_t y, std::int64_t x2, std::int64_t y2, std::string t) {
        return Op{.kind = Op::Kind::Text,
                  .x1 = near(x),
                  .y1 = near(y),
                  .x2 = near(x2),
                  .y2 = near(y2),
                  .x = near(x),
                  .y = near(y),
                  .text = std::move(t)};
    };
    // Where a point of value v stands, upwards.
    const auto place = [&](std::int32_t v) { return H - v * yStep - 20; };

    std::vector<Op> ops;
    // The first rectangle spans the whole image with its right and bottom edges excluded, so it
    // clears the image to white inside a black border. The y axis starts 20 pixels above the image
    // and is clipped there.
    ops.push_back(rect(0, 0, W, H));
    ops.push_back(line(20, -20, 20, H - 20));
    ops.push_back(line(20, H - 20, W + 20, H - 20));
    for (std::int64_t x = 0; x < W; x += xStep)
        ops.push_back(line(x + 20, H - 25, x + 20, H - 15));
    std::int64_t k = 0;
    // Label k sits where place(k) puts a point of value k: with yStep 19, k 0 is at y 389 and k 1
    // at y 370. The loop runs about 409 / yStep times, so labels beyond the highest count appear
    // too, and those above the image are clipped.
    for (std::int64_t y = H; y > 0; y -= yStep, ++k) {
        ops.push_back(text(2, y - 25, 16, y - 10, std::to_string(k)));
        ops.push_back(line(15, y - 20, 25, y - 20));
    }
    for (std::size_t j = 0; j < points.size(); ++j) {
        const std::int64_t x = static_cast<std::int64_t>(j) * xStep;
        // place(5) with yStep 19 is 409 - 95 - 20 = 294, so larger counts stand higher. The square
        // from x + 17 to x + 23 covers six pixels around x + 20, the x where the line passes.
        const std::int64_t y = place(points[j].count);
        ops.push_back(rect(x + 17, y - 3, x + 23, y + 3));
        // Every tenth point, from the first on, gets a 50 by 15 label below the x axis.
        if (j % 10 == 0)
            ops.push_back(text(x + 17, H - 17, x + 67, H - 2, timeText ? timeText(points[j].time) : std::string()));
    }
    if (!points.empty()) {
        // The line starts at the first point itself, so its first segment has no length and draws
        // nothing; each later segment joins one point to the next.
        std::int64_t px = 20;
        std::int64_t py = place(points[0].count);
        for (std::size_t j = 0; j < points.size(); ++j) {
            const std::int64_t x = static_cast<std::int64_t>(j) * xStep + 20;
            const std::int64_t y = place(points[j].count);
            ops.push_back(line(px, py, x, y));
            px = x;
            py = y;
        }
    }
    return ops;
}

std::string timeOfDayText(double fraction)
{
    if (!std::isfinite(fraction))
        return {};
    constexpr std::int64_t kDayMs = 86'400'000;
    // Only the fractional part counts: 1.25 and 0.25 both give 21,600,000 ms, six o'clock, and
    // -0.25 floors to -1 and gives eighteen o'clock.
    const double whole = std::floor(fraction);
    std::int64_t ms = static_cast<std::int64_t>(std::floor((fraction - whole) * static_cast<double>(kDayMs)));
    // The clamp keeps a product that floating rounding brings up to a full day within the last
    // millisecond of the day.
    ms = std::clamp<std::int64_t>(ms, 0, kDayMs - 1);
    std::tm tm{};
    // A fixed valid date (1 January 2000) is set so that strftime formats only the time fields. A
    // result that does not fit makes strftime return 0, and the text is then empty.
    tm.tm_year = 100;
    tm.tm_mday = 1;
    tm.tm_hour = static_cast<int>(ms / 3'600'000);
    tm.tm_min = static_cast<int>(ms / 60'000 % 60);
    tm.tm_sec = static_cast<int>(ms / 1000 % 60);
    char buffer[128];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%X", &tm);
    return std::string(buffer, n);
}

std::string encodeOp(const Op& op)
{
    // Each number gets one leading space. A text puts x and y before the clip rectangle and its
    // string last, after one more space, so the string may hold spaces. A line from (20, -20) to
    // (20, 389) becomes "L 20 -20 20 389".
    const auto n = [](int v) { return " " + std::to_string(v); };
    switch (op.kind) {
    case Op::Kind::Rectangle:
        return "R" + n(op.x1) + n(op.y1) + n(op.x2) + n(op.y2);
    case Op::Kind::Line:
        return "L" + n(op.x1) + n(op.y1) + n(op.x2) + n(op.y2);
    case Op::Kind::Text:
        return "T" + n(op.x) + n(op.y) + n(op.x1) + n(op.y1) + n(op.x2) + n(op.y2) + " " + op.text;
    }
    return {};
}

std::optional<Op> decodeOp(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    Op op;
    int count = 0;
    switch (text[0]) {
    case 'R':
        op.kind = Op::Kind::Rectangle;
        count = 4;
        break;
    case 'L':
        op.kind = Op::Kind::Line;
        count = 4;
        break;
    case 'T':
        op.kind = Op::Kind::Text;
        count = 6;
        break;
    default:
        return std::nullopt;
    }
    int values[6] = {};
    std::size_t at = 1;
    // Each number must follow exactly one space. from_chars takes a leading minus but no plus or
    // blank, and a value outside int's range fails with an error.
    for (int i = 0; i < count; ++i) {
        if (at >= text.size() || text[at] != ' ')
            return std::nullopt;
        ++at;
        const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), values[i]);
        if (ec != std::errc())
            return std::nullopt;
        at = static_cast<std::size_t>(end - text.data());
    }
    if (op.kind == Op::Kind::Text) {
        op.x = values[0];
        op.y = values[1];
        op.x1 = values[2];
        op.y1 = values[3];
        op.x2 = values[4];
        op.y2 = values[5];
        // A text needs one space after its sixth number, and everything after that space, possibly
        // nothing, is its string; "T 1 2 3 4 5 6" without the space is refused.
        if (at >= text.size() || text[at] != ' ')
            return std::nullopt;
        op.text = std::string(text.substr(at + 1));
    } else {
        // A rectangle or line must end right after its fourth number. x, y and text stay at their
        // defaults, as in drawChart's ops, so a decoded op compares equal to the one encoded.
        if (at != text.size())
            return std::nullopt;
        op.x1 = values[0];
        op.y1 = values[1];
        op.x2 = values[2];
        op.y2 = values[3];
    }
    return op;
}

void linePixels(int x1, int y1, int x2, int y2, int width, int height, const std::function<void(int, int)>& pixel)
{
    std::int64_t ax = x1, ay = y1, bx = x2, by = y2;
    bool includeEnd = false;
    // The margin is one pixel wide on each side; a segment whose two ends both lie within it is
    // walked as given.
    const auto inside = [&](std::int64_t x, std::int64_t y) { return x >= -1 && y >= -1 && x <= width && y <= height; };
    // Clipping keeps the walk short for ends as far away as kFar. An end that is moved lands on
    // the margin's border, at -1, width or height, where no image pixel lies.
    if (!inside(ax, ay) || !inside(bx, by)) {
        // Only the part over the image (and a pixel around it) is walked.
        double fx1 = static_cast<double>(ax), fy1 = static_cast<double>(ay);
        double fx2 = static_cast<double>(bx), fy2 = static_cast<double>(by);
        if (!clip(fx1, fy1, fx2, fy2, -1.0, width, height))
            return;
        const bool endClipped = !inside(bx, by);
        ax = std::llround(fx1);
        ay = std::llround(fy1);
        bx = std::llround(fx2);
        by = std::llround(fy2);
        // A clipped end is not the line's true end, so the walk visits it; lying off the image, it
        // is tested but never passed on.
        includeEnd = endClipped;
    }
    // Integer Bresenham for every direction, with dy kept negative so that err = dx + dy. From (0,
    // 0) to (3, 1): err starts at 2, the walk yields (0, 0), (1, 0) and (2, 1), and it stops at
    // (3, 1) without yielding it.
    const std::int64_t dx = std::llabs(bx - ax);
    const std::int64_t dy = -std::llabs(by - ay);
    const int sx = ax < bx ? 1 : -1;
    const int sy = ay < by ? 1 : -1;
    std::int64_t err = dx + dy;
    std::int64_t x = ax, y = ay;
    for (;;) {
        // A line whose two ends coincide yields no pixel.
        const bool atEnd = x == bx && y == by;
        if (atEnd && !includeEnd)
            break;
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixel(static_cast<int>(x), static_cast<int>(y));
        if (atEnd)
            break;
        const std::int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void paintOp(std::uint32_t* pixels, int width, int height, int stride, const Op& op)
{
    switch (op.kind) {
    case Op::Kind::Rectangle: {
        // Corners may come in either order. Subtracting 1 drops the right and bottom edges, so x1
        // equal to x2 draws nothing.
        const int l = std::min(op.x1, op.x2), r = std::max(op.x1, op.x2) - 1;
        const int t = std::min(op.y1, op.y2), b = std::max(op.y1, op.y2) - 1;
        if (r < l || b < t)
            return;
        fill(pixels, width, height, stride, l, t, r, b, kBlack);
        // The white fill shrinks by one on each side to leave a one-pixel black border; with a
        // width or height of 1 or 2 it is empty and the rectangle stays all black. A chart square
        // from x 37 to 43 is 6 pixels across, 4 of them white.
        fill(pixels, width, height, stride, l + 1, t + 1, r - 1, b - 1, kWhite);
        return;
    }
    case Op::Kind::Line:
        linePixels(op.x1, op.y1, op.x2, op.y2, width, height, [&](int x, int y) {
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x)] =
                kBlack;
        });
        return;
    case Op::Kind::Text:
        // A text's corners are not reordered: when x2 is not above x1, the fill is empty.
        fill(pixels, width, height, stride, op.x1, op.y1, op.x2 - 1, op.y2 - 1, kWhite);
        return;
    }
}

} // namespace vardomir::chart
