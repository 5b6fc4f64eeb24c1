// igi2sim-sign: fills in the item signature of a freshly linked igi2sim (see
// item_table.cpp): the game's item message, the push of its address as the
// tool computes it from the message's place in the file, and the load of the
// game global that roots the item table. Then it runs the tool's locator over
// the file and fails unless that finds the global. A program signed already
// is left as it is.
//
//   igi2sim-sign PROGRAM

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "items/item_locator.h"
#include "sim/item_table.h"

namespace {

constexpr char kMark[] = "igi2sim: item signature slot, filled in after the link";

int fail(const std::string& message)
{
    std::fprintf(stderr, "igi2sim-sign: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vardomir;
    if (argc != 2)
        return fail("usage: igi2sim-sign PROGRAM");
    const std::string path = argv[1];
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return fail("cannot read " + path);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    const std::string_view all(bytes.data(), bytes.size());
    const std::string_view mark(kMark, sizeof kMark); // with its zero byte
    const auto at = all.find(mark);
    if (at == std::string_view::npos) {
        if (items::LocateItemCounter(path) == sim::kItemGlobalAddress)
            return 0;
        return fail(path + " holds neither the signature slot nor a signature");
    }
    if (all.find(mark, at + 1) != std::string_view::npos)
        return fail(path + " holds the signature slot twice");
    if (at + items::kSignatureBlockSize > bytes.size())
        return fail(path + " ends inside the signature slot");

    const std::vector<std::uint8_t> block = items::signatureBlock(at, sim::kItemGlobalAddress);
    {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(at));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        if (!out.flush())
            return fail("cannot write " + path);
    }
    const std::uint32_t found = items::LocateItemCounter(path);
    if (found != sim::kItemGlobalAddress) {
        char text[160];
        std::snprintf(text, sizeof text, "the locator finds 0x%x in %s, not the global 0x%x", found, path.c_str(),
                      sim::kItemGlobalAddress);
        return fail(text);
    }
    return 0;
}
