#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui_model.h"

namespace vardomir {

// How grave an event of the event log is, taken from its colour: red lines
// (failures, actions against players) are errors, the item and player
// messages in maroon and fuchsia are warnings, every other colour is news.
enum class EventLevel { Info, Warning, Error };
EventLevel eventLevel(Rgb color);
// "info", "warning" or "error".
const char* levelName(EventLevel level);

// Local date and time in ISO 8601 with the offset from UTC, to the second:
// "2024-05-01T14:05:33+02:00".
std::string isoTimestamp(const std::tm& local, long utcOffsetSeconds);
// "events-2024-05-01.log": the file of that local day.
std::string eventFileName(const std::tm& local);
// The date of an event file's name "events-YYYY-MM-DD.log" as a count of
// days (since 1970-01-01); nullopt for any other name or an impossible date.
std::optional<long> eventFileDay(std::string_view name);
// The day count of a local date.
long dayNumber(const std::tm& local);
// The event files among names that are older than keepDays days on day today
// (a day count): a file of today is 0 days old. keepDays 0: none.
std::vector<std::string> expiredEventFiles(const std::vector<std::string>& names, long today, int keepDays);

// One line of an event file, with its line end: time stamp, level, text.
std::string eventFileLine(std::string_view timestamp, EventLevel level, std::string_view text);
// One line of standard error, with its line end: "level: text".
std::string eventStderrLine(EventLevel level, std::string_view text);

// The text with every secret hidden: each whole occurrence of one of the
// secret values (one not standing inside a longer word of letters and digits),
// the password of a URL's user part (scheme://user:password@host) and the
// values of the query keys key, token, password and pass (any case). Secrets
// of fewer than three characters are too short to tell from other words and
// are left alone, except where they stand in a URL.
std::string redactSecrets(std::string_view text, const std::vector<std::string>& secrets);
inline constexpr const char* kRedacted = "****";

// Where the lines of the event log go besides the pane. Called on the
// engine's thread with the text as the pane shows it (no time), secrets
// already hidden.
class EventLogSink {
public:
    virtual ~EventLogSink() = default;
    virtual void event(std::string_view text, Rgb color) = 0;
    // For how many days the sink keeps what it wrote (0: for ever), as the
    // settings say once they are read.
    virtual void keepDays(int days) { (void)days; }
};

// Appends each event to logs/events-YYYY-MM-DD.log of the working folder (the
// local day of the event) and, when given, hands it to alsoTo (the service
// writes it to standard error). The file is opened for each line and closed
// again, as every file of the tool: a line is never left in a buffer, the day
// changes files at midnight on its own, and a file moved or removed by log
// rotation is simply made anew. A few lines a second at most are written.
class EventLogFile final : public EventLogSink {
public:
    using Now = std::function<std::time_t()>;
    using AlsoTo = std::function<void(EventLevel, std::string_view text)>;
    explicit EventLogFile(std::filesystem::path logsFolder, AlsoTo alsoTo = {}, Now now = {});

    void event(std::string_view text, Rgb color) override;
    // Files older than days are removed now and whenever the day changes
    // (the first event, then the first of each new day); a line of the file
    // says how many. The default is 90 days.
    void keepDays(int days) override;

private:
    // Removes the expired files for the local date local and says so.
    void sweep(const std::tm& local);
    void write(const std::tm& local, EventLevel level, std::string_view text);
    std::filesystem::path folder_;
    AlsoTo alsoTo_;
    Now now_;
    int keepDays_ = 90;
    // The file of the last sweep; empty before the first.
    std::string sweptFor_;
};

} // namespace vardomir
