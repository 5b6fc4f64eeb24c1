#pragma once

#include <string>
#include <string_view>

namespace vardomir {

class Engine;

// The longest line of the address book that the compaction keeps; the rest
// of a longer line is dropped.
inline constexpr std::size_t kAddressBookLineLimit = 299;

// The compacted address book: the first occurrence of every distinct line,
// lines of a leftover buf first, then those of base_ip.txt, in their order;
// empty lines dropped, each line cut to kAddressBookLineLimit bytes before it
// is compared, every line ended by CR LF. Either text may end its lines with
// LF or CR LF. Time and memory grow linearly with the input.
std::string compactAddressBook(std::string_view buf, std::string_view book);

// The players' address book base_ip.txt: one line of address, tab and name
// per join, and its compaction.
class AddressBook {
public:
    explicit AddressBook(Engine& engine);

    // Appends the address and name of the slot of a joining player.
    void entry(int id);
    // "Optimiz IP database": removes the repeated lines of base_ip.txt.
    void Button12Click();

private:
    Engine& e_;
};

} // namespace vardomir
