#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>

namespace vardomir {

class Engine;

// The item watchdog: once a second it counts the entries of the game's item
// table still for sale, read from the game server's memory through the chain
// that starts at ItemCounterAddress, tells the players when 30, 20 and 10
// remain, and restarts the map when one remains.
//
// A read of the game's memory that fails makes the tick unreadable: nothing
// is counted, shown, announced or restarted, and with "Items logs " ticked a
// fuchsia line says why.
class ItemControl {
public:
    explicit ItemControl(Engine& engine);

    // The game's window title, and the name of its process.
    static constexpr const char* kWindowTitle = "IGI2 - Covert Strike";
    static constexpr const char* kProcessName = "igi2.exe";
    // Offset of the tested byte in an item record.
    static constexpr std::uint32_t ItemFlagOffset = 0;
    static constexpr int kRecords = 254;
    static constexpr std::uint32_t kRecordSize = 16;
    // More unbought entries than this: the table reads as nonsense.
    static constexpr int kBrokenTableCount = 240;

    bool Announce30Armed = true;
    bool Announce20Armed = true;
    bool Announce10Armed = true;

    // The address of the item counter found in igi2.exe of the working
    // folder, 0 when it holds none. An igi2.exe that cannot be read ends the
    // program.
    std::uint32_t LocateItemCounter();

    void Timer3Timer();
    void RestartMapAfterPurchases();
    void Timer7Timer();

    // The unbought entries of the game's table now; nullopt when the game's
    // memory could not be read (why then says why).
    std::optional<int> countUnbought(pid_t pid, std::string& why);

private:
    Engine& e_;
};

} // namespace vardomir
