/*
 * Counts the weapons still left to buy on the map by reading the game process's memory, announces
 * the counts as they fall, and restarts the map when one is left. Timer3Timer does the periodic
 * count through countUnbought, which follows a chain of pointers from ItemCounterAddress to the
 * item table. RestartMapAfterPurchases stops Timer3 and starts Timer7, and Timer7Timer then
 * re-enables Timer3 once, so counting pauses across the restart.
 */
#include "items/item_control.h"

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"
#include "items/item_locator.h"
#include "platform/errors.h"

namespace vardomir {

namespace {
constexpr std::uint32_t kTableBytes = ItemControl::kRecords * ItemControl::kRecordSize;
} // namespace

ItemControl::ItemControl(Engine& engine) : e_(engine) {}

std::uint32_t ItemControl::LocateItemCounter()
{
    // A failed read of the executable goes to the engine's fatal path instead of returning an
    // address.
    try {
        return items::LocateItemCounter(e_.file(kProcessName));
    } catch (const items::FileReadError&) {
        e_.fatal("***ERROR*** , igi2.exe not found |Quit|", "Fatal Error!", 1);
    }
}

std::optional<int> ItemControl::countUnbought(pid_t pid, std::string& why)
{
    GameProcess& game = e_.platform.game;
    try {
        // The four bytes are assembled little-endian; at() throws when fewer come back, and the
        // catch below turns that into a failed count.
        const auto read32 = [&](std::uint32_t address) {
            const std::vector<std::uint8_t> b = game.readMemory(pid, address, 4);
            return static_cast<std::uint32_t>(b.at(0)) | static_cast<std::uint32_t>(b.at(1)) << 8 |
                   static_cast<std::uint32_t>(b.at(2)) << 16 | static_cast<std::uint32_t>(b.at(3)) << 24;
        };
        // Addresses are 32-bit and wrap as the game's do.
        const std::uint32_t a = read32(e_.ItemCounterAddress);
        // Three dereferences at fixed offsets (48, 420, 48) lead from the counter address to the
        // base of the table.
        const std::uint32_t b = read32(a + 48);
        const std::uint32_t c = read32(b + 420);
        const std::uint32_t base = read32(c + 48);
        // The records below base + 4064 compared as 32-bit numbers: a table
        // that would wrap past the top of the address space has none.
        if (base + kTableBytes < base)
            return 0;
        // The whole table at once: the same bytes as a read per record.
        const std::vector<std::uint8_t> table = game.readMemory(pid, base, kTableBytes);
        if (table.size() < kTableBytes)
            throw SystemError("the item table came back short");
        int count = 0;
        // Each record has one flag byte at ItemFlagOffset; a zero flag counts that weapon as still
        // unbought.
        for (std::uint32_t at = ItemFlagOffset; at < kTableBytes; at += kRecordSize)
            count += table[at] == 0 ? 1 : 0;
        return count;
    } catch (const std::exception& error) {
        // Any failure along the chain becomes the text shown in the "Bad window handle" log line.
        why = error.what();
        return std::nullopt;
    }
}

void ItemControl::Timer3Timer()
{
    UiModel& ui = e_.ui;
    // Each tick copies the check boxes into the timers, so unchecking item control stops Timer3
    // after its next run.
    e_.Timer3.setEnabled(ui.checked(ctl::itemchb));
    e_.Timer13.setEnabled(ui.checked(ctl::ranking));
    const bool logging = ui.checked(ctl::itemlog);

    const auto pid = e_.platform.game.find(kWindowTitle, kProcessName);
    if (!pid)
        return;
    std::string why;
    const auto counted = countUnbought(*pid, why);
    if (!counted) {
        if (logging)
            e_.AddLog("Bad window handle when checking items !!  (" + why + ")", colors::fuchsia);
        return;
    }
    const int count = *counted;
    e_.metrics.itemsLeft = count;
    ui.setText(ctl::Label6, "Re-mained " + std::to_string(count) +
                                " weapons to buy   ((compnent=" + std::to_string(ItemFlagOffset) + ")");

    // A threshold is armed once the count rises above it, and announces once when the count falls
    // to it or below.
    if (count > 10)
        Announce10Armed = true;
    if (count > 20)
        Announce20Armed = true;
    if (count > 30)
        Announce30Armed = true;
    // If the count drops from 35 to 5 in one tick, all three thresholds are armed and each sends
    // its own "Remained 5 Arms.." announcement.
    for (auto [threshold, armed] :
         {std::pair{30, &Announce30Armed}, std::pair{20, &Announce20Armed}, std::pair{10, &Announce10Armed}}) {
        if (count <= threshold && *armed) {
            e_.rcon.SendCommand(announceCommand("Remained  " + std::to_string(count) + " Arms.."));
            *armed = false;
        }
    }

    // Only a count of exactly 1 restarts the map; zero does not.
    if (count == 1) {
        RestartMapAfterPurchases();
        ++e_.server.ItemRestartCount;
    }
    // The restart that follows needs its reason in the log, whatever
    // "Items logs " says.
    if (count > kBrokenTableCount && !ui.checked(ctl::restartuj)) {
        // The check box is set only while unchecked, so the red line is logged once until someone
        // clears it.
        ui.setChecked(ctl::restartuj, true);
        e_.AddLog("Items error, need to restart  ", colors::red);
    }
}

void ItemControl::RestartMapAfterPurchases()
{
    e_.rcon.SendCommand(announceCommand("Restart Map "));
    e_.rcon.SendCommand(announceCommand("Next time, Collect weapons !      "));
    e_.rcon.SendCommand("sv restartmap");
    // Timer3 stays off until Timer7 fires, so a table read during the restart is not counted.
    e_.Timer3.setEnabled(false);
    e_.Timer7.setEnabled(true);
    if (e_.ui.checked(ctl::itemlog))
        e_.AddLog("All weapons purchased.      Restart the map.   ", colors::maroon);
}

void ItemControl::Timer7Timer()
{
    // Timer7 disables itself, making it a single delay per restart.
    e_.Timer3.setEnabled(e_.ui.checked(ctl::itemchb));
    e_.Timer7.setEnabled(false);
}

} // namespace vardomir
