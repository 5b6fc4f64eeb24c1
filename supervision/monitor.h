#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui_model.h"

namespace vardomir {

class Engine;

// "[" + gauge + "]" of lproby for a number of failed polls (0 to 5).
// No failed poll (a usable reply) shows five "=".
std::string gaugeText(int failedPolls);
// Colour of lproby: red component 51 per failed poll.
Rgb gaugeColor(int failedPolls);
// Name of a crash archive file: date, "_", time, "_", suffix, with every
// colon, slash and backslash turned into "-", and nothing else taken over
// that could leave the logs folder.
std::string crashFileName(std::string_view date, std::string_view time, std::string_view suffix);

// One team table: rows of six cells, row 0 the header.
using TableRows = std::vector<std::vector<std::string>>;
// The crash list of players (CR LF line ends) from the two team tables.
std::string crashListText(std::string_view time, const TableRows& igi, const TableRows& consp);

// The monitoring cycle: autokick, status poll, crash recovery, addresses.
class MonitoringCycle {
public:
    explicit MonitoringCycle(Engine& engine);

    std::int32_t FailedPolls = 0;
    std::int32_t CrashCount = 0;
    std::int32_t RandomCrashCount = 0;

    void Timer1Timer();
    // Sends the status query and collects the reply datagrams as text.
    std::string pollStatus();

private:
    void recoverCrash();
    Engine& e_;
};

} // namespace vardomir
