// Player-count history: Timer12 appends records of PlayerCount to stats.dat,
// the statistics window's timer draws the chart from the whole file once per
// switching on, the window's buttons.

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "platform/files.h"
#include "stats/chart.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

// A Rig with its settings loaded, whose statistics clock reads the now field, so each record's
// time of day is whatever the test has put there before firing Timer12.
struct StatsRig : Rig {
    StatsRig()
    {
        load();
        engine->statistics.timeOfDay = [this] { return now; };
        // Recording runs while the server is watched.
        engine->Timer12.setEnabled(true);
    }
    Engine& e() { return *engine; }
    // Reads stats.dat whole; a missing file reads as an empty string, so the first test can
    // compare it with the exact encoded records.
    std::string file() const { return files::readAll(dir / "stats.dat").value_or(""); }
    void click(std::string_view control)
    {
        engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(control)});
    }
    double now = 0.75;
};

TEST(Statistics, EachRecordAppendsPlayerCountAndTheTimeOfDayThenRedraws)
{
    StatsRig rig;
    EXPECT_FALSE(files::exists(rig.dir / "stats.dat")) << "the history starts empty";
    rig.e().status.PlayerCount = 7;
    // Two records with different counts and times show that the file grows by appending, in firing
    // order, and that a count of zero is still written.
    rig.e().fire(rig.e().Timer12);
    rig.e().status.PlayerCount = 0;
    rig.now = 0.76;
    rig.e().fire(rig.e().Timer12);
    EXPECT_EQ(rig.file(), chart::encodeRecord({7, 0.75}) + chart::encodeRecord({0, 0.76}));

    // The redraw waits for the statistics window's timer, after the record.
    EXPECT_TRUE(rig.e().statistics.Timer1.enabled());
    EXPECT_TRUE(rig.e().ui.items(ctl::img).empty());
    rig.e().fire(rig.e().statistics.Timer1);
    EXPECT_FALSE(rig.e().statistics.Timer1.enabled()) << "one drawing per switching on";
    const auto& ops = rig.e().ui.items(ctl::img);
    // Counts the rectangles among the drawn operations. With two records there are three: one that
    // clears the image and one for each record.
    std::size_t squares = 0;
    for (const auto& text : ops)
        squares += chart::decodeOp(text)->kind == chart::Op::Kind::Rectangle;
    EXPECT_EQ(squares, 1u + 2u) << "the cleared image and both records";
    // The image must hold exactly the encoded operations that chart::drawChart makes from the two
    // records read back, in the same order.
    EXPECT_EQ(ops, [] {
        std::vector<std::string> expected;
        for (const auto& op : chart::drawChart({{7, 0.75}, {0, 0.76}}, chart::timeOfDayText))
            expected.push_back(chart::encodeOp(op));
        return expected;
    }());
    EXPECT_FALSE(rig.e().ui.visible(ctl::Form6)) << "drawn while hidden too";
}

TEST(Statistics, WithoutAFileTheImageKeepsWhatItShowed)
{
    StatsRig rig;
    // Button16 shows the window and switches Timer1 on; with no stats.dat the draw leaves the
    // image empty.
    rig.click(ctl::Button16);
    EXPECT_TRUE(rig.e().ui.visible(ctl::Form6));
    rig.e().fire(rig.e().statistics.Timer1);
    EXPECT_TRUE(rig.e().ui.items(ctl::img).empty()) << "no stats.dat: nothing drawn";

    rig.e().fire(rig.e().Timer12);
    rig.e().fire(rig.e().statistics.Timer1);
    const auto drawn = rig.e().ui.items(ctl::img);
    ASSERT_FALSE(drawn.empty());
    // After stats.dat is removed, a Refresh followed by a draw keeps the earlier picture rather
    // than clearing it.
    std::filesystem::remove(rig.dir / "stats.dat");
    rig.click(ctl::Form6Button2); // "Refresh"
    rig.e().fire(rig.e().statistics.Timer1);
    EXPECT_EQ(rig.e().ui.items(ctl::img), drawn);

    // A file of 17 bytes is drawn as its one record.
    files::writeAll(rig.dir / "stats.dat", chart::encodeRecord({4, 0.5}) + "x");
    rig.click(ctl::Form6Button2);
    rig.e().fire(rig.e().statistics.Timer1);
    std::vector<std::string> one;
    for (const auto& op : chart::drawChart({{4, 0.5}}, chart::timeOfDayText))
        one.push_back(chart::encodeOp(op));
    EXPECT_EQ(rig.e().ui.items(ctl::img), one);
}

TEST(Statistics, ClosingHidesAndStopsAPendingRedraw)
{
    // Each way of closing runs on a fresh rig: the window's own close button, and the close query
    // from the title bar.
    for (const bool titleBar : {false, true}) {
        StatsRig rig;
        rig.click(ctl::Button16);
        ASSERT_TRUE(rig.e().statistics.Timer1.enabled());
        if (titleBar)
            rig.e().dispatch({.kind = UiEvent::Kind::CloseQuery, .control = std::string(ctl::Form6)});
        else
            rig.click(ctl::Form6Button1);
        EXPECT_FALSE(rig.e().ui.visible(ctl::Form6)) << titleBar;
        EXPECT_FALSE(rig.e().statistics.Timer1.enabled()) << titleBar;
        // The recording goes on: the next record asks for a redraw again.
        rig.e().fire(rig.e().Timer12);
        EXPECT_TRUE(rig.e().statistics.Timer1.enabled()) << titleBar;
    }
}

TEST(Statistics, TheWatchSwitchesTheRecording)
{
    Rig rig;
    rig.serve();
    EXPECT_FALSE(rig.engine->Timer12.enabled());
    // Button1 launches the server and switches Timer12 on at 15000 ms, which gives four records a
    // minute.
    rig.engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button1)}); // "Run the Server"
    EXPECT_TRUE(rig.engine->Timer12.enabled());
    EXPECT_EQ(rig.engine->Timer12.interval(), 15000);
}

TEST(Statistics, AStartClearsTheHistoryOfTheRunBefore)
{
    // The record made by the first rig is copied into a TempDir of its own, outside that rig's
    // scope. A second engine then starts over a folder holding that stats.dat and a two-byte
    // igi2.exe, and its start() removes the file.
    TempDir keep;
    {
        StatsRig rig;
        rig.e().fire(rig.e().Timer12);
        ASSERT_TRUE(files::exists(rig.dir / "stats.dat"));
        files::copy(rig.dir / "stats.dat", keep / "stats.dat");
    }
    Doubles d;
    files::writeAll(d.dir / "igi2.exe", "MZ");
    files::copy(keep / "stats.dat", d.dir / "stats.dat");
    Engine engine(d.platform, {d.dir.path()});
    engine.start();
    EXPECT_FALSE(files::exists(d.dir / "stats.dat"));
}

} // namespace
} // namespace vardomir::testing
