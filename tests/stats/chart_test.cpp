// The player-count chart: records of stats.dat, the grouping into points and
// the drawing, checked on the operations and on the pixels they paint.

#include <cmath>

#include <gtest/gtest.h>

#include "stats/chart.h"

namespace vardomir::chart {
namespace {

constexpr int W = kWidth;
constexpr int H = kHeight;

std::vector<StatsRecord> records(const std::vector<int>& counts)
{
    std::vector<StatsRecord> out;
    for (std::size_t i = 0; i < counts.size(); ++i)
        out.push_back({counts[i], static_cast<double>(i) / 1000.0});
    return out;
}

std::vector<StatsRecord> rising(int n)
{
    std::vector<int> counts;
    for (int i = 0; i < n; ++i)
        counts.push_back(i);
    return records(counts);
}

std::vector<Op> ofKind(const std::vector<Op>& ops, Op::Kind kind)
{
    std::vector<Op> out;
    for (const Op& op : ops)
        if (op.kind == kind)
            out.push_back(op);
    return out;
}

// The image the operations paint (letters left out).
struct Image {
    explicit Image(const std::vector<Op>& ops) : pixels(static_cast<std::size_t>(W * H), 0xFF808080u)
    {
        for (const Op& op : ops)
            paintOp(pixels.data(), W, H, W, op);
    }
    bool black(int x, int y) const { return pixels[static_cast<std::size_t>(y * W + x)] == kBlack; }
    bool white(int x, int y) const { return pixels[static_cast<std::size_t>(y * W + x)] == kWhite; }
    std::vector<std::uint32_t> pixels;
};

std::string noTime(double)
{
    return "t";
}

TEST(StatsFile, RecordsAreSixteenLittleEndianBytesAndAPartialOneIsIgnored)
{
    const std::string bytes = encodeRecord({0x01020304, 0.5});
    ASSERT_EQ(bytes.size(), kRecordSize);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x04\x03\x02\x01\0\0\0\0", 8));
    EXPECT_EQ(bytes.substr(8), std::string("\0\0\0\0\0\0\xE0\x3F", 8)) << "0.5 as an IEEE-754 double";
    EXPECT_EQ(readRecords(bytes + "x"), (std::vector<StatsRecord>{{0x01020304, 0.5}})) << "a 17-byte file";
    EXPECT_TRUE(readRecords(std::string(15, '\0')).empty());
    // The padding is ignored when read; a negative count stays negative.
    std::string padded = encodeRecord({-3, 0.25});
    padded[5] = '\x7F';
    EXPECT_EQ(readRecords(padded), (std::vector<StatsRecord>{{-3, 0.25}}));
}

TEST(ChartPoints, GroupedByOneEightiethOfTheRecords)
{
    EXPECT_TRUE(groupPoints({}).empty());
    EXPECT_EQ(groupPoints(records({2, 5, 3})), records({2, 5, 3})) << "fewer than 80: every record";

    // 80 records: g = 1, every record but the first, with its own count.
    const auto eighty = groupPoints(rising(80));
    ASSERT_EQ(eighty.size(), 79u);
    EXPECT_EQ(eighty.front(), rising(80)[1]);
    EXPECT_EQ(eighty.back(), rising(80)[79]);

    // 200 records: g = 2, points at records 2, 4, ..., 198, each the average
    // of the two records before it, with the time of the record it closes at.
    std::vector<int> counts;
    for (int i = 0; i < 200; ++i)
        counts.push_back(i % 2 == 0 ? 4 : 7); // pairs average (4 + 7) / 2 = 5
    const auto all = records(counts);
    const auto grouped = groupPoints(all);
    ASSERT_EQ(grouped.size(), 99u);
    for (std::size_t j = 0; j < grouped.size(); ++j) {
        EXPECT_EQ(grouped[j].count, 5) << j;
        EXPECT_EQ(grouped[j].time, all[2 * (j + 1)].time) << j;
    }
    // Each group opens with the record that closed the one before.
    const auto odd = groupPoints(rising(200));
    EXPECT_EQ(odd[0].count, (0 + 1) / 2);
    EXPECT_EQ(odd[1].count, (2 + 3) / 2);
    EXPECT_EQ(odd[98].count, (196 + 197) / 2);

    // However long the history, the chart stays within 158 points.
    for (const int n : {159, 160, 239, 240, 5759, 100000})
        EXPECT_LE(groupPoints(rising(n)).size(), 158u) << n;
}

TEST(ChartDrawing, AnEmptyFileGivesTheClearedImageAxesOneTickAndTheLabelZero)
{
    const auto ops = drawChart({}, noTime);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops[0], (Op{.kind = Op::Kind::Rectangle, .x1 = 0, .y1 = 0, .x2 = W, .y2 = H}));
    EXPECT_EQ(ops[1], (Op{.kind = Op::Kind::Line, .x1 = 20, .y1 = -20, .x2 = 20, .y2 = H - 20}));
    EXPECT_EQ(ops[2], (Op{.kind = Op::Kind::Line, .x1 = 20, .y1 = H - 20, .x2 = W + 20, .y2 = H - 20}));
    EXPECT_EQ(ops[3], (Op{.kind = Op::Kind::Line, .x1 = 20, .y1 = H - 25, .x2 = 20, .y2 = H - 15}))
        << "xStep = 857: one time tick";
    const auto texts = ofKind(ops, Op::Kind::Text);
    ASSERT_EQ(texts.size(), 1u) << "yStep = 409: one count label, no time label";
    EXPECT_EQ(
        texts[0],
        (Op{.kind = Op::Kind::Text, .x1 = 2, .y1 = H - 25, .x2 = 16, .y2 = H - 10, .x = 2, .y = H - 25, .text = "0"}));
    EXPECT_EQ(ofKind(ops, Op::Kind::Rectangle).size(), 1u) << "no point";
    EXPECT_EQ(ofKind(ops, Op::Kind::Line).size(), 4u) << "two axes, one tick, the label's tick; no line";

    const Image image(ops);
    EXPECT_TRUE(image.black(0, 0)) << "the frame of the cleared image";
    EXPECT_TRUE(image.black(W - 1, H - 1));
    EXPECT_TRUE(image.white(400, 200));
    for (const int y : {1, 200, H - 21})
        EXPECT_TRUE(image.black(20, y)) << "count axis at y " << y;
    EXPECT_TRUE(image.black(20, H - 16)) << "the time tick";
    EXPECT_TRUE(image.white(20, H - 15)) << "a line ends before its end point";
    for (const int x : {21, 400, W - 2})
        EXPECT_TRUE(image.black(x, H - 20)) << "time axis at x " << x;
}

TEST(ChartDrawing, ThreeRecords)
{
    std::vector<double> asked;
    const auto points = groupPoints(records({2, 5, 3}));
    const auto ops = drawChart(points, [&](double t) {
        asked.push_back(t);
        return std::string("12:00:00");
    });
    EXPECT_EQ(chartSteps(points).y, 68) << "409 / (5 + 1)";
    EXPECT_EQ(chartSteps(points).x, 214) << "857 / (3 + 1)";

    std::vector<std::string> labels;
    for (const Op& op : ofKind(ops, Op::Kind::Text))
        labels.push_back(op.text);
    EXPECT_EQ(labels, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "12:00:00"}))
        << "count labels 0 to 6 past the largest count, one time label under the first point";
    EXPECT_EQ(asked, std::vector<double>{points[0].time});

    // The squares around the points' places (j * 214 + 20, 409 - v * 68 - 20).
    const auto squares = ofKind(ops, Op::Kind::Rectangle);
    ASSERT_EQ(squares.size(), 4u);
    EXPECT_EQ(squares[1], (Op{.kind = Op::Kind::Rectangle, .x1 = 17, .y1 = 250, .x2 = 23, .y2 = 256}));
    EXPECT_EQ(squares[2], (Op{.kind = Op::Kind::Rectangle, .x1 = 231, .y1 = 46, .x2 = 237, .y2 = 52}));
    EXPECT_EQ(squares[3], (Op{.kind = Op::Kind::Rectangle, .x1 = 445, .y1 = 182, .x2 = 451, .y2 = 188}));
    // The time label below the first point, with its clip.
    const Op timeLabel = ofKind(ops, Op::Kind::Text).back();
    EXPECT_EQ(timeLabel, (Op{.kind = Op::Kind::Text,
                             .x1 = 17,
                             .y1 = H - 17,
                             .x2 = 67,
                             .y2 = H - 2,
                             .x = 17,
                             .y = H - 17,
                             .text = "12:00:00"}));

    const Image image(ops);
    // Square of the second point: a 6 x 6 outline, white inside.
    for (const int x : {231, 233, 236}) {
        EXPECT_TRUE(image.black(x, 46)) << x;
        EXPECT_TRUE(image.black(x, 51)) << x;
    }
    EXPECT_TRUE(image.black(231, 49));
    EXPECT_TRUE(image.black(236, 49));
    EXPECT_TRUE(image.white(237, 46)) << "right edge excluded";
    EXPECT_TRUE(image.white(233, 52)) << "bottom edge excluded";
    // The line runs from one place to the next: from (20, 253) to (234, 49),
    // then to (448, 185); the points' places are passed through.
    EXPECT_TRUE(image.black(20, 253));
    EXPECT_TRUE(image.black(127, 151)) << "half-way between the first two places";
    EXPECT_TRUE(image.black(341, 117)) << "half-way between the last two";
    EXPECT_TRUE(image.white(448, 185)) << "the last line ends before its end, inside the white square";
    EXPECT_TRUE(image.white(127, 100)) << "nothing above the line";
    // The count scale's ticks: (15..24, y - 20) for y = 409, 341, ...
    EXPECT_TRUE(image.black(24, 389 - 68));
    EXPECT_TRUE(image.white(25, 389 - 68));
    // Time label's clip filled white over the time tick's foot.
    EXPECT_TRUE(image.black(20, H - 18)) << "tick above the label";
    EXPECT_TRUE(image.white(20, H - 17)) << "the label's white covers the tick's foot";
}

TEST(ChartDrawing, CountsOfZeroLieOnTheTimeAxis)
{
    const auto points = groupPoints(records({0, 0}));
    const auto ops = drawChart(points, noTime);
    const auto squares = ofKind(ops, Op::Kind::Rectangle);
    ASSERT_EQ(squares.size(), 3u);
    EXPECT_EQ(chartSteps(points).x, 285);
    EXPECT_EQ(squares[2], (Op{.kind = Op::Kind::Rectangle, .x1 = 302, .y1 = H - 23, .x2 = 308, .y2 = H - 17}))
        << "around (305, H - 20)";
    const Image image(ops);
    EXPECT_TRUE(image.black(302, H - 20));
    EXPECT_TRUE(image.white(305, H - 19)) << "inside the square, below the axis";
    EXPECT_TRUE(image.black(200, H - 20)) << "the line lies on the time axis";
}

TEST(ChartDrawing, EightyAndTwoHundredRecords)
{
    const auto eighty = drawChart(groupPoints(rising(80)), noTime);
    EXPECT_EQ(ofKind(eighty, Op::Kind::Rectangle).size(), 1u + 79u);
    // Time labels under points 0, 10, ..., 70.
    std::size_t timeLabels = 0;
    for (const Op& op : ofKind(eighty, Op::Kind::Text))
        timeLabels += op.text == "t";
    EXPECT_EQ(timeLabels, 8u);

    const auto points = groupPoints(rising(200));
    const auto ops = drawChart(points, noTime);
    EXPECT_EQ(ofKind(ops, Op::Kind::Rectangle).size(), 1u + 99u);
    EXPECT_EQ(chartSteps(points).x, 8) << "857 / 100";
}

TEST(ChartDrawing, MoreThan408PlayersStillEnds)
{
    for (const int most : {408, 409, 100000, 2147483647}) {
        const auto points = groupPoints(records({1, most}));
        EXPECT_EQ(chartSteps(points).y, 1) << most;
        const auto ops = drawChart(points, noTime);
        // One label per pixel row at most, however large the count.
        EXPECT_LE(ofKind(ops, Op::Kind::Text).size(), static_cast<std::size_t>(H) + 1) << most;
        const Image image(ops); // lines far off the image are clipped, not walked
        EXPECT_TRUE(image.black(20, 200)) << most;
    }
}

TEST(ChartDrawing, OperationsTravelAsOneLineOfTextEach)
{
    for (const Op& op : drawChart(groupPoints(records({3, 1, 4, 1, 5})), chart::timeOfDayText))
        EXPECT_EQ(decodeOp(encodeOp(op)), op) << encodeOp(op);
    EXPECT_EQ(decodeOp("T 1 2 3 4 5 6 a b c")->text, "a b c");
    for (const char* bad : {"", "X 1 2 3 4", "R 1 2 3", "R 1 2 3 4 5", "L 1 2 x 4", "T 1 2 3 4 5 6"})
        EXPECT_FALSE(decodeOp(bad)) << bad;
}

TEST(ChartDrawing, TimeOfDayInTheLongTimeFormat)
{
    // The tests run in the C locale: %X is HH:MM:SS.
    EXPECT_EQ(timeOfDayText(0.0), "00:00:00");
    EXPECT_EQ(timeOfDayText(0.5), "12:00:00");
    EXPECT_EQ(timeOfDayText((13 * 3600 + 4 * 60 + 5.9) / 86400.0), "13:04:05");
    EXPECT_EQ(timeOfDayText(1.25), "06:00:00") << "the date part is not shown";
    EXPECT_EQ(timeOfDayText(std::nan("")), "");
}

} // namespace
} // namespace vardomir::chart
