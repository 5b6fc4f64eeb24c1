#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// Row selection, the tables' menu, and the "IP" column.
class Roster {
public:
    explicit Roster(Engine& engine);

    std::string SelectedIdText;
    long long SelectedId = 0;
    std::string SelectedAddress;

    void connect();

    void tabelkaigiSelectCell(int row, int column);
    void tabelkaconspSelectCell(int row, int column);
    void Wykop1Click();
    void Skopiuj1Click();
    void Dodajadmina1Click();
    void ShowPlayerAddresses();
    void FingerPlayers();

private:
    void select(std::string_view table, int row, bool igi);
    Engine& e_;
};

} // namespace vardomir
