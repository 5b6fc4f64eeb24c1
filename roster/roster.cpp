/*
 * Turns a selected team-table row into the captions and data of four menu entries, and carries out
 * those entries through the engine's rcon, firewall, clipboard and player slots. select stores the
 * row's id, name and address twice: in the Selected fields and on each entry. target prefers the
 * three values a clicked entry carries, so a click acts on the player its caption named. Column 5
 * of both tables holds addresses: ShowPlayerAddresses fills it from the player slots, and
 * FingerPlayers from an "sv finger" reply.
 */
#include "roster/roster.h"

#include "channel/rcon.h"
#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"

namespace vardomir {

FingerLine readFingerLine(std::string_view area)
{
    const std::string text = rcon::replyText(area);
    FingerLine line;
    // The id field is characters 1 to 4 and the text starts at character 4, so the two overlap by
    // one character. The min keeps substr's start inside a text that is empty, so such a text
    // gives an empty field instead of throwing.
    line.idField = Trim(std::string_view(text).substr(std::min<std::size_t>(1, text.size()), 4));
    line.text = text.size() > 4 ? text.substr(4) : std::string();
    return line;
}

std::string fingerAddress(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return {};
    // The address goes into a table cell as it is shown.
    return printable(Trim(text.substr(0, colon)));
}

// Example: "#12 " skips "#" and reads 12. Digits after a gap are not joined: "1 2" reads 1. A
// field without any digit gives nullopt without calling wholeNumber.
std::optional<long long> fingerId(std::string_view idField)
{
    std::size_t b = 0;
    while (b < idField.size() && (idField[b] < '0' || idField[b] > '9'))
        ++b;
    std::size_t e = b;
    while (e < idField.size() && idField[e] >= '0' && idField[e] <= '9')
        ++e;
    if (b == e)
        return std::nullopt;
    return wholeNumber(idField.substr(b, e - b));
}

namespace {
// select and selectNobody set the data and the enabled state of all four entries together.
constexpr std::string_view kMenuEntries[] = {ctl::Wykop1, ctl::Skopiuj1, ctl::Bannafirewalu1, ctl::Dodajadmina1};
} // namespace

Roster::Roster(Engine& engine) : e_(engine) {}

void Roster::connect()
{
    using K = UiEvent::Kind;
    e_.on(ctl::tabelkaigi, K::SelectCell,
          [this](const UiEvent& ev) { tabelkaigiSelectCell(ev.row, ev.column, ev.items); });
    e_.on(ctl::tabelkaconsp, K::SelectCell,
          [this](const UiEvent& ev) { tabelkaconspSelectCell(ev.row, ev.column, ev.items); });
    e_.on(ctl::Wykop1, K::Click, [this](const UiEvent& ev) { Wykop1Click(ev.items); });
    e_.on(ctl::Skopiuj1, K::Click, [this](const UiEvent& ev) { Skopiuj1Click(ev.items); });
    e_.on(ctl::Dodajadmina1, K::Click, [this](const UiEvent& ev) { Dodajadmina1Click(ev.items); });
    e_.on(ctl::Bannafirewalu1, K::Click, [this](const UiEvent& ev) {
        const PlayerRow player = target(ev.items);
        if (!player.id.empty())
            e_.firewall.BanAddress(player.address, true);
    });
}

void Roster::select(std::string_view table, int row, bool igi, const std::vector<std::string>& cells)
{
    UiModel& ui = e_.ui;
    // The row as the operator saw it; a poll may have refilled the engine's
    // table since.
    const auto cell = [&](std::size_t column) {
        // Cells handed in take precedence. A column past their end reads as empty and does not
        // fall back to the engine's table.
        if (!cells.empty())
            return column < cells.size() ? cells[column] : std::string();
        return ui.cell(table, row, static_cast<int>(column));
    };
    const std::string id = cell(0);
    if (id.empty()) {
        selectNobody();
        return;
    }
    const std::string name = cell(1);
    const std::string address = cell(5);
    ui.setText(ctl::Wykop1, "Kick  " + name + " [" + id + "]");
    if (igi) {
        ui.setText(ctl::Skopiuj1, "Copy to " + address + "clipboard  ");
        ui.setText(ctl::Dodajadmina1, "Add Admin :   " + name + " [" + id + "]");
    } else {
        ui.setText(ctl::Skopiuj1, "Copy    " + address + " to clipbrd");
        ui.setText(ctl::Dodajadmina1, "Add  admin  : " + name + " [" + id + "]");
    }
    // Each entry carries the player its caption names.
    for (const auto entry : kMenuEntries) {
        // These three values come back as a click's items, and target reads them in this order.
        ui.setData(entry, {id, name, address});
        ui.setEnabled(entry, true);
    }
    SelectedIdText = id;
    // An id that is not a whole number gives -1 here, while selectNobody sets 0, so the two cases
    // stay apart.
    SelectedId = wholeNumber(id).value_or(-1);
    SelectedName = name;
    SelectedAddress = address;
}

void Roster::selectNobody()
{
    UiModel& ui = e_.ui;
    ui.setText(ctl::Wykop1, "Kick ");
    ui.setText(ctl::Skopiuj1, "Copy   ");
    ui.setText(ctl::Dodajadmina1, "Add Admin   ");
    for (const auto entry : kMenuEntries) {
        ui.setData(entry, {});
        ui.setEnabled(entry, false);
    }
    SelectedIdText.clear();
    SelectedId = 0;
    SelectedName.clear();
    SelectedAddress.clear();
}

void Roster::tabelkaigiSelectCell(int row, int /*column*/, const std::vector<std::string>& cells)
{
    select(ctl::tabelkaigi, row, true, cells);
}

void Roster::tabelkaconspSelectCell(int row, int /*column*/, const std::vector<std::string>& cells)
{
    select(ctl::tabelkaconsp, row, false, cells);
}

PlayerRow Roster::target(const std::vector<std::string>& seen) const
{
    // Only exactly three items count as an entry's player. Any other count, including none, falls
    // back to the last selection.
    if (seen.size() == 3)
        return {seen[0], seen[1], seen[2]};
    return {SelectedIdText, SelectedName, SelectedAddress};
}

void Roster::Wykop1Click(const std::vector<std::string>& seen)
{
    const PlayerRow player = target(seen);
    if (player.id.empty())
        return;
    e_.rcon.SendCommand("sv kick " + player.id);
    e_.AddLog("Kicks a player by ID: " + player.id, colors::red);
}

void Roster::Skopiuj1Click(const std::vector<std::string>& seen)
{
    const PlayerRow player = target(seen);
    if (!player.id.empty())
        e_.platform.dialogs.setClipboardText(player.address);
}

void Roster::Dodajadmina1Click(const std::vector<std::string>& seen)
{
    const PlayerRow player = target(seen);
    if (player.id.empty())
        return;
    // The id text is parsed again; an id that is not a number asks for slot -1.
    TPlayerSlot* s = e_.players.slot(wholeNumber(player.id).value_or(-1));
    if (!s) {
        e_.AddLog("No player slot for id " + player.id, colors::red);
        return;
    }
    s->IsAdmin = true;
    // The log names the slot's own nick and address, which may differ from what the row showed.
    e_.AddLog("Added Admin  : " + s->Nick + " [" + s->Address + "]", colors::green);
    if (e_.ui.checked(ctl::adm))
        e_.rcon.SendCommand(announceCommand("Admin  Added : " + sanitizeQuoted(s->Nick)));
}

void Roster::ShowPlayerAddresses()
{
    UiModel& ui = e_.ui;
    for (const auto table : {ctl::tabelkaigi, ctl::tabelkaconsp}) {
        // A row whose id has no slot keeps its address cell unchanged.
        for (int row = 1; row <= ctl::kTeamTableRows; ++row) {
            const std::string& id = ui.cell(table, row, 0);
            if (id.empty())
                continue;
            if (const TPlayerSlot* s = e_.players.slot(wholeNumber(id).value_or(-1)))
                ui.setCell(table, row, 5, s->Address);
        }
    }
}

void Roster::FingerPlayers()
{
    UiModel& ui = e_.ui;
    auto socket = e_.rcon.openExchange();
    socket->send(rcon::commandDatagram("sv finger"));
    // A datagram whose text contains "-drec" makes the next one an address line. The address
    // line's id field picks the rows, and its text before the first colon gives the address.
    bool expectAddress = false;
    for (;;) {
        const auto datagram = e_.rcon.receiveArea(*socket);
        const FingerLine line = readFingerLine(datagram.value_or(std::string()));
        // This test runs before the "-drec" test, so one line can be both the address for the
        // player before it and the marker for the next one. The flag drops after one line, even
        // when nothing was written.
        if (expectAddress) {
            const std::string address = fingerAddress(line.text);
            if (const auto id = fingerId(line.idField)) {
                // Every row in either table whose id cell reads as the same number is set; an
                // empty or non-numeric cell never matches.
                for (const auto table : {ctl::tabelkaigi, ctl::tabelkaconsp})
                    for (int row = 1; row <= ctl::kTeamTableRows; ++row)
                        if (wholeNumber(ui.cell(table, row, 0)) == id)
                            ui.setCell(table, row, 5, address);
            }
            expectAddress = false;
        }
        if (line.text.find("-drec") != std::string::npos)
            expectAddress = true;
        if (rcon::endsExchange(datagram))
            break;
    }
}

} // namespace vardomir
