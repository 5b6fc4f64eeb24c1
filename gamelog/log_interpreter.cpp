#include "gamelog/log_interpreter.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"
#include "gamelog/kill_feed.h"
#include "platform/files.h"

namespace vardomir {

namespace {

constexpr std::string_view kNetworkError = "Network_Send():sendto:error";
constexpr std::string_view kConnect = "Popped new networkID for joining client:";
constexpr std::string_view kLeave = "Client_Deletehandler: Removing";
constexpr std::string_view kJoin = " has joined the game[";
constexpr std::size_t kCut = 100;
// Suspects kept at most; the oldest is forgotten first.
constexpr std::size_t kSuspectLimit = 16;
// Gathered file lines are written once this many bytes wait.
constexpr std::size_t kBatchLimit = 256 * 1024;

constexpr const char* kRecordsFile = "records.txt";
constexpr const char* kCombatFile = "staty.nie_tykac";

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// A player id of the log; anything but a whole decimal number is an error,
// as a failed conversion ends the line.
long long playerId(std::string_view text)
{
    if (const auto id = wholeNumber(text))
        return *id;
    throw ConvertError("'" + printable(text) + "' is not a valid integer value");
}

bool ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Text of the log written to a file: one line, in the log's code page.
std::string fileText(std::string_view text)
{
    std::string shown = printable(text);
    return ascii(shown) ? shown : toCodePage(shown);
}

// The name of a join line: the text before the last " has joined the game["
// when the team and "]" end the line (trailing blanks aside).
std::optional<std::string_view> joinName(std::string_view tail)
{
    std::string_view text = tail;
    while (text.ends_with(' '))
        text.remove_suffix(1);
    const auto at = text.rfind(kJoin);
    if (at == std::string_view::npos || !text.ends_with(']'))
        return std::nullopt;
    const std::size_t team = at + kJoin.size();
    if (text.substr(team, text.size() - 1 - team).find_first_of("[]") != std::string_view::npos)
        return std::nullopt;
    return tail.substr(0, at);
}

// The id and name of a leave line of the game's form: the words, " [",
// the id, "] " and the name.
struct LeaveParts {
    long long id;
    std::string_view name;
};

std::optional<LeaveParts> leaveParts(std::string_view tail)
{
    if (!tail.starts_with(kLeave) || tail.substr(kLeave.size(), 2) != " [")
        return std::nullopt;
    const std::string_view rest = tail.substr(kLeave.size() + 2);
    const auto close = rest.find("] ");
    if (close == std::string_view::npos)
        return std::nullopt;
    const auto id = wholeNumber(rest.substr(0, close));
    if (!id)
        return std::nullopt;
    return LeaveParts{*id, rest.substr(close + 2)};
}

// A name that tries to crash whoever prints it.
bool crashName(std::string_view name)
{
    const std::string lower = LowerCase(name);
    return contains(lower, "%s") || contains(lower, "%n");
}

} // namespace

LogInterpreter::LogInterpreter(Engine& engine) : e_(engine) {}

Attribution LogInterpreter::attribute(std::string_view tail) const
{
    Attribution best;
    const auto consider = [&](std::string_view name, int id, bool suspect) {
        const std::size_t n = name.size();
        if (n == 0 || n <= best.length || tail.size() <= n || (tail[n] != ':' && tail[n] != ' ') ||
            tail.compare(0, n, name) != 0)
            return;
        best = {id, tail[n] == ':', suspect, n};
    };
    for (int id = 0; id < kPlayerSlotCount; ++id)
        consider(e_.players.PlayerSlots[static_cast<std::size_t>(id)].Nick, id, false);
    for (const std::string& name : suspects_)
        consider(name, -1, true);
    return best;
}

bool LogInterpreter::leavesAsNamed(std::string_view tail) const
{
    const auto leave = leaveParts(tail);
    if (!leave)
        return false;
    const TPlayerSlot* slot = e_.players.slot(leave->id);
    return (slot && !slot->Nick.empty() && slot->Nick == leave->name) ||
           std::find(suspects_.begin(), suspects_.end(), leave->name) != suspects_.end();
}

LogLineKind LogInterpreter::classify(std::string_view tail, Attribution* owner) const
{
    const Attribution who = attribute(tail);
    if (owner)
        *owner = who;
    const bool known = who.id >= 0 || who.suspect;
    const LogLineKind his = who.suspect ? LogLineKind::Unknown : LogLineKind::Player;
    if (known && who.chat)
        return his;
    // A leave line ends like a join when the leaving player's name does: it
    // is his leave only if he is there under that name.
    if (joinName(tail) && !leavesAsNamed(tail))
        return LogLineKind::Join;
    // A player whose name holds the game's words and a blank open the line:
    // his death line, unless the line has the form of the game's own.
    if (tail.starts_with(kConnect) && (!known || who.length < kConnect.size() || tail.ends_with(']')))
        return LogLineKind::Connect;
    if (tail.starts_with(kLeave) && (!known || who.length < kLeave.size() || leavesAsNamed(tail)))
        return LogLineKind::Leave;
    return known ? his : LogLineKind::Other;
}

void LogInterpreter::ProcessLogLine(std::string_view raw)
{
    const std::string line = ascii(raw) ? std::string(raw) : fromCodePage(raw);
    // The text after the game's 11 leading characters.
    std::string tail = charsFrom(line, 12);
    if (suspectsLaunch_ != e_.server.Launches) {
        suspects_.clear();
        suspectsLaunch_ = e_.server.Launches;
    }
    Attribution who;
    const LogLineKind kind = classify(tail, &who);

    if ((kind == LogLineKind::Other || kind == LogLineKind::Connect || kind == LogLineKind::Leave) &&
        contains(line, kNetworkError))
        networkError();
    switch (kind) {
    case LogLineKind::Other:
        admins(tail);
        break;
    case LogLineKind::Connect:
        connect(tail);
        break;
    case LogLineKind::Join:
        beginJoin(tail);
        break;
    case LogLineKind::Leave:
        leave(tail);
        break;
    case LogLineKind::Player:
        playerLine(who, std::move(tail));
        break;
    case LogLineKind::Unknown:
        // Shown, never obeyed: who wrote it is not known.
        if (who.chat) {
            suspicious(who, tail);
            record(e_.TimeText() + " " + tail);
        }
        break;
    }
}

void LogInterpreter::networkError()
{
    e_.AddLog("Crash caused a FATAL ERROR  (Random)        ", colors::red);
    ++e_.monitor.RandomCrashCount;
}

void LogInterpreter::admins(std::string_view tail)
{
    if (!contains(tail, "]*"))
        return;
    for (TPlayerSlot& slot : e_.players.PlayerSlots) {
        if (slot.Nick.empty() || slot.Nick == "Zezav")
            continue;
        if (!contains(tail, "[" + slot.IdText + "]*" + slot.Nick))
            continue;
        if (!slot.IsAdmin) {
            e_.AddLog("Admin joinned: " + slot.Nick + " [" + slot.Address + "]", colors::green);
            if (e_.ui.checked(ctl::adm))
                e_.rcon.SendCommand(announceCommand("Admin Arrived"));
        }
        slot.IsAdmin = true;
    }
}

void LogInterpreter::connect(std::string_view tail)
{
    // After the key and the two characters that follow it: "id] [address:port]".
    const std::string rest = leftChars(charsFrom(tail, kConnect.size() + 3), kCut);
    const auto close = rest.find(']');
    const std::string idText = close == std::string::npos ? std::string() : rest.substr(0, close);
    const auto open = rest.find('[');
    const std::string rest2 = open == std::string::npos ? rest : leftChars(rest.substr(open + 1), kCut);
    const auto colon = rest2.find(':');
    const std::string address = colon == std::string::npos ? std::string() : rest2.substr(0, colon);

    const long long id = playerId(idText);
    TPlayerSlot* slot = e_.players.slot(id);
    if (!slot) {
        // The next join line has no slot either.
        JoiningId = -1;
        e_.AddLog("No player slot for id " + idText, colors::red);
        return;
    }
    slot->IdText = idText;
    slot->Nick.clear();
    slot->Address = printable(address);
    slot->Warnings = 0;
    slot->IsAdmin = false;
    JoiningId = static_cast<std::int32_t>(id);
}

void LogInterpreter::beginJoin(std::string_view tail)
{
    const std::string name(*joinName(tail));
    const int joiningId = JoiningId;
    // Without an address there is nothing to look up.
    const TPlayerSlot* joining = e_.players.slot(joiningId);
    if (!e_.ui.checked(ctl::strangers) || !joining || joining->Address.empty()) {
        finishJoin(name, joiningId);
        return;
    }
    // The country filter may answer later: the rest of the join then waits,
    // and so do the lines after it (see ForeignFilter).
    struct State {
        bool done = false;
        bool waiting = false;
    };
    auto state = std::make_shared<State>();
    const std::uint64_t launch = e_.server.Launches;
    e_.foreign.check(joiningId, [this, state, name, joiningId, launch] {
        if (state->done)
            return;
        state->done = true;
        // The server was launched again meanwhile: the join was the old one's.
        if (launch != e_.server.Launches)
            return;
        if (!state->waiting) {
            finishJoin(name, joiningId);
            return;
        }
        struct Resume {
            Engine& e;
            ~Resume() { e.tailer.resume(); }
        } resume{e_};
        finishJoin(name, joiningId);
    });
    if (!state->done) {
        state->waiting = true;
        e_.tailer.hold();
    }
}

void LogInterpreter::finishJoin(const std::string& name, int joiningId)
{
    TPlayerSlot* slot = e_.players.slot(joiningId);
    const bool crash = crashName(name);
    if (crash) {
        e_.AddLog("Crasher Detected !! Ban!!!...", colors::red);
        e_.roster.SelectedAddress = slot ? slot->Address : std::string();
        e_.firewall.BanAddress(e_.roster.SelectedAddress, false);
    }
    if (!slot)
        return;
    slot->Nick = name;
    *e_.players.lastFrags(joiningId) = 0;
    // A crash attempt keeps his slot (the ban may fail, and he stays) only so
    // that his lines are known as his: no welcome, no address book entry, and
    // nothing of his goes back to the server.
    if (crash)
        return;

    UiModel& ui = e_.ui;
    if (ui.checked(ctl::witaj)) {
        e_.console.PendingAnnouncement = ui.text(ctl::prefix) + " " + sanitizeQuoted(name) + " " + ui.text(ctl::sufix);
        e_.Timer6.setEnabled(true);
        if (ui.checked(ctl::wewy)) {
            ui.setInsertColor(ctl::records, colors::grey);
            e_.AddRecord(e_.TimeText() + " " + name + " Enters th game");
            ui.setInsertColor(ctl::records, colors::black);
        }
    }
    if (ui.checked(ctl::baza) && !slot->Address.empty() && charCount(slot->Nick) >= 2)
        e_.addressBook.entry(joiningId);
}

void LogInterpreter::leave(std::string_view tail)
{
    // rest begins with the last letter of the key: "g [id] name".
    const std::string rest = leftChars(charsFrom(tail, kLeave.size()), kCut);
    const auto close = rest.find(']');
    const std::string idText = close == std::string::npos ? std::string() : charsFrom(rest.substr(0, close), 4);
    const long long id = playerId(idText);
    TPlayerSlot* slot = e_.players.slot(id);
    if (!slot) {
        e_.AddLog("No player slot for id " + idText, colors::red);
        return;
    }
    if (e_.ui.checked(ctl::wewy)) {
        e_.ui.setInsertColor(ctl::records, colors::grey);
        e_.AddRecord(e_.TimeText() + " " + slot->Nick + " Exits the game");
        e_.ui.setInsertColor(ctl::records, colors::black);
    }
    if (const auto parts = leaveParts(tail))
        std::erase(suspects_, parts->name);
    slot->IdText = idText;
    slot->Nick.clear();
    slot->Address.clear();
    slot->Warnings = 0;
    slot->IsAdmin = false;
}

void LogInterpreter::playerLine(Attribution who, std::string tail)
{
    TPlayerSlot& slot = e_.players.PlayerSlots[static_cast<std::size_t>(who.id)];
    UiModel& ui = e_.ui;
    if (!who.chat) {
        if (ui.checked(ctl::ranking) && !contains(tail, "joined the game"))
            append(kCombatFile, fileText(killRecord(slot.Nick, tail)) + std::string(kKillEndMark));
        return;
    }
    // A crash attempt's text never goes back to the server: no warning that
    // would announce his name, no command.
    const bool obey = !suspicious(who, tail) && !crashName(slot.Nick);
    tail = e_.TimeText() + " " + tail;
    record(tail);
    if (!obey)
        return;
    if (ui.checked(ctl::cenzuruj))
        e_.censor.CensorMessage(tail, who.id);
    if (slot.IsAdmin && contains(tail, "whoami"))
        e_.rcon.SendCommand(announceCommand("Admin"));
    if (ui.checked(ctl::panel) && slot.IsAdmin)
        e_.commands.ProcessPlayerCommand(tail);
}

bool LogInterpreter::suspicious(Attribution who, const std::string& tail)
{
    const std::string owner = who.suspect ? std::string("a player whose join was not read")
                                          : e_.players.PlayerSlots[static_cast<std::size_t>(who.id)].Nick + " [" +
                                                std::to_string(who.id) + "]";
    if (const auto name = joinName(tail)) {
        // Perhaps the join of a player whose name begins like this chat:
        // neither reading is sure, so the line is the chat, it is not obeyed,
        // and lines that open with that name are nobody's command later.
        e_.AddLog("Join not read, the line begins as chat of " + owner + ": " + tail, colors::red);
        const std::string suspect(*name);
        if (std::find(suspects_.begin(), suspects_.end(), suspect) == suspects_.end()) {
            if (suspects_.size() >= kSuspectLimit)
                suspects_.pop_front();
            suspects_.push_back(suspect);
        }
        return true;
    }
    // A name that is the game's words up to their colon makes his chat read
    // like the server's connect or leave line.
    for (const std::string_view words : {kConnect, kLeave})
        if (tail.starts_with(words) && who.length < words.size())
            e_.AddLog("Server line not read, the line begins as chat of " + owner + ": " + tail, colors::red);
    return false;
}

void LogInterpreter::record(const std::string& timed)
{
    e_.AddRecord(timed);
    if (e_.ui.checked(ctl::zrozm))
        append(kRecordsFile, fileText(timed) + "\r\n");
}

void LogInterpreter::append(const char* file, std::string bytes)
{
    if (!batching_) {
        files::append(e_.file(file), bytes);
        return;
    }
    pendingBytes_ += bytes.size();
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.file == file; });
    if (it == pending_.end())
        pending_.push_back({file, std::move(bytes)});
    else
        it->bytes += bytes;
    if (pendingBytes_ >= kBatchLimit) {
        endBatch();
        batching_ = true;
    }
}

void LogInterpreter::endBatch()
{
    batching_ = false;
    // One append per file, its lines in the order they came.
    for (const Pending& p : pending_)
        files::append(e_.file(p.file), p.bytes);
    pending_.clear();
    pendingBytes_ = 0;
}

} // namespace vardomir
