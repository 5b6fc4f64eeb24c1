// The statistics window's image painted from the engine's drawing, and the
// admins' notes window typed into as the operator types.

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "engine/controls.h"
#include "stats/chart.h"
#include "tests/views/gui_support.h"
#include "views/forms.h"
#include "views/ui_bridge.h"

namespace vardomir::gui {
namespace {

// Turns records into the text form of the chart's drawing: the points are grouped, drawn with
// time-of-day labels, and each drawing step is encoded as one string. That list is what an Items
// update for the image carries.
std::vector<std::string> drawing(const std::vector<chart::StatsRecord>& records)
{
    std::vector<std::string> out;
    for (const auto& op : chart::drawChart(chart::groupPoints(records), chart::timeOfDayText))
        out.push_back(chart::encodeOp(op));
    return out;
}

TEST(StatisticsWindow, TheImageShowsTheEnginesDrawingWithItsLetters)
{
    UiBridge bridge;
    Windows windows(bridge);
    auto* image = bridge.find<ChartImage>(ctl::img);
    ASSERT_NE(image, nullptr);
    // The image has its full size and is white before any update arrives. So a blank control that
    // is never drawn fails here, not later.
    EXPECT_EQ(image->image().size(), QSize(857, 409));
    EXPECT_EQ(image->image().pixel(400, 200), qRgb(255, 255, 255)) << "white before the first drawing";

    const std::vector<chart::StatsRecord> records{{2, 0.5}, {5, 0.5001}, {3, 0.5002}};
    const auto ops = drawing(records);
    // One Items update with the encoded steps repaints the whole image. The image is read back
    // only after apply returns.
    bridge.apply({.kind = UiUpdate::Kind::Items, .control = std::string(ctl::img), .items = ops});
    const QImage& shown = image->image();

    // Outside the letters' rectangles the image is exactly the drawing.
    std::vector<std::uint32_t> expected(857 * 409, 0);
    std::vector<QRect> letters;
    for (const auto& text : ops) {
        const auto op = chart::decodeOp(text);
        // Each encoded step is decoded again and painted into a zeroed 857 by 409 buffer. The
        // reference image therefore goes through the same encode and decode as the window's image.
        chart::paintOp(expected.data(), 857, 409, 857, *op);
        // A text step's x2 and y2 lie just past its box, while a QRect built from two points
        // includes both corners. So 1 is taken off each: a step with x1 10 and x2 20 gives a
        // rectangle covering columns 10 to 19.
        if (op->kind == chart::Op::Kind::Text)
            letters.push_back(QRect(QPoint(op->x1, op->y1), QPoint(op->x2 - 1, op->y2 - 1)));
    }
    int checked = 0;
    for (int y = 0; y < 409; ++y)
        for (int x = 0; x < 857; ++x) {
            // Pixels under any label are left out of the exact comparison, because the letters are
            // checked separately below.
            if (std::any_of(letters.begin(), letters.end(), [&](const QRect& r) { return r.contains(x, y); }))
                continue;
            // The buffer is row-major, 857 pixels per row, so pixel (400, 200) is element 200 *
            // 857 + 400 = 171800.
            ASSERT_EQ(shown.pixel(x, y), expected[static_cast<std::size_t>(y * 857 + x)]) << x << "," << y;
            ++checked;
        }
    // The image has 857 * 409 = 350513 pixels. Requiring more than 300000 compared means the label
    // rectangles cannot hide most of the drawing.
    EXPECT_GT(checked, 300000);
    // The square of the second point, the axis and the line.
    EXPECT_EQ(shown.pixel(231, 46), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(20, 200), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(127, 151), qRgb(0, 0, 0));
    // Every label on the image has letters.
    for (const QRect& r : letters) {
        // Labels whose bottom is above row 10 are skipped, since too little of them lies inside
        // the image to count letters.
        if (r.bottom() < 10)
            continue; // the scale's labels go on past the top of the image
        int dark = 0;
        // Rows are clamped to 0..408 so that a label reaching past the top or bottom edge is read
        // only inside the image.
        for (int y = std::max(0, r.top()); y <= std::min(408, r.bottom()); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                dark += qGray(shown.pixel(x, y)) < 128;
        // A label counts as written when more than 3 of its pixels have a gray level below 128.
        EXPECT_GT(dark, 3) << r.x() << "," << r.y();
    }
}

TEST(StatisticsWindow, ADrawingPaintsOverTheOneBefore)
{
    UiBridge bridge;
    Windows windows(bridge);
    auto* image = bridge.find<ChartImage>(ctl::img);
    bridge.apply({.kind = UiUpdate::Kind::Items, .control = std::string(ctl::img), .items = drawing({{9, 0.1}})});
    // For 9 players this drawing puts the point's square at column 17, row 389 - 9 * 40 = 29.
    EXPECT_EQ(image->image().pixel(17, 389 - 9 * 40), qRgb(0, 0, 0)) << "the square of 9 players";
    bridge.apply({.kind = UiUpdate::Kind::Items, .control = std::string(ctl::img), .items = drawing({{0, 0.1}})});
    // After a drawing with 0 players the same pixel is white. Each update starts from a cleared
    // image instead of adding to the last one.
    EXPECT_EQ(image->image().pixel(17, 389 - 9 * 40), qRgb(255, 255, 255)) << "cleared by the next drawing";
}

struct NotesWindow : ::testing::Test {
    NotesWindow() : windows(bridge)
    {
        int n = 0;
        // The counter is captured by value in a mutable lambda, so each stamp ends in the next
        // number: 31 on the first call, 32 on the second, and so on across every type call in one
        // test.
        windows.form4->setStamp([n]() mutable { return "12.09.2013 14:05:3" + std::to_string(++n); });
        txt = bridge.find<QPlainTextEdit>(ctl::txt);
    }
    // A newline is sent as a Return key press, so the edit's own Enter handling runs. Every other
    // character is typed as a single key click.
    void type(const QString& keys)
    {
        for (const QChar c : keys) {
            if (c == '\n')
                QTest::keyClick(txt, Qt::Key_Return);
            else
                QTest::keyClicks(txt, QString(c));
        }
    }
    UiBridge bridge;
    // Members are built in declaration order, so bridge exists before the constructor hands it to
    // windows.
    Windows windows;
    QPlainTextEdit* txt = nullptr;
};

TEST_F(NotesWindow, AEnterEnterBGivesFourLines)
{
    type("a\n\nb");
    // The first Enter only breaks the line. The second, typed on the empty line, adds a blank line
    // and the stamp line, and b is typed after that.
    EXPECT_EQ(txt->toPlainText(), "a\n\n12.09.2013 14:05:31: \nb");
}

TEST_F(NotesWindow, OneEnterNoStampThreeEntersTwo)
{
    type("one\ntwo");
    EXPECT_EQ(txt->toPlainText(), "one\ntwo");
    type("\n\n\nx");
    // A single Enter adds no stamp. Of the next three, the second and third each add one, so the
    // counter goes from 31 to 32.
    EXPECT_EQ(txt->toPlainText(), "one\ntwo\n\n12.09.2013 14:05:31: \n\n12.09.2013 14:05:32: \nx");
}

} // namespace
} // namespace vardomir::gui
