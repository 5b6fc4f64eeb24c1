#include "roster/status_board.h"

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"

namespace vardomir {

namespace {

constexpr std::size_t kValueWindow = 100;
constexpr std::size_t kListWindow = 4000;
// Beyond this many players the frag-drop test is not made.
constexpr std::int32_t kSmallGame = 14;

// 1-based position of the first occurrence of what in text, 0 when none.
std::size_t pos(std::string_view what, std::string_view text)
{
    const auto p = text.find(what);
    return p == std::string_view::npos ? 0 : p + 1;
}

// At most count characters of text from the 1-based position start on.
std::string_view copy(std::string_view text, std::size_t start, std::size_t count)
{
    if (start < 1)
        start = 1;
    if (start > text.size())
        return {};
    return text.substr(start - 1, count);
}

// Drops everything up to and including the first backslash.
std::string afterFirstBackslash(std::string_view text)
{
    const auto p = text.find('\\');
    if (p != std::string_view::npos)
        text.remove_prefix(p + 1);
    return std::string(text.substr(0, kListWindow));
}

} // namespace

std::string StatusValue(std::string_view text, std::string_view key)
{
    const std::size_t p = pos(key, text);
    const std::string_view window = copy(text, p + key.size() + 1, kValueWindow);
    const auto end = window.find('\\');
    if (end == std::string_view::npos)
        return {};
    return std::string(window.substr(0, end));
}

std::string uptimeText(std::int32_t minutes)
{
    if (minutes > 60)
        return "Uptime: " + std::to_string(minutes / 60) + " h";
    return "Uptime: " + std::to_string(minutes) + " min.";
}

std::string playerListStart(std::string_view reply)
{
    const std::size_t p = pos("score_t1", reply);
    return afterFirstBackslash(copy(reply, p + 9, kListWindow));
}

StatusPass readStatusPass(std::string_view rest)
{
    StatusPass pass;
    pass.id = StatusValue(rest, "player");
    pass.number = wholeNumber(pass.id);
    pass.name = StatusValue(rest, "player_" + pass.id);
    pass.frags = StatusValue(rest, "frags_" + pass.id);
    pass.deaths = StatusValue(rest, "deaths_" + pass.id);
    pass.ping = StatusValue(rest, "ping_" + pass.id);
    pass.team = StatusValue(rest, "team_" + pass.id);
    return pass;
}

std::string advancePlayerList(std::string_view reply, std::string_view id, std::string_view team)
{
    const std::string key = "team_" + std::string(id) + "\\" + std::string(team);
    const std::size_t p = pos(key, reply);
    return afterFirstBackslash(copy(reply, p + key.size(), kListWindow));
}

StatusBoard::StatusBoard(Engine& engine) : e_(engine) {}

void StatusBoard::ParseStatus(std::string_view reply)
{
    UiModel& ui = e_.ui;
    ui.setText(ctl::nazwa, StatusValue(reply, "hostname"));
    ui.setText(ctl::graczel, "Player: " + StatusValue(reply, "numplayers") + "/" + StatusValue(reply, "maxplayers"));
    ui.setText(ctl::mapa, "Map : " + StatusValue(reply, "mapname"));
    ui.setText(ctl::uptime, uptimeText(StrToInt(StatusValue(reply, "uptime"))));
    ui.setText(ctl::czas, "Map  time: " + StatusValue(reply, "timeleft"));
    if (StatusValue(reply, "password") == "1") {
        ui.setText(ctl::haslo, "Pass : Yes");
        ui.setColor(ctl::haslo, colors::red);
    } else {
        ui.setText(ctl::haslo, "Pass : No ");
        ui.setColor(ctl::haslo, colors::green);
    }

    const std::int32_t count = StrToInt(StatusValue(reply, "numplayers"));
    if (count > PlayerCount)
        VisitCount += count - PlayerCount;
    PlayerCount = count;

    if (count == 0 && ui.checked(ctl::restartuj)) {
        e_.server.RunServer(false);
        ui.setChecked(ctl::restartuj, false);
        e_.AddLog("Restarted the server", colors::red);
    }

    ui.setText(ctl::lcrashe, "Number crashs: " + std::to_string(e_.monitor.CrashCount));
    ui.setText(ctl::lodwiedziny, "Visit :     " + std::to_string(VisitCount));

    const bool smallGame = count <= kSmallGame;
    std::string rest = playerListStart(reply);
    int igiRows = 0;
    int conspRows = 0;
    for (std::int32_t n = 0; n < count; ++n) {
        const StatusPass p = readStatusPass(rest);
        if (!p.number)
            continue;
        const long long id = *p.number;

        TPlayerSlot* slot = e_.players.slot(id);
        if (ui.checked(ctl::tk) && slot && !slot->IsAdmin && smallGame) {
            if (ui.text(ctl::czas).find("14:5") != std::string::npos)
                e_.players.LastFrags.fill(0);
            const std::int32_t frags = StrToInt(p.frags);
            std::int32_t& last = *e_.players.lastFrags(id);
            if (last > frags) {
                e_.AddLog("Warninh  for    " + p.name + " (SK)", colors::red);
                e_.rcon.SendCommand(announceCommand(" Warning ! for  " + sanitizeQuoted(p.name) + " (SK)"));
                ++slot->Warnings;
            }
            last = frags;
        }

        if (ui.checked(ctl::puste) && Trim(p.name).empty()) {
            e_.rcon.SendCommand(announceCommand(" No Nick   - kick"));
            e_.rcon.SendCommand("sv kick " + p.id);
            e_.AddLog("Dugs players, with nonick [" + p.id + "]", colors::red);
        }

        if (p.name.find("queryid") != std::string::npos)
            break;

        rest = advancePlayerList(reply, p.id, p.team);

        const bool consp = p.team == "1";
        int& rows = consp ? conspRows : igiRows;
        ++rows;
        if (rows > ctl::kTeamTableRows)
            continue; // no visible row beyond the 14th
        const auto table = consp ? ctl::tabelkaconsp : ctl::tabelkaigi;
        ui.setCell(table, rows, 0, p.id);
        ui.setCell(table, rows, 1, p.name);
        ui.setCell(table, rows, 2, p.frags + "/" + p.deaths);
        ui.setCell(table, rows, 3, p.ping);
        ui.setCell(table, rows, 4, consp ? "Consp" : "IGI");
    }
}

} // namespace vardomir
