// Which window a box belongs to: the window whose action raised it, carried
// through the answers that ask again; the main window when a timer or a job
// raised it.

#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/controls.h"
#include "tests/support/doubles.h"

namespace vardomir::testing {
namespace {

std::vector<std::string> windowsShown(const ScriptedDialogs& dialogs)
{
    std::vector<std::string> out;
    for (const auto& shown : dialogs.shown)
        out.push_back(shown.window);
    return out;
}

TEST(Questions, GoAboveTheWindowWhoseActionRaisedThem)
{
    Rig rig;
    rig.load(SettingsRecord{.ServerIP = "10.0.0.9", .ServerPort = 26001, .RconPassword = "pw"});
    rig.dialogs.shown.clear();

    // "More settings..." of the settings window: the form, the refusal of a
    // bad port and the form again all belong to the settings window.
    std::vector<std::string> badPort{"10.0.0.9", "no port", "pw", "", "", "", "", ""};
    rig.dialogs.forms = {badPort, std::nullopt};
    rig.engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::toolSettings)});
    ASSERT_EQ(rig.dialogs.shown.size(), 3u);
    EXPECT_EQ(rig.dialogs.shown[1].kind, "message");
    EXPECT_EQ(windowsShown(rig.dialogs), (std::vector<std::string>{"Form2", "Form2", "Form2"}));

    // The main window's Help button; then a box of a timer or a job, after
    // the handlers above have ended.
    rig.engine->dispatch({.kind = UiEvent::Kind::Click, .control = std::string(ctl::Button13)});
    rig.engine->run([&] { rig.engine->inform("From a timer", "Timer", MessageIcon::Information); });
    ASSERT_EQ(rig.dialogs.shown.size(), 5u);
    EXPECT_EQ(rig.dialogs.shown[3].window, "Form1");
    EXPECT_EQ(rig.dialogs.shown[4].window, "") << "no window raised it: the main window";

    // A question that names its window keeps it.
    rig.engine->on("Form5.test", UiEvent::Kind::Click, [&](const UiEvent&) {
        Question q = Question::message("?", "Named", MessageIcon::Warning, MessageButtons::Ok);
        q.window = "Form6";
        rig.engine->ask(q, nullptr);
    });
    rig.engine->dispatch({.kind = UiEvent::Kind::Click, .control = "Form5.test"});
    EXPECT_EQ(rig.dialogs.shown.back().window, "Form6");
    EXPECT_EQ(rig.engine->originWindow(), "");
}

TEST(Questions, AnErrorGoesAboveTheWindowOfItsHandler)
{
    Rig rig;
    rig.dialogs.holdOk = true;
    rig.engine->on("Form3.fails", UiEvent::Kind::Click, [](const UiEvent&) { throw std::runtime_error("bad"); });
    rig.engine->on("Form4.asks", UiEvent::Kind::Click, [&](const UiEvent&) {
        rig.engine->ask(Question::message("?", "Then fails", MessageIcon::Warning, MessageButtons::Ok),
                        [](const Answer&) { throw std::runtime_error("after the answer"); });
    });
    rig.engine->dispatch({.kind = UiEvent::Kind::Click, .control = "Form3.fails"});
    rig.engine->dispatch({.kind = UiEvent::Kind::Click, .control = "Form4.asks"});
    rig.engine->run([] { throw std::runtime_error("from a timer"); });
    rig.answer(MessageResult::Ok); // the answer's handler runs later, as an event
    EXPECT_EQ(rig.dialogs.errors, (std::vector<std::string>{"bad", "from a timer", "after the answer"}));
    EXPECT_EQ(rig.dialogs.errorWindows, (std::vector<std::string>{"Form3", "", "Form4"}));
}

} // namespace
} // namespace vardomir::testing
