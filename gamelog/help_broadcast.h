#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vardomir {

class Engine;

// The 17 lines of the in-game command list, in the order they are announced.
const std::vector<std::string>& helpBroadcastLines();

// The in-game command list, announced one line a second.
class HelpBroadcast {
public:
    explicit HelpBroadcast(Engine& engine);

    bool HelpFillPending = false;
    std::vector<std::string> HelpLines;
    std::int32_t HelpLineIndex = 0;

    // "show_help": a fresh fill at the next tick; a broadcast under way goes
    // on from the line it is at.
    void start();
    void Timer9Timer();

private:
    Engine& e_;
};

} // namespace vardomir
