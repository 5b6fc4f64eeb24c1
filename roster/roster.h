#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardomir {

class Engine;

// One datagram of the "sv finger" reply as the roster reads it.
struct FingerLine {
    std::string idField; // reply characters 2 to 5, trimmed
    std::string text;    // the reply text from byte 28 on
};
FingerLine readFingerLine(std::string_view area);
// The address of an address line: text up to the first ":", trimmed, with
// control characters made visible (printable); empty when there is no ":".
std::string fingerAddress(std::string_view text);
// The first run of decimal digits of the id field, as a number.
std::optional<long long> fingerId(std::string_view idField);

// A player of a team table as the operator saw him: the row's id, name and
// address cells.
struct PlayerRow {
    std::string id;
    std::string name;
    std::string address;
};

// Row selection, the tables' menu, and the "IP" column.
class Roster {
public:
    explicit Roster(Engine& engine);

    std::string SelectedIdText;
    long long SelectedId = 0;
    std::string SelectedName;
    std::string SelectedAddress;

    void connect();

    // cells: the row's cells as the operator saw them; empty: as the engine's
    // table holds them.
    void tabelkaigiSelectCell(int row, int column, const std::vector<std::string>& cells = {});
    void tabelkaconspSelectCell(int row, int column, const std::vector<std::string>& cells = {});
    // seen: what the clicked entry's caption named (id, name, address); empty:
    // the last selection.
    void Wykop1Click(const std::vector<std::string>& seen = {});
    void Skopiuj1Click(const std::vector<std::string>& seen = {});
    void Dodajadmina1Click(const std::vector<std::string>& seen = {});
    // The player a menu click acts on; an empty id when there is none.
    PlayerRow target(const std::vector<std::string>& seen) const;
    void ShowPlayerAddresses();
    void FingerPlayers();

private:
    void select(std::string_view table, int row, bool igi, const std::vector<std::string>& cells);
    // An empty row selected: the menu names nobody and offers nothing.
    void selectNobody();
    Engine& e_;
};

} // namespace vardomir
