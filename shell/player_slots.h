#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vardomir {

// What the tool knows about one player id of the game server.
struct TPlayerSlot {
    std::string IdText;
    std::string Nick; // empty: the slot is free
    std::string Address;
    std::int32_t Warnings = 0;
    bool IsAdmin = false;
};

inline constexpr int kPlayerSlotCount = 64;

// The game's player ids are 0 to 63; anything else has no slot.
constexpr bool isPlayerId(long long id)
{
    return id >= 0 && id < kPlayerSlotCount;
}

// The 64 slots indexed by player id, and each id's frag count at the last poll.
struct PlayerTable {
    std::array<TPlayerSlot, kPlayerSlotCount> PlayerSlots{};
    std::array<std::int32_t, kPlayerSlotCount> LastFrags{};

    // The slot of a player id, nullptr for an id outside 0 to 63.
    TPlayerSlot* slot(long long id) { return isPlayerId(id) ? &PlayerSlots[static_cast<std::size_t>(id)] : nullptr; }
    std::int32_t* lastFrags(long long id)
    {
        return isPlayerId(id) ? &LastFrags[static_cast<std::size_t>(id)] : nullptr;
    }

    // The start-of-server state: every slot free with its own id, no warnings,
    // no admin marks, no frag records.
    void ResetPlayerSlots()
    {
        for (int id = 0; id < kPlayerSlotCount; ++id) {
            auto& s = PlayerSlots[static_cast<std::size_t>(id)];
            s.IdText = std::to_string(id);
            s.Nick.clear();
            s.Address.clear();
            s.Warnings = 0;
            s.IsAdmin = false;
            LastFrags[static_cast<std::size_t>(id)] = 0;
        }
    }
};

} // namespace vardomir
