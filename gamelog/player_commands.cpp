/*
 * Runs the chat commands of a recognised admin, taken from one timed chat line.
 * ProcessPlayerCommand lower-cases the line once and then checks each trigger in turn as a plain
 * substring, so one line can fire several commands, each in the order written here. Arguments come
 * from commandArgument, which reads the text after a key. Effects go through the engine: rcon
 * commands and announcements, the ui check boxes and spin edit, the item timer, the firewall bans
 * and the blue log.
 */
#include "gamelog/player_commands.h"

#include <limits>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"

namespace vardomir {

namespace {

constexpr std::size_t kArgumentCut = 100;

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// An optional sign and decimal digits that fit a 32-bit integer.
std::optional<int> decimalInteger(std::string_view text)
{
    const auto v = wholeNumber(text);
    // wholeNumber gives a wider value; anything outside the signed 32-bit range is refused rather
    // than narrowed.
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<int>(*v);
}

} // namespace

std::optional<std::string> commandArgument(std::string_view lower, std::string_view key)
{
    // Only the first occurrence counts: in "7:00 bob: kick  12 " the key "kick " is followed by "
    // 12 ", which is cut to 100 characters and trimmed to "12".
    const auto at = lower.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    return Trim(leftChars(lower.substr(at + key.size()), kArgumentCut));
}

PlayerCommands::PlayerCommands(Engine& engine) : e_(engine) {}

void PlayerCommands::ProcessPlayerCommand(std::string_view text)
{
    // Triggers and arguments both come from this lower-cased copy, so names and addresses passed
    // to kick and the bans are lower-case too.
    const std::string lower = LowerCase(text);
    UiModel& ui = e_.ui;
    const auto log = [&](const std::string& line) { e_.AddLog(line, colors::blue); };
    const auto send = [&](const std::string& command) { e_.rcon.SendCommand(command); };

    // A "cmd " somewhere in the line means the first "cmd" has at least one character after it, so
    // the substring start never passes the end.
    if (contains(lower, "cmd ")) {
        // From the fourth character after the first "cmd", whatever follows it.
        const std::string command =
            "sv " + Trim(leftChars(std::string_view(lower).substr(lower.find("cmd") + 4), kArgumentCut));
        // The command is sent lower-cased as it was typed; its reply is trimmed, run through
        // sanitizeQuoted, announced to the server and then logged.
        log("Player sent command : " + command);
        const std::string reply = Trim(e_.rcon.SendCommandWithReply(command));
        send(announceCommand(sanitizeQuoted(reply)));
        log(reply);
    }
    // A trigger without its key (the word at the very end of the line, or
    // inside a longer word) gives no argument: kick and announce then do
    // nothing.
    if (contains(lower, "kick")) {
        if (const auto argument = commandArgument(lower, "kick ")) {
            send("sv kick " + *argument);
            log("sv kick " + *argument);
        }
    }
    if (contains(lower, "announce")) {
        if (const auto argument = commandArgument(lower, "announce ")) {
            send(announceCommand(" " + sanitizeQuoted(*argument)));
            log("Announce: " + *argument);
        }
    }
    if (contains(lower, "skvalue"))
        skvalue(lower);
    // The trigger matches inside any word, so a chat line holding "sometimes" also announces the
    // time.
    if (contains(lower, "time"))
        send(announceCommand("Current Time : " + e_.TimeText() + " "));
    if (contains(lower, "show_help"))
        e_.help.start();
    if (contains(lower, "censors on")) {
        send(announceCommand("Cencorship ON    "));
        ui.setChecked(ctl::cenzuruj, true);
    }
    if (contains(lower, "censors off")) {
        log("Censorship OFF !");
        send(announceCommand("Censorship OFF    "));
        ui.setChecked(ctl::cenzuruj, false);
    }
    if (contains(lower, "items on")) {
        send(announceCommand("Items control enabled    "));
        ui.setChecked(ctl::itemchb, true);
        log("Item control enabled   ");
        e_.Timer3.setEnabled(true);
    }
    if (contains(lower, "items off")) {
        send(announceCommand("Items control disabled    "));
        ui.setChecked(ctl::itemchb, false);
        log("Items control disabled !");
        e_.Timer3.setEnabled(false);
    }
    if (contains(lower, "hello player")) {
        send(announceCommand("Welcoming enabled"));
        ui.setChecked(ctl::witaj, true);
        log("Welcome enabled");
    }
    // Every line that holds "noo hello player" also holds "hello player", so the block above has
    // just enabled welcoming; this one runs after it and leaves welcoming disabled.
    if (contains(lower, "noo hello player")) {
        send(announceCommand("Welcoming disabled"));
        ui.setChecked(ctl::witaj, false);
        log("Welcome disabled");
    }
    // The trigger ensures the key is present, so commandArgument yields a value here; it may still
    // be empty when only blanks follow.
    if (contains(lower, "funban "))
        e_.firewall.UnbanAddress(commandArgument(lower, "funban ").value_or(""));
    if (contains(lower, "ipban ")) {
        e_.roster.SelectedAddress = commandArgument(lower, "ipban ").value_or("");
        e_.firewall.BanForAdmin(e_.roster.SelectedAddress);
    }
    if (contains(lower, "fban "))
        fban(lower);
}

void PlayerCommands::skvalue(std::string_view lower)
{
    // "skvalue" alone, at the end of the line, shows the value.
    const std::string argument = commandArgument(lower, "skvalue ").value_or("");
    // An argument that is empty after trimming only announces the current spin-edit value; text
    // that is not a 32-bit integer does nothing.
    if (argument.empty()) {
        e_.rcon.SendCommand(announceCommand("Max warnings : " + std::to_string(e_.ui.value(ctl::tkv))));
        return;
    }
    const auto number = decimalInteger(argument);
    if (!number)
        return;
    // The log and the announcement repeat the argument as typed, even where the spin edit then
    // shows a clamped value.
    e_.AddLog("Player will b excavtd AFTR " + argument + " warnings UPss", colors::blue);
    e_.rcon.SendCommand(announceCommand("Max Warnings : " + argument));
    // The spin edit keeps its range (1 to 6000); its change handler sets
    // MaxWarnings to the value it shows.
    e_.ui.setValue(ctl::tkv, *number);
}

void PlayerCommands::fban(std::string_view lower)
{
    const std::string argument = commandArgument(lower, "fban ").value_or("");
    // The id up to the first blank; an id alone (no blank) is the id.
    const auto blank = argument.find(' ');
    const std::string idText = Trim(std::string_view(argument).substr(0, blank));
    // For "3 /24" the id text is "3" and the range is "/24"; leftChars keeps the slash and at most
    // three more characters.
    const auto slash = argument.find('/');
    const std::string range =
        slash == std::string::npos ? std::string() : Trim(leftChars(std::string_view(argument).substr(slash), 4));
    const auto id = decimalInteger(idText);
    // An id that does not parse, or names no slot, bans nothing.
    const TPlayerSlot* slot = id ? e_.players.slot(*id) : nullptr;
    if (!slot)
        return;
    e_.roster.SelectedAddress = slot->Address + range;
    e_.firewall.BanForAdmin(e_.roster.SelectedAddress);
}

} // namespace vardomir
