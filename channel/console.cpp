/*
 * Turns the operator's input on the main window into remote-console commands sent through the
 * engine's rcon channel. connect must run before any event can reach these handlers, since it
 * binds the buttons, the Enter key of both edit boxes, the check box and the interval field. Typed
 * announcements and commands are sent at once, and then their box is cleared and focused again.
 * Timer2 repeatedly sends every line of the cmd pane, and Timer6 sends PendingAnnouncement once.
 * All the state these handlers touch lives in the engine, which they reach through e_.
 */
#include "channel/console.h"

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"

namespace vardomir {

namespace {
constexpr int kEnterKey = 13;
// Pause after every third scheduled command.
constexpr int kScheduledPauseMs = 3000;
} // namespace

OperatorConsole::OperatorConsole(Engine& engine) : e_(engine) {}

void OperatorConsole::connect()
{
    using K = UiEvent::Kind;
    // Clicks and key presses are looked up in the engine's handler map, while the check box and
    // the interval field are watched through the UI model's change callbacks instead.
    e_.on(ctl::Button3, K::Click, [this](const UiEvent&) { Button3Click(); });
    e_.on(ctl::Button4, K::Click, [this](const UiEvent&) { Button4Click(); });
    e_.on(ctl::Edit1, K::KeyDown, [this](const UiEvent& ev) { Edit1KeyDown(ev.number); });
    e_.on(ctl::Edit2, K::KeyDown, [this](const UiEvent& ev) { Edit2KeyDown(ev.number); });
    e_.ui.onChange(ctl::chb, [this] { chbClick(); });
    e_.ui.onChange(ctl::interwal, [this] { interwalChange(); });
}

void OperatorConsole::Button3Click()
{
    const std::string text = e_.ui.text(ctl::Edit1);
    // With an empty box nothing is sent or recorded, and the box and its focus are left as they
    // are.
    if (text.empty())
        return;
    e_.rcon.SendCommand(announceCommand(text));
    // The record shows the text as the players get it.
    e_.AddRecord(e_.TimeText() + " T99=> " + sanitizeQuoted(text));
    e_.ui.setText(ctl::Edit1, "");
    e_.ui.focus(ctl::Edit1);
}

void OperatorConsole::Button4Click()
{
    if (e_.ui.text(ctl::Edit2).empty())
        return;
    // The log shows the requoted command, not the raw typed text, followed by the server's joined
    // reply.
    const std::string command = requoteAnnouncement(e_.ui.text(ctl::Edit2));
    const std::string reply = e_.rcon.SendCommandWithReply(command);
    e_.AddLog("CMD: " + command, colors::blue);
    e_.AddLog(reply, colors::purple);
    e_.ui.setText(ctl::Edit2, "");
    e_.ui.focus(ctl::Edit2);
}

void OperatorConsole::Edit1KeyDown(int key)
{
    if (key == kEnterKey)
        Button3Click();
}

void OperatorConsole::Edit2KeyDown(int key)
{
    if (key == kEnterKey)
        Button4Click();
}

void OperatorConsole::chbClick()
{
    e_.Timer2.setEnabled(e_.ui.checked(ctl::chb));
}

void OperatorConsole::interwalChange()
{
    // The field counts seconds, so a value of 5 gives an interval of 5000 ms.
    e_.Timer2.setInterval(e_.ui.value(ctl::interwal) * 1000);
}

void OperatorConsole::Timer2Timer()
{
    // Re-reading the interval on each tick keeps the timer in step with the field even without a
    // change event.
    e_.Timer2.setInterval(e_.ui.value(ctl::interwal) * 1000);
    int sent = 0;
    for (const auto& line : splitLines(e_.ui.text(ctl::cmd))) {
        e_.rcon.SendCommand(requoteAnnouncement(line));
        // Seven lines pause after the third and the sixth, 3 s each. The sleep runs inside this
        // handler, so the engine handles nothing else until the tick ends.
        if (++sent % 3 == 0)
            e_.platform.sleeper.sleepMs(kScheduledPauseMs);
    }
}

void OperatorConsole::Timer6Timer()
{
    e_.rcon.SendCommand(announceCommand(PendingAnnouncement));
    // Disabling itself after one send makes Timer6 one-shot: whoever sets PendingAnnouncement has
    // to enable it again.
    e_.Timer6.setEnabled(false);
}

} // namespace vardomir
