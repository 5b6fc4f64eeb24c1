#include "gamelog/log_tailer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/engine.h"

namespace vardomir {

namespace {

constexpr const char* kLogFile = "multiplayer.log";
constexpr std::size_t kReadSize = 64 * 1024;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

bool readLogLines(const std::filesystem::path& path, LogPosition from,
                  const std::function<void(std::string_view text, LogPosition next)>& line,
                  const std::function<bool()>& keepGoing)
{
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;

    // Where the next read starts, and where the line being gathered began.
    std::int64_t readAt = from.offset < 0 ? 0 : from.offset;
    std::int64_t lineStart = readAt;
    bool skipping = from.inCutLine;
    std::string chunk(kReadSize, '\0');
    // The text of that line so far, one byte beyond the limit at most: a
    // carriage return there may still end the line.
    std::string text;
    text.reserve(kLogLineLimit + 1);
    const auto handOver = [&](LogPosition next) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (const auto zero = text.find('\0'); zero != std::string::npos)
            text.resize(zero);
        if (text.size() > kLogLineLimit)
            text.resize(kLogLineLimit);
        line(text, next);
        text.clear();
        lineStart = next.offset;
    };
    for (;;) {
        ssize_t n = 0;
        do
            n = ::pread(fd.get(), chunk.data(), chunk.size(), static_cast<off_t>(readAt));
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            break;
        const std::size_t size = static_cast<std::size_t>(n);
        std::size_t i = 0;
        while (i < size) {
            const char* start = chunk.data() + i;
            const void* lf = std::memchr(start, '\n', size - i);
            const std::size_t length = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : size - i;
            if (!skipping && text.size() <= kLogLineLimit)
                text.append(start, std::min(length, kLogLineLimit + 1 - text.size()));
            i += length;
            if (!lf)
                break;
            ++i;
            skipping = false;
            handOver({readAt + static_cast<std::int64_t>(i), false});
            if (!keepGoing())
                return true;
        }
        readAt += n;
    }
    // What is left has no line feed yet. The rest of a cut line is skipped as
    // far as it goes; a line that may still end within the limit waits, and a
    // longer one is cut now.
    const std::int64_t left = readAt - lineStart;
    const auto limit = static_cast<std::int64_t>(kLogLineLimit);
    if (left > 0 && (skipping || left > limit + 1 || (left == limit + 1 && text.back() != '\r')))
        handOver({readAt, true});
    return true;
}

LogTailer::LogTailer(Engine& engine) : e_(engine) {}

void LogTailer::Timer4Timer()
{
    if (held_)
        return;
    e_.gamelog.beginBatch();
    struct EndBatch {
        Engine& e;
        ~EndBatch() { e.gamelog.endBatch(); }
    } endBatch{e_};
    const LogPosition from{e_.LogOffset, cutLineAt_ == e_.LogOffset};
    int budget = kLinesPerTick;
    readLogLines(
        e_.file(kLogFile), from,
        [this](std::string_view text, LogPosition next) {
            // Counted before it is processed: a line that fails is not read again.
            e_.LogOffset = next.offset;
            cutLineAt_ = next.inCutLine ? std::optional(next.offset) : std::nullopt;
            if (!text.empty()) {
                ++e_.metrics.logLinesRead;
                e_.gamelog.ProcessLogLine(text);
            }
        },
        [this, &budget] { return !held_ && --budget > 0; });
}

} // namespace vardomir
