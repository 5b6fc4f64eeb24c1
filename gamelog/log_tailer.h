#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vardomir {

class Engine;

// The longest line handed over, in bytes; the rest of a longer line is
// skipped up to its line feed.
inline constexpr std::size_t kLogLineLimit = 1023;

// Where the reading of a log stands.
struct LogPosition {
    std::int64_t offset = 0; // the next byte to read
    // The bytes from offset up to the next line feed are the rest of a line
    // that was handed over cut: they are skipped.
    bool inCutLine = false;
};

// Reads the lines of a file from `from` on, one read of 64 KiB at a time.
// A line is handed over once its line feed has come (a carriage return
// before it is not part of it): `line` receives its text (at most
// kLogLineLimit bytes, cut at a zero byte) and the position right after it,
// which it must store before it acts on the line; empty texts are passed as
// well, and so are skipped bytes (with an empty text). A last line without
// its line feed is left for a later read while it may still end within the
// limit; once it is longer, its first kLogLineLimit bytes are handed over and
// the rest, up to its line feed, is skipped (inCutLine), so that no piece of
// a line is ever read as a line of its own. Returns false when the file
// cannot be opened; an offset beyond the end reads nothing. `keepGoing` is
// asked after each line: false stops the reading there.
bool readLogLines(const std::filesystem::path& path, LogPosition from,
                  const std::function<void(std::string_view text, LogPosition next)>& line,
                  const std::function<bool()>& keepGoing);

// The log tailer: once a second, the lines added to multiplayer.log since
// LogOffset go to the log interpreter, in file order: at most
// kLinesPerTick of them, the rest at the next ticks. A tick never outgrows
// what the game writes in a second by much, and a log that must be read from
// its start (megabytes after a day of play) is read over a few seconds
// instead of holding the engine: polls, the watchdog and a stop go on.
class LogTailer {
public:
    static constexpr int kLinesPerTick = 2000;

    explicit LogTailer(Engine& engine);

    // Reads on from LogOffset. A line still being written waits for a later
    // tick; LogOffset stays at its start meanwhile.
    void Timer4Timer();

    // While held, a tick reads nothing and LogOffset stays where it is (right
    // after the line that asked for the hold): the line waits for an answer,
    // and the lines after it keep their order.
    void hold() { held_ = true; }
    void resume() { held_ = false; }
    bool held() const { return held_; }

private:
    Engine& e_;
    bool held_ = false;
    // The value of LogOffset at which the rest of a cut line begins; any
    // other value (a launch sets it to 0) reads from a line's start.
    std::optional<std::int64_t> cutLineAt_;
};

} // namespace vardomir
