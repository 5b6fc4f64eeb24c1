#pragma once

// The game's item table in the simulated server's own memory, where the tool
// reads it: a game global G at a fixed address below 4 GiB roots the chain
// [G] -> +48 -> +420 -> +48 -> 254 records of 16 bytes, the first byte of a
// record being zero while its item is still for sale. G's address is in the
// server's executable beside the game's item message (see item_signature),
// so the tool's locator finds it in whatever igi2.exe runs the server.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace vardomir::sim {

// The address of the game global G, and of the pages that hold the chain and
// the table (mapped there at start, never moved).
inline constexpr std::uint32_t kItemGlobalAddress = 0x30000000;
inline constexpr int kItemRecords = 254;
inline constexpr std::size_t kItemRecordSize = 16;

class ItemTable {
public:
    // seed: the randomness of the demo's purchases, apart from the rest of
    // the demo's.
    explicit ItemTable(std::uint32_t seed) : random_(seed) {}
    ~ItemTable();
    ItemTable(const ItemTable&) = delete;
    ItemTable& operator=(const ItemTable&) = delete;

    // Maps the pages at their fixed address and builds the chain. Returns an
    // error text, empty on success; without it the server runs on with no
    // table (the tool's reads then fail).
    std::string map();
    bool mapped() const { return base_ != nullptr; }

    // Makes count records unbought (0 to 254) and the others bought.
    void setUnbought(int count);
    int unbought() const;
    // One step of the demo: now and then a player buys one of the items
    // still for sale.
    void demoStep();

private:
    std::uint8_t* record(int index) const;

    std::uint8_t* base_ = nullptr;
    std::mt19937 random_;
};

} // namespace vardomir::sim
