/*
 * Reads a status reply made of backslash-separated keys and values, and fills the header labels
 * and team tables from it. FieldReader is the one tokenizer: statusFields, StatusValue and
 * readPlayerList all walk the text through it. Their StatusField views point into that text, so
 * they stay valid only while the text lives. ParseStatus reads the header keys through
 * StatusValue, then reads the players through readPlayerList. For each player it runs the
 * frag-drop and nameless checks, then fills a row of the player's team. PlayerCount and VisitCount
 * carry over from one call to the next.
 */
#include "roster/status_board.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"

namespace vardomir {

namespace {

// A value this long or longer reads as empty.
constexpr std::size_t kValueWindow = 100;
// Beyond this many players the frag-drop test is not made.
constexpr std::int32_t kSmallGame = 14;
constexpr std::string_view kPlayerKey = "player_";

// Walks the fields of a status text one at a time.
class FieldReader {
public:
    // Only one leading backslash is dropped; a second one gives an empty first key.
    explicit FieldReader(std::string_view text) : rest_(text)
    {
        if (!rest_.empty() && rest_.front() == '\\')
            rest_.remove_prefix(1);
    }

    // The next field; false at the end of the text.
    bool next(StatusField& field)
    {
        // Example: "\a\1\b" yields a = "1", closed. Then "b" finds no backslash, and the walk ends
        // without a field. For "\a\1\b\2", b = "2" with closed false.
        const auto keyEnd = rest_.find('\\');
        if (keyEnd == std::string_view::npos) {
            rest_ = {};
            return false;
        }
        field.key = rest_.substr(0, keyEnd);
        rest_.remove_prefix(keyEnd + 1);
        const auto valueEnd = rest_.find('\\');
        field.closed = valueEnd != std::string_view::npos;
        field.value = rest_.substr(0, valueEnd);
        // The closing backslash is consumed with the value, so the next search starts at a key.
        rest_.remove_prefix(field.closed ? valueEnd + 1 : rest_.size());
        return true;
    }

private:
    std::string_view rest_;
};

bool isPlayerKey(std::string_view key)
{
    return key.starts_with(kPlayerKey);
}

// A value as a key lookup reads it.
std::string readable(const StatusField& field)
{
    // Example: a value of exactly 100 characters reads as empty, and so does a value at the end of
    // the text with no backslash after it.
    if (!field.closed || field.value.size() >= kValueWindow)
        return {};
    return std::string(field.value);
}

} // namespace

std::vector<StatusField> statusFields(std::string_view text)
{
    std::vector<StatusField> fields;
    FieldReader reader(text);
    StatusField field;
    while (reader.next(field))
        fields.push_back(field);
    return fields;
}

std::string StatusValue(std::string_view text, std::string_view key)
{
    const bool firstPlayer = key == "player";
    FieldReader reader(text);
    StatusField field;
    while (reader.next(field)) {
        if (firstPlayer && isPlayerKey(field.key)) {
            const std::string_view id = field.key.substr(kPlayerKey.size());
            // The id gets the length limit but no test for a closing backslash.
            return id.size() < kValueWindow ? std::string(id) : std::string();
        }
        // The first field with this key decides, even when readable makes its value empty; a later
        // field with the same key is never reached.
        if (!firstPlayer && field.key == key)
            return readable(field);
    }
    return {};
}

std::string uptimeText(std::int32_t minutes)
{
    // Hours are rounded down: 125 minutes shows "2 h", and exactly 60 still shows "60 min.".
    if (minutes > 60)
        return "Uptime: " + std::to_string(minutes / 60) + " h";
    return "Uptime: " + std::to_string(minutes) + " min.";
}

std::vector<StatusPass> readPlayerList(std::string_view reply, std::int32_t count)
{
    const std::int32_t limit = std::min(count, kMaxPlayerPasses);
    if (limit <= 0)
        return {};
    const std::vector<StatusField> fields = statusFields(reply);
    auto list = fields.begin();
    if (const auto t1 = std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f.key == "score_t1"; });
        t1 != fields.end())
        list = t1 + 1;

    // The first field of each key: a player's fields are found wherever they
    // stand in the list, one look-up each.
    std::unordered_map<std::string_view, const StatusField*> firstField;
    for (auto f = list; f != fields.end(); ++f)
        firstField.try_emplace(f->key, &*f);
    const auto value = [&](const std::string& key) {
        const auto it = firstField.find(key);
        return it == firstField.end() ? std::string() : readable(*it->second);
    };

    std::vector<StatusPass> passes;
    // Example: a count of 3 with five player keys in the list gives the first three players; a
    // count of 70 stops at 64.
    for (auto f = list; f != fields.end() && static_cast<std::int32_t>(passes.size()) < limit; ++f) {
        if (!isPlayerKey(f->key))
            continue;
        StatusPass pass;
        pass.id = std::string(f->key.substr(kPlayerKey.size()));
        pass.number = wholeNumber(pass.id);
        // The name is the raw value: unlike the values read below, it has no length limit and
        // needs no closing backslash.
        pass.name = std::string(f->value);
        pass.frags = value("frags_" + pass.id);
        pass.deaths = value("deaths_" + pass.id);
        pass.ping = value("ping_" + pass.id);
        pass.team = value("team_" + pass.id);
        passes.push_back(std::move(pass));
    }
    return passes;
}

std::string shownName(std::string_view name)
{
    return leftChars(name, kValueWindow - 1);
}

std::int32_t countVisits(std::int32_t visits, std::int32_t previous, std::int32_t count)
{
    if (count <= previous)
        return visits;
    // The sum is done in 64 bits, so neither the difference nor the sum overflows before the
    // clamp. Example: visits 10, previous 3, count 5 gives 12; count 2 keeps 10.
    const std::int64_t sum = std::int64_t{visits} + (std::int64_t{count} - previous);
    return static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

StatusBoard::StatusBoard(Engine& engine) : e_(engine) {}

void StatusBoard::ParseStatus(std::string_view reply)
{
    UiModel& ui = e_.ui;
    // Every text taken from the reply reaches a label or a cell through
    // printable: a name or value never breaks a line or hides what follows.
    const auto value = [&](std::string_view key) { return printable(StatusValue(reply, key)); };
    ui.setText(ctl::nazwa, value("hostname"));
    ui.setText(ctl::graczel, "Player: " + value("numplayers") + "/" + value("maxplayers"));
    ui.setText(ctl::mapa, "Map : " + value("mapname"));
    // These values are parsed or compared rather than shown, so they are read without printable.
    ui.setText(ctl::uptime, uptimeText(StrToInt(StatusValue(reply, "uptime"))));
    ui.setText(ctl::czas, "Map  time: " + value("timeleft"));
    if (StatusValue(reply, "password") == "1") {
        ui.setText(ctl::haslo, "Pass : Yes");
        ui.setColor(ctl::haslo, colors::red);
    } else {
        ui.setText(ctl::haslo, "Pass : No ");
        ui.setColor(ctl::haslo, colors::green);
    }

    const std::int32_t count = StrToInt(StatusValue(reply, "numplayers"));
    // countVisits needs the previous poll's count, so PlayerCount is updated only after the call.
    VisitCount = countVisits(VisitCount, PlayerCount, count);
    PlayerCount = count;

    // The box is cleared after the restart, so the server restarts once, until the box is checked
    // again.
    if (count == 0 && ui.checked(ctl::restartuj)) {
        e_.server.RunServer(false);
        ui.setChecked(ctl::restartuj, false);
        e_.AddLog("Restarted the server", colors::red);
    }

    ui.setText(ctl::lcrashe, "Number crashs: " + std::to_string(e_.monitor.CrashCount));
    ui.setText(ctl::lodwiedziny, "Visit :     " + std::to_string(VisitCount));

    const bool smallGame = count <= kSmallGame;
    int igiRows = 0;
    int conspRows = 0;
    for (const StatusPass& p : readPlayerList(reply, count)) {
        if (!p.number)
            continue; // an id that is not a number: only that player is left out
        const long long id = *p.number;
        const std::string name = shownName(p.name);

        TPlayerSlot* slot = e_.players.slot(id);
        if (ui.checked(ctl::tk) && slot && !slot->IsAdmin && smallGame) {
            // ctl::czas was set from this reply above. While it shows "14:5", every remembered
            // frag count is zeroed first, so only a negative frags value can warn.
            if (ui.text(ctl::czas).find("14:5") != std::string::npos)
                e_.players.LastFrags.fill(0);
            const std::int32_t frags = StrToInt(p.frags);
            std::int32_t& last = *e_.players.lastFrags(id);
            if (last > frags) {
                e_.AddLog("Warninh  for    " + name + " (SK)", colors::red);
                e_.rcon.SendCommand(announceCommand(" Warning ! for  " + sanitizeQuoted(name) + " (SK)"));
                ++slot->Warnings;
            }
            last = frags;
        }

        // The whole name decides: one too long to show whole is still a name.
        if (ui.checked(ctl::puste) && Trim(p.name).empty()) {
            e_.rcon.SendCommand(announceCommand(" No Nick   - kick"));
            e_.rcon.SendCommand("sv kick " + p.id);
            e_.AddLog("Dugs players, with nonick [" + p.id + "]", colors::red);
            e_.alerts.autokick("[" + p.id + "]", "no name");
        }

        // This ends the whole loop: this player and every later one get no row, and the team
        // counts stop here.
        if (p.name.find("queryid") != std::string::npos)
            break;

        const bool consp = p.team == "1";
        int& rows = consp ? conspRows : igiRows;
        // The count keeps growing past the visible rows, so the metrics below count every player
        // of the team.
        ++rows;
        if (rows > ctl::kTeamTableRows)
            continue; // no visible row beyond the 14th
        const auto table = consp ? ctl::tabelkaconsp : ctl::tabelkaigi;
        ui.setCell(table, rows, 0, p.id);
        ui.setCell(table, rows, 1, printable(name));
        ui.setCell(table, rows, 2, printable(p.frags + "/" + p.deaths));
        ui.setCell(table, rows, 3, printable(p.ping));
        ui.setCell(table, rows, 4, consp ? "Consp" : "IGI");
    }
    e_.metrics.teams = {{"IGI", igiRows}, {"Consp", conspRows}};
}

} // namespace vardomir
