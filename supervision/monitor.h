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

// Whether a file name is one that crashFileName makes for a crash copy: the
// date and the time of the clock's texts (digits with ".", "-" or blanks; the
// time may end in letters such as PM), "_" between and "_.log" after.
bool isCrashCopyName(std::string_view name);

// A crash copy: its path under logs/ ("NAME" or "plyers/NAME"), size in
// bytes and modification time (any monotone count).
struct CrashCopy {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t time = 0;
};
// The copies to remove, oldest first (ties by path), so that the total of the
// rest is at most limit; none when limit is 0 (no bound).
std::vector<CrashCopy> crashCopiesOverLimit(std::vector<CrashCopy> copies, std::uint64_t limit);
// The line that says what was removed: the count, the bytes freed and the
// first few names.
std::string crashCopiesRemovedText(const std::vector<CrashCopy>& removed, std::uint64_t limit);
// A size for people: "512 bytes", "1.5 KiB", "12.3 MiB", "1.0 GiB".
std::string sizeText(std::uint64_t bytes);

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
    // Removes the oldest crash copies beyond the CrashCopiesLimit setting.
    void pruneCrashCopies();
    Engine& e_;
};

} // namespace vardomir
