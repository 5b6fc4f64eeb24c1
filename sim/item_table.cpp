#include "sim/item_table.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/prctl.h>

#include <vector>

namespace vardomir::sim {

namespace {

// Offsets of the chain in the mapped pages; the table fills the second page.
constexpr std::uint32_t kA = 0x100;
constexpr std::uint32_t kB = 0x200;
constexpr std::uint32_t kC = 0x400;
constexpr std::uint32_t kTable = 0x1000;
constexpr std::size_t kMappedBytes = 0x2000;

void put32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

// The bytes that the tool's locator reads in the server's executable: the
// item message with the push of its address and the load of G around it.
// Where the message stands in the file is known only once the program is
// linked, so the slot holds a mark here, and igi2sim-sign fills it in after
// every link. Kept even though nothing in the program reads it.
extern const unsigned char kItemSignatureSlot[160];
[[gnu::used]] const unsigned char kItemSignatureSlot[160] = "igi2sim: item signature slot, filled in after the link";

ItemTable::~ItemTable()
{
    if (base_)
        ::munmap(base_, kMappedBytes);
}

std::string ItemTable::map()
{
    // The tool reads this memory; where the kernel lets only a process's
    // ancestors read it (Yama's ptrace_scope 1), any process of the same user
    // may read this one.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    void* at = ::mmap(reinterpret_cast<void*>(static_cast<std::uintptr_t>(kItemGlobalAddress)), kMappedBytes,
                      PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (at == MAP_FAILED)
        return std::string("the item table cannot be mapped at its address: ") + std::strerror(errno);
    if (reinterpret_cast<std::uintptr_t>(at) != kItemGlobalAddress) {
        // A kernel without MAP_FIXED_NOREPLACE takes the address as a hint.
        ::munmap(at, kMappedBytes);
        return "the item table cannot be mapped at its address: it is taken";
    }
    base_ = static_cast<std::uint8_t*>(at);
    put32(base_, kItemGlobalAddress + kA);
    put32(base_ + kA + 48, kItemGlobalAddress + kB);
    put32(base_ + kB + 420, kItemGlobalAddress + kC);
    put32(base_ + kC + 48, kItemGlobalAddress + kTable);
    for (int i = 0; i < kItemRecords; ++i) {
        // An item number and a price beside the flag, as a game record has.
        std::uint8_t* r = record(i);
        put32(r + 4, static_cast<std::uint32_t>(i + 1));
        put32(r + 8, static_cast<std::uint32_t>(500 + 100 * (i % 40)));
    }
    setUnbought(0);
    return {};
}

std::uint8_t* ItemTable::record(int index) const
{
    return base_ + kTable + static_cast<std::size_t>(index) * kItemRecordSize;
}

void ItemTable::setUnbought(int count)
{
    if (!base_)
        return;
    for (int i = 0; i < kItemRecords; ++i)
        record(i)[0] = i < count ? 0 : 1;
}

int ItemTable::unbought() const
{
    int count = 0;
    for (int i = 0; base_ && i < kItemRecords; ++i)
        count += record(i)[0] == 0 ? 1 : 0;
    return count;
}

void ItemTable::demoStep()
{
    if (std::uniform_real_distribution<double>(0.0, 1.0)(random_) >= 0.4)
        return;
    std::vector<int> forSale;
    for (int i = 0; base_ && i < kItemRecords; ++i)
        if (record(i)[0] == 0)
            forSale.push_back(i);
    if (forSale.empty())
        return;
    record(forSale[std::uniform_int_distribution<std::size_t>(0, forSale.size() - 1)(random_)])[0] = 1;
}

} // namespace vardomir::sim
