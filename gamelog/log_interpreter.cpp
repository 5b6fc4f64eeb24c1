#include "gamelog/log_interpreter.h"

#include <algorithm>
#include <memory>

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

} // namespace

LogInterpreter::LogInterpreter(Engine& engine) : e_(engine) {}

Attribution LogInterpreter::attribute(std::string_view tail) const
{
    Attribution best;
    std::size_t bestLength = 0;
    for (int id = 0; id < kPlayerSlotCount; ++id) {
        const std::string& nick = e_.players.PlayerSlots[static_cast<std::size_t>(id)].Nick;
        const std::size_t n = nick.size();
        if (n == 0 || tail.size() <= n || (tail[n] != ':' && tail[n] != ' ') || n <= bestLength ||
            tail.compare(0, n, nick) != 0)
            continue;
        best = {id, tail[n] == ':'};
        bestLength = n;
    }
    return best;
}

LogLineKind LogInterpreter::classify(std::string_view tail, Attribution* owner) const
{
    if (tail.starts_with(kConnect))
        return LogLineKind::Connect;
    if (tail.starts_with(kLeave))
        return LogLineKind::Leave;
    const Attribution who = attribute(tail);
    if (owner)
        *owner = who;
    if (contains(tail, kJoin)) {
        // A join line begins with the new name, which may begin like a name
        // already known; it is a join when the joining slot waits for its
        // name. A known player's line that merely holds the words is his.
        const TPlayerSlot* joining = e_.players.slot(JoiningId);
        if (who.id < 0 || (joining && joining->Nick.empty()))
            return LogLineKind::Join;
    }
    return who.id >= 0 ? LogLineKind::Player : LogLineKind::Other;
}

void LogInterpreter::ProcessLogLine(std::string_view raw)
{
    const std::string line = ascii(raw) ? std::string(raw) : fromCodePage(raw);
    // The text after the game's 11 leading characters.
    std::string tail = charsFrom(line, 12);
    Attribution who;
    const LogLineKind kind = classify(tail, &who);

    if (kind != LogLineKind::Player && kind != LogLineKind::Join && contains(line, kNetworkError))
        networkError();
    if (kind == LogLineKind::Other)
        admins(tail);
    switch (kind) {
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
    case LogLineKind::Other:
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
    std::string name(tail.substr(0, tail.find(kJoin)));
    const int joiningId = JoiningId;
    if (!e_.ui.checked(ctl::strangers)) {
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
    const std::string lower = LowerCase(name);
    if (contains(lower, "%s") || contains(lower, "%n")) {
        e_.AddLog("Crasher Detected !! Ban!!!...", colors::red);
        e_.roster.SelectedAddress = slot ? slot->Address : std::string();
        e_.firewall.BanAddress(e_.roster.SelectedAddress, false);
        return;
    }
    if (!slot)
        return;
    slot->Nick = name;
    *e_.players.lastFrags(joiningId) = 0;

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
    if (ui.checked(ctl::baza) && charCount(slot->Nick) >= 2)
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
    tail = e_.TimeText() + " " + tail;
    e_.AddRecord(tail);
    if (ui.checked(ctl::zrozm))
        append(kRecordsFile, fileText(tail) + "\r\n");
    if (ui.checked(ctl::cenzuruj))
        e_.censor.CensorMessage(tail, who.id);
    if (slot.IsAdmin && contains(tail, "whoami"))
        e_.rcon.SendCommand(announceCommand("Admin"));
    if (ui.checked(ctl::panel) && slot.IsAdmin)
        e_.commands.ProcessPlayerCommand(tail);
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
