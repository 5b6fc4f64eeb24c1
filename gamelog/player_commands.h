#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vardomir {

class Engine;

// The argument of a command in a lower-case chat line: up to 100 characters
// after the first occurrence of key, trimmed of blanks and control
// characters; nullopt when the line has no key.
std::optional<std::string> commandArgument(std::string_view lower, std::string_view key);

// The chat commands of recognised admins.
class PlayerCommands {
public:
    explicit PlayerCommands(Engine& engine);

    // text: the timed chat line (time, blank, name, ":", message). Every
    // command whose trigger it contains runs, in table order.
    void ProcessPlayerCommand(std::string_view text);

private:
    void skvalue(std::string_view lower);
    void fban(std::string_view lower);
    Engine& e_;
};

} // namespace vardomir
