/*
 * Announces the command list one line per tick of Timer9. start switches the timer on and asks for
 * a fill. The first tick copies the lines in, each later tick sends the line at HelpLineIndex and
 * advances it, and the tick that passes the end resets the index and switches the timer off.
 */
#include "gamelog/help_broadcast.h"

#include "engine/engine.h"
#include "engine/text.h"

namespace vardomir {

const std::vector<std::string>& helpBroadcastLines()
{
    static const std::vector<std::string> lines = {
        "kick [id]      kicks player",
        "announce [Zef]   announces Zef     ",
        "skvalue [number]   sets the value  skvalue",
        "skvalue   shows the value  skvalue",
        "censors on",
        "censors off",
        "items on",
        "items off",
        "hello player",
        "noo hello player",
        "fban [id]   ban ID on firewall   !!   ",
        "fban [id /ranges] ban the IP range !! ",
        "funban [IP] Unban the  ip",
        "whoami",
        "time",
        "cmd [command]",
        "show_help",
    };
    return lines;
}

HelpBroadcast::HelpBroadcast(Engine& engine) : e_(engine) {}

void HelpBroadcast::start()
{
    e_.Timer9.setEnabled(true);
    HelpFillPending = true;
}

void HelpBroadcast::Timer9Timer()
{
    // The fill tick sends nothing, so the first line goes out one tick after start.
    if (HelpFillPending) {
        HelpLines = helpBroadcastLines();
        HelpFillPending = false;
        return;
    }
    if (HelpLineIndex >= 0 && static_cast<std::size_t>(HelpLineIndex) < HelpLines.size()) {
        e_.rcon.SendCommand(announceCommand(HelpLines[static_cast<std::size_t>(HelpLineIndex)]));
        ++HelpLineIndex;
    }
    if (HelpLineIndex < 0 || static_cast<std::size_t>(HelpLineIndex) >= HelpLines.size()) {
        HelpLineIndex = 0;
        e_.Timer9.setEnabled(false);
    }
}

} // namespace vardomir
