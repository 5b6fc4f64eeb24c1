// Start-up, the panes and the Help text.

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "platform/files.h"
#include "shell/shell.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

TEST(StartUp, WithoutTheGameFileShowsTheErrorAndEndsWithCodeOne)
{
    Doubles d;
    files::writeAll(d.dir / "stats.dat", "old");
    Engine engine(d.platform, {d.dir.path()});
    // engine.start() must end by throwing ProgramExit, so reaching the next line means it returned
    // normally and is reported as a failure.
    try {
        engine.start();
        FAIL() << "start-up must end the program";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    // Exactly one dialog is expected: the error box, whose text, title and icon are checked below.
    // No settings prompt or second box may follow it.
    ASSERT_EQ(d.dialogs.shown.size(), 1u);
    EXPECT_EQ(d.dialogs.shown[0].text, "IGI2.exe not found, Please paste Vardomir in *PC*  ");
    EXPECT_EQ(d.dialogs.shown[0].title, "Error");
    EXPECT_EQ(d.dialogs.shown[0].icon, MessageIcon::Error);
    // The failure comes before any folder is made. logs is absent, the stats.dat written above
    // survives, Form1 stays hidden and the engine reports stopped.
    EXPECT_FALSE(files::exists(d.dir / "logs"));
    EXPECT_TRUE(files::exists(d.dir / "stats.dat")) << "nothing on disk is touched";
    EXPECT_FALSE(engine.ui.visible(ctl::Form1));
    EXPECT_TRUE(engine.stopped());
}

// Here igi2.exe exists, and two bytes are enough because only its presence is tested. Start-up
// runs to the end without throwing.
TEST(StartUp, CreatesTheLogFoldersDropsTheOldHistoryAndShowsTheMainWindow)
{
    Doubles d;
    files::writeAll(d.dir / "igi2.exe", "MZ");
    files::writeAll(d.dir / "stats.dat", "old");
    Engine engine(d.platform, {d.dir.path()});
    engine.start();
    // is_directory on the nested path checks that both logs and its plyers subfolder are created.
    EXPECT_TRUE(std::filesystem::is_directory(d.dir / "logs" / "plyers"));
    // The old stats.dat written above is deleted during start-up.
    EXPECT_FALSE(files::exists(d.dir / "stats.dat"));
    EXPECT_TRUE(engine.ui.visible(ctl::Form1));
    EXPECT_EQ(engine.ui.text(ctl::Form1), "Vardomir By Ostrelk");
    // Both player tables get the same six header cells in row 0. Joining them with "|" gives one
    // string, so a missing or misplaced column shows up in the failure message.
    for (const auto table : {ctl::tabelkaigi, ctl::tabelkaconsp}) {
        std::string header;
        for (int c = 0; c < 6; ++c)
            header += engine.ui.cell(table, 0, c) + "|";
        EXPECT_EQ(header, "ID|Name|Score|Ping|Team|IP|");
    }
    // After start-up Timer8 and Timer13 run, while Timer1 stays off.
    EXPECT_TRUE(engine.Timer8.enabled());
    EXPECT_TRUE(engine.Timer13.enabled());
    EXPECT_FALSE(engine.Timer1.enabled());
    EXPECT_TRUE(d.dialogs.shown.empty()) << "settings are asked for only when the window is shown";
}

TEST(Panes, AddLogStampsAndColoursEachLineThenGoesBackToBlack)
{
    // Rig is an engine wired to test doubles. The expected stamp 14:05:33 is the time its clock
    // gives, followed by a space and then the message.
    Rig rig;
    rig.engine->AddLog("Crash!", colors::red);
    const auto& lines = rig.engine->ui.lines(ctl::log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "14:05:33 Crash!");
    EXPECT_EQ(lines[0].color, colors::red);
    // AddLog colours only its own line and then sets the insertion colour back to black.
    EXPECT_EQ(rig.engine->ui.insertColor(ctl::log), colors::black) << "what the operator types next is black";

    // Clicking Button5 empties the log pane.
    rig.engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button5)});
    EXPECT_TRUE(rig.engine->ui.lines(ctl::log).empty());
}

TEST(Panes, AddRecordBreaksOnceAfterFiftyFiveCharacters)
{
    // 55 characters still fit one line, and one more character ("b") splits it.
    const std::string s55(55, 'a');
    EXPECT_EQ(recordLines(s55), std::vector<std::string>{s55});
    EXPECT_EQ(recordLines(s55 + "b"), (std::vector<std::string>{s55, "\tb"}));
    const std::string longer = s55 + std::string(200, 'c');
    // Only one break is made. The 200 characters past the limit stay together on the tab-prefixed
    // second line instead of being cut again at 55.
    EXPECT_EQ(recordLines(longer), (std::vector<std::string>{s55, "\t" + std::string(200, 'c')}));
    // Characters, not bytes: a 55-letter line with Polish letters stays whole.
    const std::string polish = std::string(54, 'a') + "ą";
    // 54 ASCII letters plus "ą" are 55 characters but 56 bytes in UTF-8, so counting bytes would
    // split this line.
    EXPECT_EQ(recordLines(polish).size(), 1u);

    Rig rig;
    // AddRecord picks no colour of its own, so both of its lines take the insertion colour set
    // here.
    rig.engine->ui.setInsertColor(ctl::records, colors::maroon);
    rig.engine->AddRecord(s55 + "b");
    const auto& lines = rig.engine->ui.lines(ctl::records);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "\tb");
    EXPECT_EQ(lines[1].color, colors::maroon) << "records take the colour the caller set";
}

TEST(Help, ShowsTheFixedTextInAnInformationBox)
{
    Rig rig;
    rig.engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button13)});
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    const auto& box = rig.dialogs.shown[0];
    // The title's trailing space is part of the comparison.
    EXPECT_EQ(box.title, "Help ");
    EXPECT_EQ(box.icon, MessageIcon::Information);
    EXPECT_EQ(box.text, HelpText);
    // rfind starting at position 0 can only match at the start, so this checks that HelpText
    // begins with this text.
    EXPECT_EQ(HelpText.rfind("HoW To STart SErveR :\nWhen you paste the program in pC folder", 0), 0u);
    EXPECT_NE(HelpText.find("\nkick [id]\t\t\t\t- kicks player.|e.g sv kick 2|\n"), std::string::npos);
    EXPECT_NE(HelpText.find("\n\t\t\t                  e.g fban 5 /24                          \n"), std::string::npos);
    EXPECT_NE(HelpText.find("\nskvalue\t\t\t\t- shows the current Value of warning, for players         \n"),
              std::string::npos);
    const std::string end = "\ncmd [command]\t\t\t- To execute consule commands [cmd moneycape 4200]             \n\n"
                            "For using these commands u should be loggind from right rcon, And commands r 2b "
                            "entered in same as we write message !! \n\n";
    // Guards substr against a text shorter than the expected ending. The comparison below then
    // requires HelpText to end exactly with it, including both trailing newlines.
    ASSERT_GE(HelpText.size(), end.size());
    EXPECT_EQ(HelpText.substr(HelpText.size() - end.size()), end);
}

TEST(Handlers, AnEscapedErrorIsShownAndTheProgramGoesOn)
{
    Rig rig;
    // run executes the callable inside the engine's handler. The runtime_error is caught there,
    // and its what() text ends up in dialogs.errors.
    rig.engine->run([] { throw std::runtime_error("boom"); });
    EXPECT_EQ(rig.dialogs.errors, std::vector<std::string>{"boom"});
    // The engine keeps going: it is not stopped, and a later AddLog still reaches the log pane.
    EXPECT_FALSE(rig.engine->stopped());
    rig.engine->AddLog("still here", colors::blue);
    EXPECT_EQ(rig.logTexts().back(), "still here");
}

} // namespace
} // namespace vardomir::testing
