#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vardomir {

class Engine;

// The longest line handed over, in bytes; the rest of a longer line is
// skipped up to its line feed.
inline constexpr std::size_t kLogLineLimit = 1023;

// Reads the lines of a file from offset on, one read of 64 KiB at a time.
// Each line ends at a line feed (a carriage return before it is not part of
// it); a last line without a line feed ends at the end of the file, and a
// carriage return that ends it is taken with it. For each line, `line`
// receives its text (at most kLogLineLimit bytes, cut at a zero byte) and the
// offset right after it, which it must store before it acts on the line;
// empty texts are passed as well. Returns false when the file cannot be
// opened; an offset beyond the end reads nothing. `keepGoing` is asked after
// each line: false stops the reading there.
bool readLogLines(const std::filesystem::path& path, std::int64_t offset,
                  const std::function<void(std::string_view text, std::int64_t next)>& line,
                  const std::function<bool()>& keepGoing);

// The log tailer: once a second, every line added to multiplayer.log since
// LogOffset goes to the log interpreter, in file order.
class LogTailer {
public:
    explicit LogTailer(Engine& engine);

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
};

} // namespace vardomir
