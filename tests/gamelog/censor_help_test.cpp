// Warnings for bad language with their reset, and the help broadcast.

#include "gamelog/censor.h"
#include "gamelog/help_broadcast.h"
#include "tests/gamelog/log_rig.h"

namespace vardomir::testing {
namespace {

// Drives the censor and the help broadcast through LogRig: chat lines are fed in with log, timers
// are stepped by firing them by hand, and the test then checks what was announced, logged and kept
// on the player's slot. sent() hands back the announcements made since its last call, so each
// check sees only new output. kWarnBob is the three announcements made each time Bob is warned.
// The help tests make Bob an admin and then step Timer9 one tick at a time: one silent tick, then
// one announcement per help line.
const std::vector<std::string> kWarnBob = {announce("warning ! for  "), announce("Bob"), announce("Bad language ")};

TEST(Censor, SwearingEarnsPublicWarningsAndTheKick)
{
    LogRig rig;
    rig.joins(3, "Bob");
    rig.log({"Bob: DAMN this lag"});
    EXPECT_EQ(rig.slot(3).Warnings, 1) << "capitals are found";
    EXPECT_EQ(rig.logged(), std::vector<std::string>{"warning for  it: Bob (Censor )"});
    EXPECT_EQ(rig.e().ui.lines(ctl::log).back().color, colors::red);
    EXPECT_EQ(rig.sent(), kWarnBob);
    EXPECT_EQ(rig.records().back(), "14:05:33 Bob: DAMN this lag") << "the line is shown as written";

    // A second offending line sends the same three announcements again, and counts as one warning
    // however many listed words it holds.
    rig.log({"Bob: fuck shit damn"});
    EXPECT_EQ(rig.slot(3).Warnings, 2) << "several words, one warning";
    EXPECT_EQ(rig.sent(), kWarnBob);

    // The next monitoring cycle kicks him.
    rig.e().Timer1.setEnabled(true);
    // With two warnings Bob is kicked on this cycle: the Autokick announcement is sent first, then
    // the kick command for his slot.
    rig.e().fire(rig.e().Timer1);
    const auto sent = rig.sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 2),
              (std::vector<std::string>{announce("Autokick"), "sv kick 3"}));

    // Timer5 forgives everybody.
    rig.e().fire(rig.e().Timer5);
    EXPECT_TRUE(rig.e().Timer5.enabled());
    EXPECT_EQ(rig.slot(3).Warnings, 0);
    EXPECT_EQ(rig.logTexts().back(), "Resets warn ");
    EXPECT_EQ(rig.e().ui.lines(ctl::log).back().color, colors::blue);
    // Setting zv to 1 is expected to set Timer5's interval to 60000.
    rig.e().ui.setValue(ctl::zv, 1);
    EXPECT_EQ(rig.e().Timer5.interval(), 60000);
}

TEST(Censor, AdminsAreExemptAndTheBoxSwitchesIt)
{
    LogRig rig;
    rig.joins(3, "Bob");
    rig.joins(4, "Lunatic");
    // Marking the slot as an admin skips the censor entirely: no warning, no announcement and no
    // log entry.
    rig.slot(3).IsAdmin = true;
    rig.log({"Bob: oh shit"});
    EXPECT_EQ(rig.slot(3).Warnings, 0);
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_TRUE(rig.logged().empty()) << "an admin's line is not reported";

    // Matching goes by words contained in the text, so a name that holds a listed word earns a
    // warning for any line, and so does "lunch" below.
    rig.log({"Lunatic: hello"});
    EXPECT_EQ(rig.slot(4).Warnings, 1) << "a name holding a listed word is warned for every line";
    // Clearing the cenzuruj box turns the censor off, so a listed word no longer adds a warning.
    rig.check(ctl::cenzuruj, false);
    rig.log({"Lunatic: damn"});
    EXPECT_EQ(rig.slot(4).Warnings, 1);
    EXPECT_TRUE(offensive("what a nice lunch"));
    EXPECT_FALSE(offensive("good game"));
}

// Bob joins slot 1 and the "[1]*Bob" line makes him an admin, so he may run show_help; the join
// announcements are then drained so that tick() returns only help lines.
struct HelpRig : LogRig {
    HelpRig()
    {
        joins(1, "Bob");
        log({"[1]*Bob"});
        sent();
    }
    // One tick of Timer9; what it announced.
    std::vector<std::string> tick()
    {
        e().fire(e().Timer9);
        return sent();
    }
};

TEST(HelpBroadcast, SeventeenLinesOneASecondAfterAFill)
{
    HelpRig rig;
    rig.log({"Bob: show_help"});
    ASSERT_TRUE(rig.e().Timer9.enabled());
    // show_help arms Timer9, and its first tick only builds the list of lines; announcements start
    // on the next tick.
    EXPECT_TRUE(rig.tick().empty()) << "the first tick fills the list";
    const auto& lines = helpBroadcastLines();
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[1], "announce [Zef]   announces Zef     ");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(rig.tick(), std::vector<std::string>{announce(lines[i])}) << i;
        // Timer9 stays enabled until the seventeenth line has gone out and is disabled on that
        // tick.
        EXPECT_EQ(rig.e().Timer9.enabled(), i + 1 < lines.size()) << i;
    }
    // Once the run ends, the index is back at 0, so the next show_help starts again from the first
    // line.
    EXPECT_EQ(rig.e().help.HelpLineIndex, 0);
}

TEST(HelpBroadcast, ASecondShowHelpRefillsAndGoesOn)
{
    HelpRig rig;
    rig.log({"Bob: show_help"});
    rig.tick();
    for (int i = 0; i < 9; ++i)
        rig.tick();
    rig.log({"Bob: show_help"}); // line 10 is due
    EXPECT_TRUE(rig.tick().empty());
    const auto& lines = helpBroadcastLines();
    for (std::size_t i = 9; i < lines.size(); ++i)
        EXPECT_EQ(rig.tick(), std::vector<std::string>{announce(lines[i])}) << i;
    EXPECT_FALSE(rig.e().Timer9.enabled());
}

} // namespace
} // namespace vardomir::testing
