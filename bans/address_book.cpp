#include "bans/address_book.h"

#include <cerrno>
#include <cstdio>
#include <unordered_set>

#include "engine/controls.h"
#include "engine/engine.h"
#include "engine/text.h"
#include "platform/files.h"

namespace vardomir {

namespace {
constexpr const char* kBookFile = "base_ip.txt";
constexpr const char* kBufFile = "buf";
} // namespace

std::string compactAddressBook(std::string_view buf, std::string_view book)
{
    // A line is seen once: the set holds views into the two texts, so each
    // line costs one hash and one lookup whatever the size of the book.
    std::unordered_set<std::string_view> seen;
    seen.reserve((buf.size() + book.size()) / 16 + 16);
    std::string out;
    out.reserve(buf.size() + book.size() / 2);
    for (const std::string_view text : {buf, book}) {
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view line = text.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            line = line.substr(0, kAddressBookLineLimit);
            if (line.empty() || !seen.insert(line).second)
                continue;
            out.append(line);
            out.append("\r\n");
        }
    }
    return out;
}

AddressBook::AddressBook(Engine& engine) : e_(engine) {}

void AddressBook::entry(int id)
{
    const TPlayerSlot* slot = e_.players.slot(id);
    if (!slot)
        return;
    // One line per join: a name can neither add a line nor a field.
    files::append(e_.file(kBookFile), toCodePage(printable(slot->Address) + "\t" + printable(slot->Nick)) + "\r\n");
}

void AddressBook::Button12Click()
{
    const auto book = e_.file(kBookFile);
    const auto buf = e_.file(kBufFile);
    if (!files::exists(book)) {
        e_.AddLog("IP database does't exists!!", colors::red);
        return;
    }
    e_.AddLog("Start IP database optimizations  ", colors::blue);
    e_.AddLog("This take while", colors::blue);

    std::string error;
    const auto bookText = files::readAll(book, &error);
    if (!bookText) {
        e_.AddLog(std::string(kBookFile) + " could not be read (" + error + ")", colors::red);
        return;
    }
    // A buf left by an interrupted compaction: its lines are already in.
    std::string bufText;
    if (files::exists(buf)) {
        auto leftover = files::readAll(buf, &error);
        if (!leftover) {
            e_.AddLog(std::string(kBufFile) + " could not be read (" + error + ")", colors::red);
            return;
        }
        bufText = std::move(*leftover);
    }
    if (!files::replace(buf, compactAddressBook(bufText, *bookText), files::Access::Normal, &error)) {
        e_.AddLog(std::string(kBufFile) + " could not be written (" + error + "); " + kBookFile + " is unchanged",
                  colors::red);
        return;
    }
    // The rename replaces the old book in one step: a reader sees the old
    // book or the new one.
    if (std::rename(buf.c_str(), book.c_str()) != 0) {
        e_.AddLog(std::string(kBookFile) + " could not be replaced by " + kBufFile + " (" + files::reason(errno) + ")",
                  colors::red);
        return;
    }
    e_.AddLog("Optimization successful ", colors::blue);
}

} // namespace vardomir
