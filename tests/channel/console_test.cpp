// The operator's console: commands, announcements, scheduled commands and the
// pending announcement (against a game server double).

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

struct ConsoleRig : Rig {
    ConsoleRig()
    {
        // The double answers "/sv listmaps" with two reply datagrams and anything else with none.
        serve([](const std::string& d) -> std::vector<std::string> {
            if (d == "/sv listmaps")
                return {replyDatagram("level1 "), replyDatagram("level3")};
            return {};
        });
    }
    void click(std::string_view control)
    {
        engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(control)});
    }
    void type(std::string_view control, std::string text)
    {
        engine->dispatch({.kind = UiEvent::Kind::Text, .control = std::string(control), .text = std::move(text)});
    }
};

TEST(Console, AnnounceSendsRecordsAndClears)
{
    ConsoleRig rig;
    // With Edit1 empty, the click sends nothing and records nothing.
    rig.click(ctl::Button3);
    EXPECT_TRUE(rig.udp.sent.empty()) << "an empty announcement sends nothing";
    EXPECT_TRUE(rig.engine->ui.lines(ctl::records).empty());

    rig.type(ctl::Edit1, "Server restarts in 5 minutes");
    rig.click(ctl::Button3);
    // Each command goes as the password datagram followed by the command datagram.
    EXPECT_EQ(rig.udp.sentTexts(),
              (std::vector<std::string>{"/pw", "/lo announce (\"Server restarts in 5 minutes\")"}));
    EXPECT_EQ(rig.udp.sent[0].host, "127.0.0.1");
    EXPECT_EQ(rig.udp.sent[0].port, 26001);
    ASSERT_EQ(rig.engine->ui.lines(ctl::records).size(), 1u);
    EXPECT_EQ(rig.engine->ui.lines(ctl::records)[0].text, "14:05:33 T99=> Server restarts in 5 minutes");
    // A sent announcement clears the edit box.
    EXPECT_EQ(rig.engine->ui.text(ctl::Edit1), "");

    rig.type(ctl::Edit1, "again");
    // Key code 65 does not announce; 13 (Enter) does.
    rig.engine->dispatch({.kind = UiEvent::Kind::KeyDown, .control = std::string(ctl::Edit1), .number = 65});
    EXPECT_EQ(rig.udp.sent.size(), 2u) << "only Enter announces";
    rig.engine->dispatch({.kind = UiEvent::Kind::KeyDown, .control = std::string(ctl::Edit1), .number = 13});
    EXPECT_EQ(rig.udp.sentTexts().back(), "/lo announce (\"again\")");
}

TEST(Console, SendShowsTheCommandAndItsJoinedReply)
{
    ConsoleRig rig;
    rig.type(ctl::Edit2, "sv listmaps");
    rig.engine->dispatch({.kind = UiEvent::Kind::KeyDown, .control = std::string(ctl::Edit2), .number = 13});
    const auto& lines = rig.engine->ui.lines(ctl::log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "14:05:33 CMD: sv listmaps");
    EXPECT_EQ(lines[0].color, colors::blue);
    // The replies are joined with nothing between them: "level1 " plus "level3" gives "level1
    // level3", the space coming from the first datagram. The command line is blue and the reply
    // purple.
    EXPECT_EQ(lines[1].text, "14:05:33 level1 level3");
    EXPECT_EQ(lines[1].color, colors::purple);
    EXPECT_EQ(rig.engine->ui.text(ctl::Edit2), "");

    rig.type(ctl::Edit2, "sv silence");
    rig.click(ctl::Button4);
    // A command with no reply still logs a line holding only the time.
    EXPECT_EQ(rig.engine->ui.lines(ctl::log).back().text, "14:05:33 ") << "an empty reply leaves only the time";
}

TEST(Console, ScheduledCommandsPauseAfterEveryThirdLine)
{
    struct Case {
        int lines;
        std::vector<std::size_t> pausesAfter; // commands sent before each pause
    };
    // With 7 lines, the pass pauses after 3 and 6. With 6, it still pauses after the sixth. Two
    // lines never reach a pause.
    for (const Case& c : {Case{7, {3, 6}}, Case{6, {3, 6}}, Case{2, {}}}) {
        SCOPED_TRACE(c.lines);
        ConsoleRig rig;
        std::string text;
        for (int i = 1; i <= c.lines; ++i)
            text += "line" + std::to_string(i) + "\n";
        rig.type(ctl::cmd, text);
        rig.engine->dispatch({.kind = UiEvent::Kind::Checked, .control = std::string(ctl::chb), .number = 1});
        ASSERT_TRUE(rig.engine->Timer2.enabled());

        std::vector<std::size_t> pauses;
        rig.sleeper.onSleep = [&](int ms) {
            EXPECT_EQ(ms, 3000);
            // Each command is two datagrams (password and command), so half the count is the
            // number of commands sent before the pause.
            pauses.push_back(rig.udp.sent.size() / 2);
        };
        rig.engine->fire(rig.engine->Timer2);
        EXPECT_EQ(pauses, c.pausesAfter);
        ASSERT_EQ(rig.udp.sent.size(), 2u * static_cast<std::size_t>(c.lines));
        EXPECT_EQ(rig.udp.sentTexts().back(), "/line" + std::to_string(c.lines));
        EXPECT_EQ(rig.engine->Timer2.interval(), 180000) << "each pass takes the period from interwal";
    }
}

TEST(Console, ScheduledCommandsSendEmptyLinesAndNothingWhileUnchecked)
{
    ConsoleRig rig;
    rig.type(ctl::cmd, "a\n\nb");
    // Typing the commands alone does not enable Timer2.
    EXPECT_FALSE(rig.engine->Timer2.enabled());
    rig.engine->fire(rig.engine->Timer2);
    EXPECT_TRUE(rig.udp.sent.empty()) << "chb unchecked: nothing is ever sent";

    rig.engine->dispatch({.kind = UiEvent::Kind::Value, .control = std::string(ctl::interwal), .number = 20});
    // The interwal value is in seconds: 20 gives 20000 ms.
    EXPECT_EQ(rig.engine->Timer2.interval(), 20000);
    rig.engine->dispatch({.kind = UiEvent::Kind::Checked, .control = std::string(ctl::chb), .number = 1});
    rig.engine->fire(rig.engine->Timer2);
    // The empty middle line is still sent as a bare "/" after its password datagram.
    EXPECT_EQ(rig.udp.sentTexts(), (std::vector<std::string>{"/pw", "/a", "/pw", "/", "/pw", "/b"}));
}

TEST(Console, PendingAnnouncementGoesOutOnceWithTheNewestText)
{
    ConsoleRig rig;
    rig.engine->console.PendingAnnouncement = "Hello Bob!!";
    rig.engine->Timer6.setEnabled(true);
    // The timer reads the text when it fires, so the later text is the one sent.
    rig.engine->console.PendingAnnouncement = "Hello Ann!!";
    rig.engine->fire(rig.engine->Timer6);
    // The first firing disables the timer, so the second sends nothing.
    rig.engine->fire(rig.engine->Timer6);
    EXPECT_EQ(rig.udp.sentTexts(), (std::vector<std::string>{"/pw", "/lo announce (\"Hello Ann!!\")"}));
    EXPECT_FALSE(rig.engine->Timer6.enabled());
}

TEST(Console, TheOperatorsQuotesNeverEndAnAnnouncementEarly)
{
    ConsoleRig rig;
    const std::string quoted = "/lo announce (\"Hello 'all' & welcome\")";
    // Double quotes from the operator become single quotes inside the announce, so they cannot
    // close its quoted text.
    rig.type(ctl::Edit1, "Hello \"all\" & welcome");
    rig.click(ctl::Button3);
    EXPECT_EQ(rig.udp.sentTexts().back(), quoted);
    EXPECT_EQ(rig.engine->ui.lines(ctl::records).back().text, "14:05:33 T99=> Hello 'all' & welcome")
        << "recorded as the players read it";

    // A whole announcement written as a console command or a scheduled line.
    rig.type(ctl::Edit2, "lo announce (\"Hello \"all\" & welcome\")");
    rig.click(ctl::Button4);
    EXPECT_EQ(rig.udp.sentTexts().back(), quoted);
    // The log shows the rewritten command without its leading '/'.
    EXPECT_EQ(rig.logTexts().at(0), "CMD: " + quoted.substr(1));
    rig.type(ctl::cmd, "lo announce (\"Hello \"all\" & welcome\")\nsv say \"x\"");
    rig.engine->dispatch({.kind = UiEvent::Kind::Checked, .control = std::string(ctl::chb), .number = 1});
    rig.engine->fire(rig.engine->Timer2);
    const auto sent = rig.udp.sentTexts();
    // Only the announce is rewritten; "sv say" keeps its double quotes.
    EXPECT_EQ(std::vector<std::string>(sent.end() - 3, sent.end()),
              (std::vector<std::string>{quoted, "/pw", "/sv say \"x\""}))
        << "other commands go as written";

    // The welcome's words around the name are the operator's too.
    rig.engine->console.PendingAnnouncement = "Hi \"there\"";
    rig.engine->Timer6.setEnabled(true);
    rig.engine->fire(rig.engine->Timer6);
    EXPECT_EQ(rig.udp.sentTexts().back(), "/lo announce (\"Hi 'there'\")");
}

TEST(Console, ASendThatCannotStartEndsThePassAndIsShown)
{
    ConsoleRig rig;
    rig.type(ctl::cmd, "a\nb");
    rig.engine->dispatch({.kind = UiEvent::Kind::Checked, .control = std::string(ctl::chb), .number = 1});
    rig.udp.openError = "Host not found: nowhere";
    // With the send unable to start, only one error box appears for two lines.
    rig.engine->fire(rig.engine->Timer2);
    EXPECT_EQ(rig.dialogs.errors, std::vector<std::string>{"Host not found: nowhere"});
    // Timer2 stays enabled, so the next pass still comes.
    EXPECT_TRUE(rig.engine->Timer2.enabled()) << "the next pass comes as usual";
}

} // namespace
} // namespace vardomir::testing
