#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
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

private:
    std::filesystem::path folder_;
    AlsoTo alsoTo_;
    Now now_;
};

} // namespace vardomir
